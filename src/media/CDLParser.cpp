/*
 * Reads XML tokens one by one and collects corrections from them. Character data gathers in one
 * buffer between tags, and the end tag decides which value of the current correction it sets. A
 * correction joins the list at its own end tag, so one cut off by malformed input is left out.
 */
#include "media/CDLParser.h"

#include "media/ColourText.h"

#include <QXmlStreamReader>

#include <vector>

namespace ravesk {

void CDLParser::parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    // atEnd() also turns true on an XML error, which ends the loop.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            std::optional<QString> id;
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &attribute : attributes) {
                if (attribute.qualifiedName() == u"id") {
                    id = attribute.value().toString();
                    break;
                }
            }
            startElement(reader.qualifiedName(), id);
            break;
        }
        case QXmlStreamReader::Characters:
            // Appended, because one stretch of text can arrive in several pieces, for example
            // around a comment.
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            endElement(reader.qualifiedName());
            break;
        default:
            break;
        }
    }
}

QList<CDLCorrection> CDLParser::read(const QByteArray &xml)
{
    CDLParser parser;
    parser.parse(xml);
    return parser.items;
}

void CDLParser::startElement(QStringView name, const std::optional<QString> &id)
{
    text.clear();
    if (name == u"ColorCorrection") {
        current = CDL{};
        // The fallback number follows the corrections already found: the third one, lacking an id,
        // becomes "CC3". An id that is present but empty is kept.
        currentID = id ? *id : QStringLiteral("CC") + QString::number(items.size() + 1);
    }
}

void CDLParser::endElement(QStringView name)
{
    // Pieces separated by spaces, line feeds or tabs; what is not a number is dropped.
    std::vector<double> values;
    qsizetype start = 0;
    // Runs one step past the last character so that the final piece is closed too; the size test
    // comes first, so that position is never read.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u' ' || text[i] == u'\n' || text[i] == u'\t') {
            if (i > start) {
                if (const auto value = colourtext::readDecimal(QStringView(text).mid(start, i - start)))
                    values.push_back(*value);
            }
            start = i + 1;
        }
    }
    const auto setTriple = [&](std::array<double, 3> &target) {
        // "1 x 1" yields two numbers, so the target keeps its value.
        if (current && values.size() == 3)
            target = {values[0], values[1], values[2]};
    };
    if (name == u"Slope") {
        if (current)
            setTriple(current->slope);
    } else if (name == u"Offset") {
        if (current)
            setTriple(current->offset);
    } else if (name == u"Power") {
        if (current)
            setTriple(current->power);
    } else if (name == u"Saturation") {
        if (current && !values.empty())
            current->saturation = values.front();
    } else if (name == u"ColorCorrection") {
        if (current) {
            items.append(CDLCorrection{currentID, *current});
            // Values outside a ColorCorrection element are ignored from here on.
            current.reset();
        }
    }
    text.clear();
}

} // namespace ravesk
