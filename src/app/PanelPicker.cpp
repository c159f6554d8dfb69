#include "app/PanelPicker.h"

#include "app/PickPanel.h"

#include <QApplication>
#include <QDir>

namespace ravesk {

namespace {

// The panel's choice once it closes. The callers' interface answers at
// once, so the panel runs its own loop, as a modal dialog does; timers,
// copies and the lanes' answers go on meanwhile.
QStringList run(PickPanel &panel)
{
    if (panel.exec() != QDialog::Accepted)
        return {};
    return panel.chosen();
}

std::optional<QString> one(PickPanel &panel)
{
    const QStringList chosen = run(panel);
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QDir::cleanPath(chosen.first());
}

} // namespace

std::optional<QString> PanelPicker::folder(const QString &message)
{
    PickPanel panel(PickPanelModel::Mode::folder, message, QStringLiteral("Choisir"), QDir::homePath(), {}, {},
                    QApplication::activeWindow());
    return one(panel);
}

QStringList PanelPicker::files(const QString &message, const QStringList &extensions)
{
    PickPanel panel(PickPanelModel::Mode::files, message, QStringLiteral("Ajouter"), QDir::homePath(), extensions,
                    {}, QApplication::activeWindow());
    return run(panel);
}

std::optional<QString> PanelPicker::saveFile(const QString &folder, const QString &proposedName,
                                             const QString &extension)
{
    PickPanel panel(PickPanelModel::Mode::save, QStringLiteral("Enregistrer sous"), QStringLiteral("Enregistrer"),
                    folder, {extension}, proposedName, QApplication::activeWindow());
    return one(panel);
}

} // namespace ravesk
