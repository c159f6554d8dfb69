/*
 * Turns the XML of one hash list generation into checksums, references, ignore patterns and
 * folders. The read loop feeds start tags, text runs and end tags to three callbacks, which share
 * a text buffer and flags for the enclosing element. Values are taken at end tags, once their text
 * is complete, and a file's checksums are held back until its hash element closes. XML faults are
 * returned in the document, beside whatever was gathered before them.
 */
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
    // Indentation read since the last tag is dropped here, so a value holds only the characters
    // directly before its own end tag.
    text.clear();
    m_failedValue = action == QLatin1String("failed");
    if (name == QLatin1String("hash")) {
        inHash = true;
        // Without this reset, a hash element lacking a path would file its checksums under the
        // previous file's path.
        path.reset();
        previousPath.clear();
        hashes.clear();
        failedHashes.clear();
    } else if (name == QLatin1String("hashlistreference")) {
        m_inReference = true;
        m_referencePath.reset();
        m_referenceC4.clear();
    } else if (name == QLatin1String("directoryhash")) {
        m_inFolder = true;
    } else if (name == QLatin1String("ignore") && !inHash) {
        m_inIgnore = true;
        ignoreListed = true;
    }
}

void MHLParser::charactersFound(const QString &characters)
{
    text += characters;
}

void MHLParser::elementEnded(const QString &name)
{
    // Paths and patterns are taken as written: a name may begin or end
    // with a space. Checksums are trimmed.
    if (m_inIgnore && !inHash) {
        if (name == QLatin1String("pattern"))
            ignore.append(text);
        else if (name == QLatin1String("ignore"))
            m_inIgnore = false;
    }
    if (m_inReference && !inHash) {
        if (name == QLatin1String("path")) {
            m_referencePath = text;
        } else if (name == QLatin1String("c4")) {
            m_referenceC4 = text.trimmed();
        } else if (name == QLatin1String("hashlistreference")) {
            m_inReference = false;
            if (m_referencePath && !m_referencePath->isEmpty())
                references.append({*m_referencePath, m_referenceC4});
        }
    }
    // Checksums inside a directoryhash match no branch while inHash is false, so only the folder's
    // path is kept.
    if (m_inFolder && !inHash) {
        if (name == QLatin1String("path"))
            folders.append(text);
        else if (name == QLatin1String("directoryhash"))
            m_inFolder = false;
    }
    if (inHash) {
        if (name == QLatin1String("path")) {
            path = text;
        } else if (name == QLatin1String("previousPath")) {
            previousPath = text;
        } else if (hashElements.contains(name)) {
            // A C4 identifier is case-sensitive, so only the other values are lowered: " 9F3A "
            // under md5 is stored as "9f3a".
            const QString value = text.trimmed();
            (m_failedValue ? failedHashes : hashes)
                .append({name, name == QLatin1String("c4") ? value : value.toLower()});
        } else if (name == QLatin1String("hash")) {
            inHash = false;
            // The pairs wait for this end tag, so path and previousPath apply whether they come
            // before or after the checksums; with no path element, the pairs are dropped.
            if (path) {
                for (const auto &[algorithm, hash] : std::as_const(hashes))
                    items.append({*path, algorithm, hash, previousPath});
                for (const auto &[algorithm, hash] : std::as_const(failedHashes))
                    failedItems.append({*path, algorithm, hash, previousPath});
            }
        }
    }
    m_failedValue = false;
    text.clear();
}

MHLParser::Document MHLParser::read(QIODevice *device)
{
    MHLParser parser;
    QXmlStreamReader reader(device);
    reader.setNamespaceProcessing(false);
    bool rootSeen = false;
    std::optional<QString> fault;
    while (!reader.atEnd() && !reader.hasError()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // A wrong root sets the fault but reading goes on, and a later XML error replaces this
            // message.
            if (!rootSeen) {
                rootSeen = true;
                if (reader.name() != QLatin1String("hashlist"))
                    fault = QStringLiteral("ce n’est pas une liste d’empreintes ASC MHL (élément « %1 »)")
                                .arg(reader.qualifiedName().toString());
            }
            // An absent action attribute gives an empty string, so the value counts as an ordinary
            // checksum.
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
    // A document cut short ends with an error too: the reader has seen all
    // the bytes of the file and the document is still open.
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        fault = QStringLiteral("document XML tronqué (ligne %1)").arg(reader.lineNumber());
    else if (reader.hasError())
        fault = QStringLiteral("XML mal formé (ligne %1)").arg(reader.lineNumber());
    else if (!rootSeen)
        fault = QStringLiteral("document vide");
    // The values must follow the order of Document's fields: items and failed share a type, as do
    // ignore and folders, so a swap would still compile.
    return {parser.items, parser.references, parser.ignore, parser.ignoreListed, fault, parser.failedItems,
            parser.folders};
}

} // namespace ravesk
