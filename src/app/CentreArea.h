#pragma once

#include "model/Navigation.h"

#include <QHash>
#include <QScrollArea>
#include <QWidget>

class QStackedWidget;

namespace ravesk {

class MainWindowModel;
class RowHandle;
class SubBar;
struct ShellContext;

// The clips of the view as the browser shows them: the empty state when
// there are none, else the grid ("browserMode" "grid") or the list.
class Browser : public QWidget
{
    Q_OBJECT

public:
    Browser(const ShellContext &context, QWidget *parent = nullptr);

    // The widget shown now (the empty state, the grid or the list).
    QWidget *current() const;

private:
    void choose();

    const ShellContext &m_context;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QWidget *m_grid = nullptr;
    QWidget *m_list = nullptr;
};

// What replaces the clips when the view has none: the search that found
// nothing, or the tile that starts an offload.
class EmptyLibrary : public QWidget
{
    Q_OBJECT

public:
    EmptyLibrary(Navigation &nav, QWidget *parent = nullptr);

    // "Aucun clip pour « <search> »." with the search as typed; empty when
    // the search is empty (the tile shows).
    static QString searchText(const QString &search);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    Navigation &m_nav;
    QWidget *m_tile;
};

// The centre column of the main window: the jobs screen in the jobs view;
// otherwise the sub-bar over the page: the browser (files), the player over
// the browser (manage), the player (qc), or the player, the grade strip and
// the grading deck (color). Pages are built the first time they show.
// The grading page: the player over the clip strip, the handle and the
// deck. The deck has the height the person gave it where the window holds
// it beside the player's least height; on a shorter window (a small screen
// at 200 %) it gives way down to its own least height, and below that the
// page scrolls: the player never shrinks under its transport bar.
class GradingPage : public QScrollArea
{
    Q_OBJECT

public:
    GradingPage(MainWindowModel &window, QWidget *parent = nullptr);
    // The parts laid out in widget(), below the player.
    void hold(QWidget *strip, RowHandle *handle, QWidget *deck);

    static constexpr int playerLeast = 180;
    static constexpr int deckLeast = 180;
    // The deck's height for `wanted` where `room` pixels are left for the
    // player and the deck together.
    static int deckShown(double wanted, int room);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();

    MainWindowModel &m_window;
    QWidget *m_strip = nullptr;
    RowHandle *m_handle = nullptr;
    QWidget *m_deck = nullptr;
};

class CentreArea : public QWidget
{
    Q_OBJECT

public:
    CentreArea(const ShellContext &context, QWidget *parent = nullptr);

    SubBar *subBar() const { return m_subBar; }
    // The page widget shown now (the jobs screen in the jobs view).
    QWidget *currentPage() const;

private:
    void choose();
    QWidget *buildPage(Layout page);

    const ShellContext &m_context;
    QStackedWidget *m_views;
    QWidget *m_jobs = nullptr;
    QWidget *m_library;
    SubBar *m_subBar;
    QStackedWidget *m_pages;
    QHash<int, QWidget *> m_built;
};

} // namespace ravesk
