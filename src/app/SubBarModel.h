#pragma once

#include "model/Navigation.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace ravesk {

class LibraryStore;
class Preferences;
class ViewClips;

// The strip above the page content: where the user is (the scope's
// breadcrumb) and how many clips the centre shows, the search, and on the
// browser's pages the list/grid switch and the tile size, kept in the view
// preferences "browserMode" and "thumbSize". Main thread only.
//
// The clip in the player and its timecode join the middle of the strip with
// the player.
class SubBarModel : public QObject
{
    Q_OBJECT

public:
    SubBarModel(LibraryStore *store, Navigation *nav, ViewClips *clips, Preferences &preferences,
                QObject *parent = nullptr);

    QStringList breadcrumb() const;
    Layout page() const { return m_nav->layout(); }
    // "· 0 clip", "· 1 clip", "· 2 clips".
    QString countText() const;
    // "list" or "grid" as stored (any other stored value shows the list).
    QString mode() const;
    void setMode(const QString &mode);
    // The grid's tile size as the sub-bar's slider shows it (176 while
    // unset), from 120 to 320: the grid's own slider shows the same.
    static constexpr double thumbLow = 120;
    static constexpr double thumbHigh = 320;
    static constexpr double thumbDefault = 176;
    double thumbSize() const;
    void setThumbSize(double size);

    static QString countText(qsizetype count);
    // The clips shown as `mode` ("list" or "grid") from anywhere (a menu,
    // the palette): on a page with the clip browser, the library's first
    // page otherwise.
    static void showAs(Navigation &nav, Preferences &preferences, const QString &mode);
    static QString mode(const Preferences &preferences);
    // The two modes, and how the menus and the palette name them.
    static QStringList modes() { return {QStringLiteral("list"), QStringLiteral("grid")}; }
    static QString modeTitle(const QString &mode);
    // The grouping and column menus, the slider and the switch show on the
    // pages with the clip browser.
    static bool browserControlsShown(Layout page) { return page == Layout::files || page == Layout::manage; }
    // The player's clip and timecode show on the pages with the player.
    static bool playerClipShown(Layout page) { return page != Layout::files; }

Q_SIGNALS:
    void changed();

private:
    LibraryStore *m_store;
    Navigation *m_nav;
    ViewClips *m_clips;
    Preferences &m_preferences;
};

} // namespace ravesk
