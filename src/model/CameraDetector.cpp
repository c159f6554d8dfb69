/*
 * Guesses the camera family of a card from file and folder names alone; no file is opened.
 * detect() lists the top level once, then tries its rules in a fixed order, and the first that
 * holds gives the answer, so moving a rule can change the result for a card that fits several.
 */
#include "model/CameraDetector.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <filesystem>

namespace ravesk::CameraDetector {

namespace {

bool exists(const QString &root, const QString &relative)
{
    return QFileInfo::exists(root + QLatin1Char('/') + relative);
}

} // namespace

std::optional<QString> detect(const QString &rootPath)
{
    // Every name of the top level, hidden ones included.
    QStringList names;
    std::error_code ec;
    std::filesystem::directory_iterator it(QFile::encodeName(rootPath).toStdString(), ec);
    if (ec)
        return std::nullopt;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
    }
    // For whole-name tests in any case: "Dcim" is found as "DCIM". Paths given to exists() keep
    // their spelling, and the file system decides whether case counts.
    QSet<QString> upper;
    for (const QString &n : names)
        upper.insert(n.toUpper());

    auto anyName = [&](auto &&pred) { return std::any_of(names.cbegin(), names.cend(), pred); };

    if (anyName([](const QString &n) { return n.toUpper().endsWith(QLatin1String(".RDM")); }))
        return QStringLiteral("RED");
    if (exists(rootPath, QStringLiteral("PRIVATE/M4ROOT")) || upper.contains(QStringLiteral("XDROOT")))
        return QStringLiteral("Sony");
    if (exists(rootPath, QStringLiteral("PRIVATE/PANA_GRP"))
        || (upper.contains(QStringLiteral("CONTENTS")) && exists(rootPath, QStringLiteral("CONTENTS/CLIPS001"))))
        return QStringLiteral("Canon / Pana");
    if (anyName([](const QString &n) { return n.toLower().endsWith(QLatin1String(".braw")); }))
        return QStringLiteral("Blackmagic");
    // A reel folder: A001R1AB as ALEXA cameras write it, or with a fourth
    // character after R.
    static const QRegularExpression reel(QStringLiteral("^[A-Z][0-9]{3}R[A-Z0-9]{3,4}$"));
    if (anyName([](const QString &n) { return reel.match(n).hasMatch(); }))
        return QStringLiteral("ARRI");
    // No end anchor, unlike the reel pattern, so an extension or suffix may follow: "A001C002.mxf"
    // matches, "a001c002.mxf" does not, as names are tested in their own case.
    static const QRegularExpression clip(QStringLiteral("^[A-Z][0-9]{3}C[0-9]{3}"));
    if (anyName([](const QString &n) { return clip.match(n).hasMatch(); }))
        return QStringLiteral("ARRI");
    // The least specific rule, hence last: a card with both DCIM and PRIVATE/M4ROOT has already
    // been named Sony.
    if (upper.contains(QStringLiteral("DCIM")))
        return QStringLiteral("Photo / DCIM");
    return std::nullopt;
}

} // namespace ravesk::CameraDetector
