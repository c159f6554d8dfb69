/*
 * Builds small colour-grading files as text and saves them in a folder the caller supplies, so
 * tests can load real files from disk. The XML writers wrap one or more blocks from a shared
 * template in a collection or decision-list root, while the LUT writer computes its rows. All of
 * them finish in the same save step and hand back the path written, or an empty string if the file
 * could not be opened.
 */
#pragma once

// Files a director of photography hands over: ASC CDL exchange files as the
// colour core reads them, and a small 3D LUT.

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>

namespace ravesk::test {

// `idAttribute` goes in right after the element name, so it must be empty or start with a space,
// as in ` id="A001C003"`. Offset and power are the same in every block; only slope and saturation
// tell two blocks apart by value.
inline QString correction(const QString &idAttribute, const QString &slope, const QString &saturation)
{
    return QStringLiteral("  <ColorCorrection%1>\n"
                          "    <SOPNode>\n"
                          "      <Slope>%2</Slope>\n"
                          "      <Offset>-0.012500 0.000000 0.020000</Offset>\n"
                          "      <Power>1.000000 0.900000 1.100000</Power>\n"
                          "    </SOPNode>\n"
                          "    <SatNode>\n"
                          "      <Saturation>%3</Saturation>\n"
                          "    </SatNode>\n"
                          "  </ColorCorrection>\n")
        .arg(idAttribute, slope, saturation);
}

// The folder must already exist, since opening a file does not create directories. A file of the
// same name is overwritten.
inline QString writeText(const QString &folder, const QString &name, const QString &text)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text.toUtf8());
    // `file` closes as it goes out of scope here, which flushes the text before the caller reads
    // the path.
    return path;
}

// A collection of three corrections without "id" attributes.
inline QString writeCCCWithoutIds(const QString &folder, const QString &name = QStringLiteral("scenes.ccc"))
{
    return writeText(folder, name,
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n")
                         + correction({}, QStringLiteral("1.1 1.0 0.9"), QStringLiteral("0.9"))
                         + correction({}, QStringLiteral("1.0 1.0 1.0"), QStringLiteral("1.1"))
                         + correction({}, QStringLiteral("0.9 1.0 1.2"), QStringLiteral("1.0"))
                         + QStringLiteral("</ColorCorrectionCollection>\n"));
}

// A collection of two named corrections.
inline QString writeCCC(const QString &folder, const QString &name = QStringLiteral("jour1.ccc"))
{
    return writeText(folder, name,
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n")
                         + correction(QStringLiteral(" id=\"A001C003\""), QStringLiteral("1.2 1.0 0.95"),
                                      QStringLiteral("0.85"))
                         + correction(QStringLiteral(" id=\"A001C004\""), QStringLiteral("1.05 1.0 1.0"),
                                      QStringLiteral("1.0"))
                         + QStringLiteral("</ColorCorrectionCollection>\n"));
}

// A decision list whose corrections have empty identifiers.
inline QString writeCDLWithEmptyIds(const QString &folder, const QString &name, int count)
{
    // The decisions are identical, so only their position distinguishes them; a `count` of 0 gives
    // a list with no decisions.
    QString body;
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<ColorDecision>\n")
                + correction(QStringLiteral(" id=\"\""), QStringLiteral("1.1 1.0 0.9"), QStringLiteral("0.8"))
                + QStringLiteral("</ColorDecision>\n");
    return writeText(folder, name,
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n")
                         + body + QStringLiteral("</ColorDecisionList>\n"));
}

// A 3D LUT of size 3 that warms the picture a little.
inline QString writeCube(const QString &folder, const QString &name = QStringLiteral("Warm.cube"))
{
    QString text = QStringLiteral("TITLE \"Warm\"\nLUT_3D_SIZE 3\n");
    // Red varies fastest and blue slowest, the row order of the .cube format, giving 27 rows. Red
    // 0, 1, 2 becomes 0, 0.525 and 1.0 (1.05 capped), and blue becomes 0, 0.46 and 0.92.
    for (int b = 0; b < 3; ++b)
        for (int g = 0; g < 3; ++g)
            for (int r = 0; r < 3; ++r)
                text += QString::asprintf("%.6f %.6f %.6f\n", std::min(1.0, r / 2.0 * 1.05), g / 2.0,
                                          b / 2.0 * 0.92);
    return writeText(folder, name, text);
}

} // namespace ravesk::test
