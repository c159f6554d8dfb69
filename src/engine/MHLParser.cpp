#include "engine/MHLParser.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace ravesk {

const QStringList MHLParser::hashElements{
    QStringLiteral("xxh64"), QStringLiteral("md5"),  QStringLiteral("sha1"),
    QStringLiteral("xxh128"), QStringLiteral("xxh3"), QStringLiteral("c4"),
};

void MHLParser::elementStarted(const QString &name, const QString &action)
{
    text.clear();
    m_failedValue = action == QLatin1String("failed");
    if (name == QLatin1String("hash")) {
        inHash = true;
        path.reset();
        hashes.clear();
    }
}

void MHLParser::charactersFound(const QString &characters)
{
    text += characters;
}

void MHLParser::elementEnded(const QString &name)
{
    if (inHash) {
        const QString value = text.trimmed();
        if (name == QLatin1String("path")) {
            path = value;
        } else if (hashElements.contains(name)) {
            if (!m_failedValue)
                hashes.append({name, value.toLower()});
        } else if (name == QLatin1String("hash")) {
            inHash = false;
            if (path) {
                for (const auto &[algorithm, hash] : std::as_const(hashes))
                    items.append({*path, algorithm, hash});
            }
        }
    }
    m_failedValue = false;
    text.clear();
}

QList<MHLParser::Item> MHLParser::parse(QIODevice *device)
{
    MHLParser parser;
    QXmlStreamReader reader(device);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd() && !reader.hasError()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            parser.elementStarted(reader.qualifiedName().toString(),
                                  reader.attributes().value(QLatin1String("action")).toString());
            break;
        case QXmlStreamReader::Characters:
            parser.charactersFound(reader.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            parser.elementEnded(reader.qualifiedName().toString());
            break;
        default:
            break;
        }
    }
    return parser.items;
}

} // namespace ravesk
