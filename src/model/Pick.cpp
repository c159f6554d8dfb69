/*
 * Forwards folder, file and save requests to one process-wide picker, and builds the filter
 * strings that a file panel shows. setPicker() has to run before a request can yield anything:
 * until then the requests return an empty result, the same answer as a cancelled panel.
 * nameFilters() does not use that shared pointer and depends on its argument alone.
 */
#include "model/Pick.h"


namespace ravesk::Pick {

namespace {
// Tested on every request, so the picker can be replaced between two of them; whoever installs it
// must keep it alive until it is removed.
Picker *g_picker = nullptr;
} // namespace

std::optional<QString> folder(const QString &message)
{
    return g_picker ? g_picker->folder(message) : std::nullopt;
}

QStringList files(const QString &message, const QStringList &extensions)
{
    return g_picker ? g_picker->files(message, extensions) : QStringList{};
}

std::optional<QString> saveFile(const QString &folder, const QString &proposedName, const QString &extension)
{
    return g_picker ? g_picker->saveFile(folder, proposedName, extension) : std::nullopt;
}

void setPicker(Picker *picker)
{
    g_picker = picker;
}

Picker *picker()
{
    return g_picker;
}

QStringList nameFilters(const QStringList &extensions)
{
    struct Format
    {
        const char *name;
        QStringList extensions;
    };
    static const QList<Format> formats{
        {"ALE", {QStringLiteral("ale")}},
        {"EDL", {QStringLiteral("edl")}},
        {"FCPXML", {QStringLiteral("fcpxml")}},
        {"CSV", {QStringLiteral("csv")}},
        {"PDF", {QStringLiteral("pdf")}},
        {"HTML", {QStringLiteral("html"), QStringLiteral("htm")}},
        {"LUT", {QStringLiteral("cube")}},
        {"CDL", {QStringLiteral("cdl"), QStringLiteral("ccc")}},
    };
    const auto patterns = [](const QStringList &exts) {
        QStringList out;
        for (const QString &e : exts)
            out.append(QStringLiteral("*.") + e);
        return out.join(QLatin1Char(' '));
    };
    QStringList filters;
    QStringList all;
    QStringList named;
    for (const QString &ext : extensions) {
        // Brings ".CDL" and "cdl" to the same "cdl", since the table holds lower-case names
        // without a dot; a lone "." becomes empty and is dropped.
        const QString bare = (ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext).toLower();
        if (bare.isEmpty())
            continue;
        QString name = bare.toUpper();
        QStringList exts{bare};
        for (const Format &f : formats)
            if (f.extensions.contains(bare)) {
                name = QString::fromLatin1(f.name);
                exts = f.extensions;
                break;
            }
        // Two extensions of one format yield one filter: for "cdl", "ccc", "xyz" the second
        // resolves to CDL again and is skipped, leaving two filters, then headed by "Formats
        // acceptés (*.cdl *.ccc *.xyz)".
        if (named.contains(name))
            continue;
        named.append(name);
        for (const QString &e : std::as_const(exts))
            if (!all.contains(e))
                all.append(e);
        filters.append(QStringLiteral("Fichier ") + name + QStringLiteral(" (") + patterns(exts) + QLatin1Char(')'));
    }
    if (filters.isEmpty())
        return {QStringLiteral("Tous les fichiers (*)")};
    if (filters.size() > 1)
        filters.prepend(QStringLiteral("Formats acceptés (") + patterns(all) + QLatin1Char(')'));
    return filters;
}

} // namespace ravesk::Pick
