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
        QString path;       // as written in the manifest, white space included
        QString algorithm;  // the element name, such as "md5"
        QString hash;       // trimmed; hexadecimal values lower-cased (a C4 identifier is not)
        // The path the file had before a rename this generation records
        // ("previousPath"), as written; empty when none.
        QString previousPath;

        bool operator==(const Item &) const = default;
    };

    // The element names read as checksums: every format of HashFormat.
    static const QStringList hashElements;

    // A child history's generation that this one references.
    struct Reference
    {
        QString path; // relative to the folder of this history, as written
        QString c4;   // the C4 identifier recorded for that generation's bytes

        bool operator==(const Reference &) const = default;
    };

    // What one generation holds: its checksums, the child histories it
    // references, the ignore patterns of its process (as written, in order;
    // `ignoreListed` tells an absent list from an empty one) and, when the
    // document is not a well-formed ASC MHL hash list, why (the items
    // gathered before the fault are kept).
    struct Document
    {
        QList<Item> items;
        QList<Reference> references;
        QStringList ignore;
        bool ignoreListed = false;
        std::optional<QString> fault;
        // The checks recorded as failed (action "failed"): what the file
        // read then, never a reference value.
        QList<Item> failed;
        // The folders the generation records (<directoryhash>), as written.
        QStringList folders;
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
    QList<Item> failedItems;
    QList<Reference> references;
    QStringList ignore;
    bool ignoreListed = false;
    bool inHash = false;
    std::optional<QString> path;
    QString previousPath;
    QString text;
    QList<QPair<QString, QString>> hashes;
    QList<QPair<QString, QString>> failedHashes;
    QStringList folders;

private:
    // Between the start and the end of a <hashlistreference> element, and
    // the path it gave.
    bool m_inReference = false;
    std::optional<QString> m_referencePath;
    QString m_referenceC4;
    // Between the start and the end of the process's <ignore> element.
    bool m_inIgnore = false;
    // Between the start and the end of a <directoryhash> element.
    bool m_inFolder = false;
    // A checksum element whose action is "failed" records a check that
    // failed (the value then is what the file read at the time), not the
    // file's checksum: it is never taken as a reference.
    bool m_failedValue = false;
};

} // namespace ravesk
