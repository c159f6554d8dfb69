/*
 * Reads this station's settings through the shared Preferences and supplies a default for each
 * one. The functions here keep no copy of a stored value between calls; only the default ignore
 * text is built once and reused.
 */
#include "model/Poste.h"

#include "model/Fmt.h"
#include "platform/Preferences.h"

#include <QStandardPaths>

namespace ravesk::Poste {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString reportsFolder()
{
    const QString stored = Preferences::shared().value(QStringLiteral("reportsFolder")).toString();
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
           + QStringLiteral("/Ravesk Rapports");
}

QString defaultIgnore()
{
    static const QString text = QStringList{
        QStringLiteral(".DS_Store"), QStringLiteral("._*"), QStringLiteral(".Spotlight-V100"),
        QStringLiteral(".Trashes"), QStringLiteral(".fseventsd"), QStringLiteral(".TemporaryItems"),
        QStringLiteral(".DocumentRevisions-V100"), QStringLiteral("System Volume Information"),
        QStringLiteral("*.vnpart")}.join(QLatin1Char('\n'));
    return text;
}

QStringList ignorePatterns()
{
    const QVariant stored = Preferences::shared().value(QStringLiteral("ignorePatterns"));
    // Tests validity, not emptiness: a stored empty text means that nothing is ignored and must
    // not bring the defaults back.
    const QString text = stored.isValid() ? stored.toString() : defaultIgnore();

    QStringList patterns;
    QString piece;
    // Ends the current line. Dropping empty pieces also takes care of CR LF, where both characters
    // flush: "a", CR, LF, "b" gives "a", an empty piece, then "b".
    auto flush = [&] {
        const QString trimmed = Fmt::trimBlanks(piece);
        if (!trimmed.isEmpty())
            patterns.append(trimmed);
        piece.clear();
    };
    for (const QChar c : text) {
        if (isLineBreak(c))
            flush();
        else
            piece.append(c);
    }
    // The last line may have no break after it, so without this call its pattern would be lost.
    flush();
    return patterns;
}

bool makeThumbnails()
{
    return Preferences::shared().boolValue(QStringLiteral("thumbnails")).value_or(true);
}

bool playSounds()
{
    return Preferences::shared().boolValue(QStringLiteral("sounds")).value_or(true);
}

} // namespace ravesk::Poste
