#pragma once

#include "model/Enums.h"
#include "model/IdSet.h"
#include "model/LibraryScope.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

class Preferences;

// The pages of the main window, in menu order (Ctrl+1 to Ctrl+4).
enum class Layout { files, manage, qc, color };
// What the centre of the main window shows.
enum class MainView { library, jobs };
// The inspector's tabs.
enum class InspectorTab { info, files, user, looks };
// The player's frame-line overlay.
enum class FrameLine { none, r239, r185, r169, r43, r11 };

QString rawValue(Layout value);
QString rawValue(InspectorTab value);
QString rawValue(FrameLine value);
// "Fichiers", "Gestion", "Contrôle", "Étalonnage".
QString title(Layout value);
// "Infos", "Fichiers", "Utilisateur", "Looks".
QString title(InspectorTab value);
// "Aucune", "2.39:1", ...
QString label(FrameLine value);
// Width over height of the frame line; none for `none`.
std::optional<double> aspectRatio(FrameLine value);

template<> std::optional<Layout> enumFromRaw<Layout>(QStringView raw);
template<> std::optional<InspectorTab> enumFromRaw<InspectorTab>(QStringView raw);
template<> std::optional<FrameLine> enumFromRaw<FrameLine>(QStringView raw);
template<> QList<Layout> allCases<Layout>();
template<> QList<InspectorTab> allCases<InspectorTab>();
template<> QList<FrameLine> allCases<FrameLine>();

// The shared state of the user interface: page, browser scope and selection,
// open columns, sheets and tools, player overlays. One per process, on the
// main thread; views read and write it directly and follow its signals (each
// is emitted when its property changes). Only the left column's visibility per
// page is kept between runs, under "leftByPage" in the user defaults.
class Navigation : public QObject
{
    Q_OBJECT

public:
    // The left column per page is read from `preferences` (the station's store
    // when none is given). The application always starts on `files` with the
    // left column shown.
    explicit Navigation(QObject *parent = nullptr);
    explicit Navigation(Preferences &preferences, QObject *parent = nullptr);

    Layout layout() const { return m_layout; }
    // Changing page keeps the left column's state of the page left and
    // restores the one of the new page (hidden on `color` the first time).
    void setLayout(Layout layout);

    // Whether the left column is shown, per page raw value.
    const QMap<QString, bool> &leftByPage() const { return m_leftByPage; }

    MainView mainView() const { return m_mainView; }
    void setMainView(MainView v);
    const LibraryScope &scope() const { return m_scope; }
    void setScope(const LibraryScope &v);
    const IdSet &selectedClipIDs() const { return m_selectedClipIDs; }
    void setSelectedClipIDs(const IdSet &v);
    const QString &search() const { return m_search; }
    void setSearch(const QString &v);
    bool leftShown() const { return m_leftShown; }
    // Stored for the current page on every assignment.
    void setLeftShown(bool v);
    bool rightShown() const { return m_rightShown; }
    void setRightShown(bool v);
    InspectorTab inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(InspectorTab v);
    bool offloadShown() const { return m_offloadShown; }
    void setOffloadShown(bool v);
    bool reportShown() const { return m_reportShown; }
    void setReportShown(bool v);
    bool scheduleShown() const { return m_scheduleShown; }
    void setScheduleShown(bool v);
    bool projectShown() const { return m_projectShown; }
    void setProjectShown(bool v);
    bool exportShown() const { return m_exportShown; }
    void setExportShown(bool v);
    bool verifyShown() const { return m_verifyShown; }
    void setVerifyShown(bool v);
    bool journalShown() const { return m_journalShown; }
    void setJournalShown(bool v);
    bool paletteShown() const { return m_paletteShown; }
    void setPaletteShown(bool v);
    bool quickEntryShown() const { return m_quickEntryShown; }
    void setQuickEntryShown(bool v);
    // The production whose deletion awaits confirmation.
    const std::optional<QUuid> &deleteRequest() const { return m_deleteRequest; }
    void setDeleteRequest(const std::optional<QUuid> &v);
    bool scopesShown() const { return m_scopesShown; }
    void setScopesShown(bool v);
    FrameLine frameLine() const { return m_frameLine; }
    void setFrameLine(FrameLine v);
    bool safeArea() const { return m_safeArea; }
    void setSafeArea(bool v);
    // Opacity of the matte outside the frame line, 0 to 1.
    double frameMatte() const { return m_frameMatte; }
    void setFrameMatte(double v);
    bool burnIn() const { return m_burnIn; }
    void setBurnIn(bool v);

Q_SIGNALS:
    void layoutChanged();
    void mainViewChanged();
    void scopeChanged();
    void selectedClipIDsChanged();
    void searchChanged();
    void leftShownChanged();
    void rightShownChanged();
    void inspectorTabChanged();
    void offloadShownChanged();
    void reportShownChanged();
    void scheduleShownChanged();
    void projectShownChanged();
    void exportShownChanged();
    void verifyShownChanged();
    void journalShownChanged();
    void paletteShownChanged();
    void quickEntryShownChanged();
    void deleteRequestChanged();
    void scopesShownChanged();
    void frameLineChanged();
    void safeAreaChanged();
    void frameMatteChanged();
    void burnInChanged();

private:
    template<typename T>
    void assign(T &member, const T &value, void (Navigation::*signal)());
    void storeLeftShown();

    Preferences &m_preferences;
    Layout m_layout = Layout::files;
    QMap<QString, bool> m_leftByPage;
    MainView m_mainView = MainView::library;
    LibraryScope m_scope;
    IdSet m_selectedClipIDs;
    QString m_search;
    bool m_leftShown = true;
    bool m_rightShown = true;
    InspectorTab m_inspectorTab = InspectorTab::info;
    bool m_offloadShown = false;
    bool m_reportShown = false;
    bool m_scheduleShown = false;
    bool m_projectShown = false;
    bool m_exportShown = false;
    bool m_verifyShown = false;
    bool m_journalShown = false;
    bool m_paletteShown = false;
    bool m_quickEntryShown = false;
    std::optional<QUuid> m_deleteRequest;
    bool m_scopesShown = false;
    FrameLine m_frameLine = FrameLine::none;
    bool m_safeArea = false;
    double m_frameMatte = 0.5;
    bool m_burnIn = true;
};

} // namespace ravesk
