/*
 * Builds ASC CDL documents by joining strings. node() renders one correction, and the two document
 * functions wrap that same element in their own root. Numbers go through fmt(); the identifier is
 * free text and is escaped.
 */
#include "media/CDLFiles.h"

#include "media/ColourText.h"
#include "model/PlainText.h"

namespace ravesk {

namespace {

const QString xmlDeclaration = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

} // namespace

QString CDLFiles::fmt(double value)
{
    return colourtext::fixed6(value);
}

QString CDLFiles::fmt(const std::array<double, 3> &values)
{
    // Slope values 1, 1.1 and 0.9 become "1.000000 1.100000 0.900000".
    return fmt(values[0]) + u' ' + fmt(values[1]) + u' ' + fmt(values[2]);
}

QString CDLFiles::node(const QString &id, const CDL &cdl)
{
    // Without escaping, a quotation mark or ampersand in the identifier would break the attribute.
    return QStringLiteral("  <ColorCorrection id=\"") + PlainText::xmlEscaped(id) + QStringLiteral("\">\n")
        + QStringLiteral("    <SOPNode>\n")
        + QStringLiteral("      <Slope>") + fmt(cdl.slope) + QStringLiteral("</Slope>\n")
        + QStringLiteral("      <Offset>") + fmt(cdl.offset) + QStringLiteral("</Offset>\n")
        + QStringLiteral("      <Power>") + fmt(cdl.power) + QStringLiteral("</Power>\n")
        + QStringLiteral("    </SOPNode>\n")
        + QStringLiteral("    <SatNode>\n")
        + QStringLiteral("      <Saturation>") + fmt(cdl.saturation) + QStringLiteral("</Saturation>\n")
        + QStringLiteral("    </SatNode>\n")
        + QStringLiteral("  </ColorCorrection>");
}

QString CDLFiles::cccDocument(const QList<CDLCorrection> &corrections)
{
    QString text = xmlDeclaration + QStringLiteral("<ColorCorrectionCollection xmlns=\"urn:ASC:CDL:v1.01\">\n");
    // node() ends without a line feed, so one is added here. An empty list still gives a complete
    // document with an empty collection.
    for (const CDLCorrection &correction : corrections)
        text += node(correction.id, correction.cdl) + u'\n';
    text += QStringLiteral("</ColorCorrectionCollection>\n");
    return text;
}

QString CDLFiles::cdlDocument(const QString &id, const CDL &cdl)
{
    // The line feed that node() leaves out opens the closing text here.
    return xmlDeclaration + QStringLiteral("<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.01\">\n  <ColorDecision>\n")
        + node(id, cdl) + QStringLiteral("\n  </ColorDecision>\n</ColorDecisionList>\n");
}

} // namespace ravesk
