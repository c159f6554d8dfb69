#pragma once

#include "model/Navigation.h"
#include "model/LibraryStore.h"
#include "model/Library.h"
#include "model/Project.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <optional>

namespace ravesk {

// The state of the production settings sheet: which pane shows, the pane
// column's counters and the production awaiting deletion. The panes edit the
// store themselves; the sheet only frames them.
class ProjectSheetModel : public QObject
{
    Q_OBJECT

public:
    // In the order of the pane column.
    enum class Pane { production, destinations, rules, activities, fields, presets };
    // A counter drawn in the alert colour: no destination is enabled.
    enum class Tone { normal, alert };
    struct Counter
    {
        qint64 value = 0;
        Tone tone = Tone::normal;
    };

    static QList<Pane> panes();
    static QString rawValue(Pane pane);
    static std::optional<Pane> paneFromRaw(QStringView raw);
    static QString label(Pane pane);
    static QString symbol(Pane pane);
    // None for the panes without a counter (production, rules, activities).
    static std::optional<Counter> counter(Pane pane, const Library &library, const Project &project);

    ProjectSheetModel(LibraryStore *store, Navigation *nav, QObject *parent = nullptr);

    LibraryStore *store() const { return m_store; }
    Navigation *nav() const { return m_nav; }

    Pane pane() const { return m_pane; }
    void setPane(Pane pane);
    std::optional<Counter> counter(Pane pane) const;

    // The current production's name, for the title bar.
    QString projectName() const;

    // The production the deletion sheet is for: the one the navigation's
    // request names, none when the request is empty or names no production.
    std::optional<Project> deletionTarget() const;
    void clearDeletionRequest();

    // "Terminé", Escape.
    void close();
    // The production form's "Ouvrir le déchargement": the sheet closes, then
    // the main window opens the offload sheet.
    void openOffload();

Q_SIGNALS:
    void paneChanged();
    // The library changed: the title, the counters and the panes follow.
    void changed();
    void deletionRequestChanged();

private:
    QPointer<LibraryStore> m_store;
    QPointer<Navigation> m_nav;
    Pane m_pane = Pane::production;
};

} // namespace ravesk
