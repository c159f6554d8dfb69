#pragma once

#include "model/Navigation.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;

namespace ravesk {

class ActivityPill;
class ActivityPillModel;
class MainToolbarModel;

// A square icon button of the toolbar (30 × 28), highlighted when on.
class ToolbarIcon : public QAbstractButton
{
    Q_OBJECT

public:
    ToolbarIcon(const QString &icon, const QString &help, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_on = false;
};

// One tab of the page tabs: icon, title and an amber badge from 1 on; drawn
// inverted (dark on a light plate) when highlighted.
class PageTab : public QAbstractButton
{
    Q_OBJECT

public:
    PageTab(const QString &title, const QString &icon, const QString &help, QWidget *parent = nullptr);
    void setHighlighted(bool on);
    bool isHighlighted() const { return m_on; }
    void setBadge(int count);
    int badge() const { return m_badge; }
    // Its symbol alone, the title in its tooltip and name: on a band too
    // narrow for every title.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_on = false;
    int m_badge = 0;
    bool m_compact = false;
};

// The production button: the production's name and its current day.
class ProductionButton : public QAbstractButton
{
    Q_OBJECT

public:
    ProductionButton(MainToolbarModel &model, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The width it never shows less than: the dot, a few letters of the
    // name with "…", the chevron.
    static int narrowest();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MainToolbarModel &m_model;
};

// The main window's toolbar band: the left-column toggle and the production
// button; the page tabs and the jobs tab in the centre; the clock, the
// activity pill, the tools menu, the offload button and the right-column
// toggle.
class MainToolbar : public QWidget
{
    Q_OBJECT

public:
    MainToolbar(MainToolbarModel &model, ActivityPillModel &pill, QWidget *parent = nullptr);

    ToolbarIcon *leftToggle() const { return m_left; }
    ToolbarIcon *rightToggle() const { return m_right; }
    ProductionButton *productionButton() const { return m_production; }
    PageTab *pageTab(Layout page) const { return m_pages.at(int(page)); }
    PageTab *jobsTab() const { return m_jobs; }
    QLabel *clock() const { return m_clock; }
    ActivityPill *pill() const { return m_pill; }
    QToolButton *toolsButton() const { return m_tools; }
    QAbstractButton *offloadButton() const { return m_offload; }
    QTimer *clockTimer() const { return m_clockTimer; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void tick();
    void place();
    // The clock and the pill inside their place, at its right end.
    void placeInSlot();

    MainToolbarModel &m_model;
    QWidget *m_leading;
    QWidget *m_tabs;
    QWidget *m_trailing;
    ToolbarIcon *m_left;
    ProductionButton *m_production;
    QList<PageTab *> m_pages;
    PageTab *m_jobs;
    // The clock and the pill lie in a place whose width follows the band's,
    // never what the pill says: the tabs do not move as it changes.
    QWidget *m_slot;
    int m_pillRoom = 0;
    QLabel *m_clock;
    QTimer *m_clockTimer;
    ActivityPill *m_pill;
    QToolButton *m_tools;
    QAbstractButton *m_offload;
    ToolbarIcon *m_right;
};

} // namespace ravesk
