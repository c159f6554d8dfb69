#include "model/Pick.h"

#include <QMimeDatabase>

namespace ravesk::Pick {

namespace {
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

QStringList contentTypes(const QStringList &extensions)
{
    const QMimeDatabase db;
    QStringList types;
    for (const QString &ext : extensions) {
        const QString bare = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
        if (bare.isEmpty())
            continue;
        const QList<QMimeType> found = db.mimeTypesForFileName(QStringLiteral("x.") + bare);
        if (found.isEmpty())
            continue;
        const QString name = found.first().name();
        if (!types.contains(name))
            types.append(name);
    }
    return types;
}

} // namespace ravesk::Pick
