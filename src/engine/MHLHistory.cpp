/*
 * Reads, checks and extends the ASC MHL history kept in a folder's "ascmhl" subfolder. The file
 * names give the generations in order; read() parses each manifest, computes its C4 identifier and
 * compares that with what the chain file recorded. Faults found on the way are gathered as French
 * sentences in the State instead of ending the read. listed(), gone() and ignorePatterns() then
 * work from that State, and only gone() goes back to the disk.
 */
#include "engine/MHLHistory.h"

#include "engine/ASCMHL.h"
#include "engine/EngineError.h"
#include "engine/IgnoreSpec.h"
#include "platform/AtomicFile.h"
#include "platform/FileOps.h"
#include "platform/SystemError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

namespace ravesk {

const QString MHLHistory::folderName = QStringLiteral("ascmhl");
const QString MHLHistory::chainName = QStringLiteral("ascmhl_chain.xml");
const QString MHLHistory::besideSuffix = QStringLiteral(".carte");

bool MHLHistory::isInsideHistory(const QString &relativePath)
{
    // Holds for the root's own history only: "ascmhl/x" is inside, while "ascmhl" itself and
    // "a/ascmhl/x" are not.
    return relativePath.startsWith(folderName + QLatin1Char('/'));
}

namespace {

// A name the chain may give: a file directly in the folder.
bool bareName(const QString &name)
{
    // read() joins the name to the history folder's path, so a separator or ".." here would lead
    // the check to a file elsewhere.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// Accepts at least four digits, then either nothing or "_" with some text, then ".mhl". "0003.mhl"
// and "0003_card.mhl" give 3; "003_card.mhl", "0003_.mhl" and "0003card.mhl" give none.
std::optional<qint64> MHLHistory::sequenceOf(const QString &name)
{
    static const QLatin1String extension(".mhl");
    if (!name.endsWith(extension))
        return std::nullopt;
    const QStringView stem = QStringView(name).chopped(extension.size());
    qsizetype digits = 0;
    while (digits < stem.size() && stem[digits] >= u'0' && stem[digits] <= u'9')
        ++digits;
    if (digits < 4)
        return std::nullopt;
    if (digits < stem.size() && !(stem[digits] == u'_' && digits + 1 < stem.size()))
        return std::nullopt;
    // Leading zeros aside, more than 18 digits would not fit: such a
    // number is no generation this system could follow.
    qsizetype first = 0;
    // Stops before the last digit, so "0000" keeps one zero and gives 0.
    while (first < digits - 1 && stem[first] == u'0')
        ++first;
    if (digits - first > 18)
        return std::nullopt;
    // At most 18 digits remain, so neither this sum nor the + 1 in nextSequence() can overflow a
    // qint64.
    qint64 value = 0;
    for (qsizetype i = first; i < digits; ++i)
        value = value * 10 + (stem[i].unicode() - u'0');
    return value;
}

MHLHistory::MHLHistory(const QString &root)
    : m_root(QDir::cleanPath(QFileInfo(root).absoluteFilePath()))
{
}

bool MHLHistory::present() const
{
    const QFileInfo info(folder());
    // A link named like the history folder does not count as a history, even when it leads to a
    // folder.
    return info.isDir() && !info.isSymLink();
}

QList<MHLHistory::Generation> MHLHistory::generations() const
{
    // Hidden entries, folders and broken links are listed too: whatever bears a generation's name
    // takes up its number, so nextSequence() does not give it out again.
    const QStringList names = QDir(folder()).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<Generation> out;
    for (const QString &name : names)
        if (const std::optional<qint64> sequence = sequenceOf(name))
            out.append({*sequence, name});
    // Two files may carry the same number; the name then settles the order, so the last generation
    // does not depend on the order the disk lists them in.
    std::sort(out.begin(), out.end(), [](const Generation &a, const Generation &b) {
        if (a.sequence != b.sequence)
            return a.sequence < b.sequence;
        return a.name < b.name;
    });
    return out;
}

qint64 MHLHistory::nextSequence() const
{
    const QList<Generation> all = generations();
    // Goes by the highest number, not the count: generations 1, 2 and 5 give 6, and gaps stay
    // open.
    return all.isEmpty() ? 1 : all.last().sequence + 1;
}

MHLHistory::Chain MHLHistory::readChain() const
{
    Chain chain;
    const QString path = chainPath();
    if (!FileOps::exists(path))
        return chain;
    // Set before the read, so that a chain that is there but unreadable is reported as a fault and
    // not as absent.
    chain.present = true;
    QByteArray bytes;
    try {
        bytes = FileOps::readRegularFile(path);
    } catch (const SystemError &e) {
        chain.fault = e.message();
        return chain;
    }
    QXmlStreamReader reader(bytes);
    std::optional<ChainEntry> current;
    bool rootSeen = false;
    while (!reader.atEnd() && !reader.hasError()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            // The first element decides whether this is a chain at all; any other root ends the
            // parse before an entry is taken.
            if (!rootSeen) {
                if (name != QLatin1String("ascmhldirectory")) {
                    chain.fault = QStringLiteral("ce n’est pas une chaîne ASC MHL");
                    return chain;
                }
                rootSeen = true;
            } else if (name == QLatin1String("hashlist")) {
                current = ChainEntry{};
                // A missing or malformed number becomes 0. read() matches entries by name, so the
                // check of the manifests does not depend on it.
                current->sequence = reader.attributes().value(QLatin1String("sequencenr")).toLongLong();
            } else if (current && name == QLatin1String("path")) {
                current->name = reader.readElementText();
            } else if (current && name == QLatin1String("c4")) {
                current->c4 = reader.readElementText().trimmed();
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("hashlist") && current) {
            // An entry counts only once its closing tag is seen, so a file cut off in the middle
            // of one does not yield a half-filled entry.
            chain.entries.append(*current);
            current.reset();
        }
    }
    // Entries gathered before the error stay in the list, so a caller must look at the fault
    // before relying on them.
    if (reader.hasError())
        chain.fault = QStringLiteral("XML mal formé (ligne %1)").arg(reader.lineNumber());
    else if (!rootSeen)
        chain.fault = QStringLiteral("document vide");
    return chain;
}

// Writes exactly the entries given, in their order: to add a generation, the caller passes the
// earlier entries along with the new one, or they are gone from the chain.
void MHLHistory::writeChain(const QList<ChainEntry> &entries) const
{
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<ascmhldirectory xmlns=\"urn:ASC:MHL:DIRECTORY:v2.0\">\n");
    for (const ChainEntry &entry : entries) {
        x += QLatin1String("  <hashlist sequencenr=\"") + QString::number(entry.sequence)
             + QLatin1String("\">\n");
        x += QLatin1String("    <path>") + ASCMHL::escaped(entry.name) + QLatin1String("</path>\n");
        x += QLatin1String("    <c4>") + entry.c4 + QLatin1String("</c4>\n");
        x += QLatin1String("  </hashlist>\n");
    }
    x += QLatin1String("</ascmhldirectory>\n");
    QString error;
    if (!writeFileAtomically(chainPath(), x.toUtf8(), &error))
        throw EngineError::write(error);
}

// Manifests are read first, so their identifiers are at hand when the chain is compared. The check
// then runs both ways: each chain entry against the files, and each manifest against the chain.
MHLHistory::State MHLHistory::read(const QString &shownPrefix) const
{
    State state;
    const QString shown = shownPrefix + folderName + QLatin1Char('/');
    QHash<QString, QString> identifiers; // name -> C4 of what was read
    for (const Generation &generation : generations()) {
        Manifest manifest;
        manifest.generation = generation;
        QByteArray bytes;
        try {
            bytes = FileOps::readRegularFile(folder() + QLatin1Char('/') + generation.name);
        } catch (const SystemError &) {
            state.problems.append(QStringLiteral("Manifeste illisible : %1").arg(shown + generation.name));
            // Kept without a document or identifier, so the generation still counts, as the latest
            // one too; eachItem() passes over it.
            state.manifests.append(manifest);
            continue;
        }
        manifest.c4 = ASCMHL::c4(bytes);
        identifiers.insert(generation.name, manifest.c4);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        manifest.document = MHLParser::read(&buffer);
        // A document with a fault is kept as well, so whatever items it holds still count in
        // listed() and gone().
        if (manifest.document->fault)
            state.problems.append(QStringLiteral("Manifeste illisible : %1 (%2)")
                                      .arg(shown + generation.name, *manifest.document->fault));
        state.manifests.append(manifest);
    }

    state.chain = readChain();
    const QString chainShown = shown + chainName;
    if (!state.chain.present) {
        // With neither manifest nor chain there is simply no history, which is no problem to
        // report.
        if (!state.manifests.isEmpty())
            state.problems.append(QStringLiteral("Chaîne absente : %1 (les manifestes ne peuvent être contrôlés)")
                                      .arg(chainShown));
        return state;
    }
    if (state.chain.fault) {
        state.problems.append(QStringLiteral("Chaîne illisible : %1 (%2)").arg(chainShown, *state.chain.fault));
        return state;
    }
    QSet<QString> chained;
    for (const ChainEntry &entry : std::as_const(state.chain.entries)) {
        if (!bareName(entry.name)) {
            state.problems.append(QStringLiteral("Chemin refusé dans %1 : « %2 »").arg(chainShown, entry.name));
            continue;
        }
        // Recorded before the file is checked, so a manifest that was changed is reported once as
        // changed and not again below as absent from the chain.
        chained.insert(entry.name);
        QString found = identifiers.value(entry.name);
        const QString path = folder() + QLatin1Char('/') + entry.name;
        if (found.isEmpty() && !sequenceOf(entry.name)) {
            // A name the chain records that is not a generation's: its
            // bytes are still held to the identifier.
            try {
                found = ASCMHL::c4(FileOps::readRegularFile(path));
            } catch (const SystemError &) {
            }
        }
        // Three cases end here: the file is gone; it is there but is no generation and could not
        // be read; or it is a generation that could not be read, which the first loop has already
        // reported, so nothing is added.
        if (found.isEmpty()) {
            if (!FileOps::exists(path))
                state.problems.append(QStringLiteral("Manifeste manquant : %1 (la chaîne l’enregistre)")
                                          .arg(shown + entry.name));
            else if (!sequenceOf(entry.name))
                state.problems.append(QStringLiteral("Manifeste illisible : %1").arg(shown + entry.name));
            continue;
        }
        // An entry without a <c4> element has an empty identifier, so it differs from any file and
        // is reported here too.
        if (found != entry.c4)
            state.problems.append(QStringLiteral("Manifeste modifié : %1 (son identifiant C4 n’est plus "
                                                 "celui que la chaîne a enregistré)")
                                      .arg(shown + entry.name));
    }
    for (const Manifest &manifest : std::as_const(state.manifests))
        if (!chained.contains(manifest.generation.name))
            state.problems.append(QStringLiteral("Manifeste absent de la chaîne : %1").arg(shown + manifest.generation.name));
    return state;
}

template <typename Each>
static void eachItem(const MHLHistory::State &state, const Each &each)
{
    // Goes through the generations in ascending order, which gone() relies on, and takes the
    // failed items along with the others.
    for (const MHLHistory::Manifest &manifest : state.manifests) {
        if (!manifest.document)
            continue;
        for (const QList<MHLParser::Item> *items : {&manifest.document->items, &manifest.document->failed})
            for (const MHLParser::Item &item : *items)
                each(item);
    }
}

QSet<QString> MHLHistory::listed(const State &state)
{
    QSet<QString> out;
    eachItem(state, [&](const MHLParser::Item &item) { out.insert(item.path); });
    return out;
}

QStringList MHLHistory::gone(const State &state) const
{
    const QSet<QString> listed = MHLHistory::listed(state);
    // When two generations rename the same old path, the later insert replaces the earlier one, so
    // the newest name wins.
    QHash<QString, QString> renamedTo;
    eachItem(state, [&](const MHLParser::Item &item) {
        if (!item.previousPath.isEmpty())
            renamedTo.insert(item.previousPath, item.path);
    });
    const IgnoreSpec ignore(state.ignorePatterns());
    QStringList out;
    for (const QString &path : std::as_const(listed)) {
        // A renamed file is looked for under its new name but reported under the listed one. If
        // "a.mov" became "b.mov" and both are listed, the pair is fine while "b.mov" exists, and
        // both are reported once it is missing.
        const QString lookedFor = renamedTo.value(path, path);
        // Cleaning comes before the tests so that hidden climbs show: "a/../../b" becomes "../b"
        // and is skipped.
        const QString clean = QDir::cleanPath(lookedFor);
        // A path leaving the root is the verifier's to refuse, never looked for here.
        if (clean.isEmpty() || clean.startsWith(QLatin1Char('/')) || clean == QLatin1String("..")
            || clean.startsWith(QLatin1String("../")) || isInsideHistory(clean) || ignore.ignores(clean))
            continue;
        if (!FileOps::exists(m_root + QLatin1Char('/') + clean))
            out.append(path);
    }
    // The set has no fixed order, so sorting makes the result the same from run to run.
    out.sort();
    return out;
}

QStringList MHLHistory::State::ignorePatterns() const
{
    // Only the latest generation decides; patterns of earlier ones are not merged in. If it could
    // not be read or lists none, the defaults apply, even when an earlier one had its own.
    if (!manifests.isEmpty() && manifests.last().document && manifests.last().document->ignoreListed)
        return manifests.last().document->ignore;
    return IgnoreSpec::defaultPatterns();
}

} // namespace ravesk
