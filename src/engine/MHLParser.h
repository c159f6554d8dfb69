#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

class QIODevice;

namespace ravesk {

// Collects the file checksums of one ASC MHL generation. The document is
// read with a stream reader that calls the three callbacks below; element
// names are compared as written, without namespace processing.
class MHLParser
{
public:
    struct Item
    {
        QString path;       // as written in the manifest
        QString algorithm;  // the element name, such as "md5"
        QString hash;       // trimmed and lower-cased

        bool operator==(const Item &) const = default;
    };

    // The element names read as checksums. Only xxh64, md5 and sha1 can be
    // verified; the others are recognised and counted as unsupported.
    static const QStringList hashElements;

    // What one generation holds: its checksums, the child histories it
    // references (the paths of their generation files, relative to the
    // folder of this history, as written) and, when the document is not a
    // well-formed ASC MHL hash list, why (the items gathered before the fault
    // are kept).
    struct Document
    {
        QList<Item> items;
        QStringList references;
        std::optional<QString> fault;
    };

    // Reads a whole document.
    static Document read(QIODevice *device);
    // The items of a whole document; a document that is not well-formed keeps
    // the items gathered before the fault.
    static QList<Item> parse(QIODevice *device) { return read(device).items; }

    // Parser callbacks. `action` is the element's action attribute.
    void elementStarted(const QString &name, const QString &action = QString());
    void charactersFound(const QString &characters);
    void elementEnded(const QString &name);

    QList<Item> items;
    QStringList references;
    bool inHash = false;
    std::optional<QString> path;
    QString text;
    QList<QPair<QString, QString>> hashes;

private:
    // Between the start and the end of a <hashlistreference> element, and
    // the path it gave.
    bool m_inReference = false;
    std::optional<QString> m_referencePath;
    // A checksum element whose action is "failed" records a check that
    // failed (the value then is what the file read at the time), not the
    // file's checksum: it is never taken as a reference.
    bool m_failedValue = false;
};

} // namespace ravesk
