#pragma once

#include "engine/MHLParser.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// One ASC MHL history: the "ascmhl" folder of a root folder, its generation
// files and their order, the C4 identifier of each, and the chain file that
// records those identifiers. The one place that says which files are
// generations and in what order: the writer, the verifier and the launch
// repair all read a history through it.
class MHLHistory
{
public:
    static const QString folderName; // "ascmhl"
    static const QString chainName;  // "ascmhl_chain.xml"
    // Added to the name of each file of a card's history kept beside
    // another history at a destination's root (".carte"): a name no reader
    // takes for a generation or a chain.
    static const QString besideSuffix;

    // True when `relativePath` ("/" between names, relative to a root)
    // lies inside that root's own "ascmhl" folder: the root's history, never
    // content. A file inside an "ascmhl" folder deeper down (a history a
    // card holds in one of its folders, or a plain folder of that name) is
    // content like any other.
    static bool isInsideHistory(const QString &relativePath);

    struct Generation
    {
        qint64 sequence = 0;
        QString name; // the bare file name in the "ascmhl" folder

        bool operator==(const Generation &) const = default;
    };

    // One generation as the chain records it.
    struct ChainEntry
    {
        qint64 sequence = 0;
        QString name;
        QString c4;

        bool operator==(const ChainEntry &) const = default;
    };

    // The rule for generation files: at least four decimal digits (the
    // sequence number), then either nothing or "_" and at least one more
    // character, then ".mhl" in lower case. Any other name is not a
    // generation. Generations are ordered by their numbers (9999 before
    // 10000), names breaking ties.
    static std::optional<qint64> sequenceOf(const QString &name);

    // `root` is the folder that holds "ascmhl".
    explicit MHLHistory(const QString &root);

    const QString &root() const { return m_root; }
    QString folder() const { return m_root + QLatin1Char('/') + folderName; }
    QString chainPath() const { return folder() + QLatin1Char('/') + chainName; }

    // The "ascmhl" folder is there, as a folder of its own (a link to one
    // elsewhere is not a history of this root).
    bool present() const;

    // The generation files of the folder, in order. A folder that cannot be
    // listed has none.
    QList<Generation> generations() const;

    // One more than the highest sequence number present, 1 for none.
    qint64 nextSequence() const;

    // The chain file as written. Names are taken as written; entries whose
    // name is not a bare file name of the folder are kept for the checks,
    // which refuse them.
    struct Chain
    {
        bool present = false;         // a file stands at its name
        std::optional<QString> fault; // why it could not be read, when it could not
        QList<ChainEntry> entries;    // in the order written
    };
    Chain readChain() const;

    // Writes the chain file atomically with these entries, in this order.
    // Throws EngineError (write) with the file system's message.
    void writeChain(const QList<ChainEntry> &entries) const;

    // One generation file read: its identifier and what it holds; both empty
    // (and `document` absent) when the file could not be read.
    struct Manifest
    {
        Generation generation;
        QString c4;
        std::optional<MHLParser::Document> document;
    };

    // The whole history read and checked against its chain.
    struct State
    {
        QList<Manifest> manifests; // every generation, in order
        Chain chain;
        // What makes the history unsure, one French sentence each, naming
        // the manifest ("<prefix>ascmhl/<name>"): a generation that cannot
        // be read or is not a well-formed hash list; the chain missing or
        // unreadable; a generation the chain records that is gone, or whose
        // identifier is no longer the one recorded (the manifest was
        // changed); a generation the chain does not record.
        QStringList problems;

        // The ignore patterns in force: those of the latest generation, or
        // the format's default list when it has none.
        QStringList ignorePatterns() const;
    };

    // Reads every generation and the chain. `shownPrefix` ("" or a folder
    // path ending with "/") goes before "ascmhl/" in the sentences.
    State read(const QString &shownPrefix = QString()) const;

    // The files the generations of `state` (this history read) list that
    // lie nowhere in the root now, as other readers look for them: a name a
    // generation records as renamed is looked for under its new name, and
    // what the ignore list in force names is not looked for. Every reader
    // refuses the history while one is missing. Paths as written, sorted.
    QStringList gone(const State &state) const;

    // Every path the generations of `state` list, as written.
    static QSet<QString> listed(const State &state);

private:
    QString m_root;
};

} // namespace ravesk
