#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk::test {

// ASC MHL histories made by hand, as other tools write them, for tests of
// what reads them.

// One recorded checksum of a listed path, with its action.
struct HandValue
{
    QString element; // "md5", "xxh64", "c4", …
    QString hash;
    QString action = QStringLiteral("original");
};

struct HandListed
{
    QString path; // written as given (escaped)
    QList<HandValue> values;
};

// What a generation holds besides its hashes.
struct HandExtras
{
    std::optional<QStringList> ignore;              // the process's ignore list, when written
    QList<QPair<QString, QString>> references;      // (path, c4) of child generations
};

// A generation document: one hash element per listed path.
QByteArray handManifest(const QList<HandListed> &listed, const HandExtras &extras = {});

// The C4 identifier of some bytes, computed here (SHA-512, base 58).
QString handC4(const QByteArray &bytes);

// Writes each (name, bytes) as a generation in <root>/ascmhl and a chain that
// records them all, in that order, each with its sequence number (from its
// name) and its identifier: a whole history. Returns false when a file
// could not be written.
bool writeHandHistory(const QString &root, const QList<QPair<QString, QByteArray>> &generations);

// Writes only the chain of <root>/ascmhl, recording these names with the
// identifiers of the files as they are now.
bool writeHandChain(const QString &root, const QStringList &names);

} // namespace ravesk::test
