#include "app/MainToolbar.h"

#include "ui/DarkStyle.h"
#include "app/ActivityPill.h"
#include "app/ActivityPillModel.h"
#include "ui/AccessibleControls.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/MainToolbarModel.h"
#include "ui/VN.h"
#include "ui/Panels.h"
#include "app/Shortcuts.h"
#include "ui/BlockedHoverHelp.h"
#include "ui/VNButtonStyle.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace ravesk {

namespace {

constexpr int bandHeight = 52;

struct PageInfo
{
    Layout page;
    const char *icon;
};
const PageInfo pageInfo[] = {{Layout::files, "list.bullet.rectangle"},
                             {Layout::manage, "rectangle.split.1x2"},
                             {Layout::qc, "play.rectangle"},
                             {Layout::color, "camera.filters"}};

QHBoxLayout *row(QWidget *w, int spacing, const QMargins &margins)
{
    auto *r = new QHBoxLayout(w);
    r->setSpacing(spacing);
    r->setContentsMargins(margins);
    return r;
}

} // namespace

// --- ToolbarIcon -----------------------------------------------------------

ToolbarIcon::ToolbarIcon(const QString &icon, const QString &help, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    // Before anything tells a screen reader about the button.
    AccessibleControls::markToggle(this);
    setFixedSize(30, 28);
    setToolTip(help);
    setAccessibleName(help);
    setCheckable(true);
    // In the Tab order, not taken by a click: the pointer leaves the
    // keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    DarkStyle::showFocus(this);
    setAttribute(Qt::WA_Hover);
}

void ToolbarIcon::setOn(bool on)
{
    m_on = on;
    setChecked(on);
    update();
}

void ToolbarIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, VN::card);
    }
    Icons::paint(p, QRectF(rect()), m_icon, m_on ? VN::text : VN::text2, 14);
}

// --- PageTab ---------------------------------------------------------------

PageTab::PageTab(const QString &title, const QString &icon, const QString &help, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    AccessibleControls::markTab(this);
    setText(title);
    setToolTip(help);
    setAccessibleName(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    DarkStyle::showFocus(this);
    setFixedHeight(26);
}

void PageTab::setHighlighted(bool on)
{
    m_on = on;
    setChecked(on);
    update();
}

void PageTab::setBadge(int count)
{
    if (count == m_badge)
        return;
    m_badge = count;
    setAccessibleDescription(count >= 1 ? QString::number(count) + QStringLiteral(" non lues") : QString());
    updateGeometry();
    update();
}

void PageTab::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

QSize PageTab::sizeHint() const
{
    // Measured with the semibold title, so the tab keeps its width when
    // highlighted.
    int w = m_compact ? 12 + 11 + 12 : 12 + 11 + 6 + QFontMetrics(Fonts::text(12, QFont::DemiBold)).horizontalAdvance(text()) + 12;
    if (m_badge >= 1)
        w += 6 + QFontMetrics(Fonts::mono(9, QFont::Bold)).horizontalAdvance(QString::number(m_badge)) + 8;
    return {w, 26};
}

void PageTab::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_on) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(plate, VN::text);
    }
    const QColor ink = m_on ? VN::well : VN::text2;
    int x = 12;
    Icons::paint(p, QRectF(x, 0, 11, height()), m_icon, ink, 11);
    x += 11 + 6;
    const QFont font = Fonts::text(12, m_on ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(ink);
    const int tw = m_compact ? 0 : QFontMetrics(font).horizontalAdvance(text());
    if (!m_compact)
        p.drawText(QRect(x, 0, tw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += tw + 6;
    if (m_badge >= 1) {
        const QFont bf = Fonts::mono(9, QFont::Bold);
        const QString digits = QString::number(m_badge);
        const int bw = QFontMetrics(bf).horizontalAdvance(digits) + 8;
        const QRectF capsule(x, (height() - 14) / 2.0, qMax(bw, 14), 14);
        QPainterPath c;
        c.addRoundedRect(capsule, 7, 7);
        p.fillPath(c, VN::amber);
        p.setFont(bf);
        p.setPen(VN::bg);
        p.drawText(capsule, Qt::AlignCenter, digits);
    }
}

// --- ProductionButton ------------------------------------------------------

ProductionButton::ProductionButton(MainToolbarModel &model, QWidget *parent) : QAbstractButton(parent), m_model(model)
{
    setToolTip(QStringLiteral("Production, destinations et règles (%1)").arg(Shortcuts::text(QStringLiteral("⇧⌘,"))));
    setFocusPolicy(Qt::TabFocus);
    DarkStyle::showFocus(this);
    setFixedHeight(34);
    setAttribute(Qt::WA_Hover);
    auto *dot = new GlowDot(VN::lime, 10, true, this);
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->resize(dot->sizeHint());
    dot->move(10 + 5 - dot->width() / 2, 17 - dot->height() / 2);
}

QSize ProductionButton::sizeHint() const
{
    const int name = QFontMetrics(Fonts::text(13, QFont::DemiBold)).horizontalAdvance(m_model.productionName());
    const int day = QFontMetrics(Fonts::text(10.5)).horizontalAdvance(m_model.dayTitle());
    // A pixel of slack: the texts are never cut by rounding.
    const int column = qMin(200, qMax(name, day) + 1);
    return {10 + 10 + 8 + column + 8 + 9 + 10, 34};
}

int ProductionButton::narrowest() { return 10 + 10 + 8 + 64 + 8 + 9 + 10; }

void ProductionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        p.fillPath(shape, VN::card);
    }
    // The dot is a child at the start of the row.
    const int x = 10 + 10 + 8;
    const int column = width() - x - 8 - 9 - 10;
    const QFont nameFont = Fonts::text(13, QFont::DemiBold);
    const QFont dayFont = Fonts::text(10.5);
    const QFontMetrics nfm(nameFont), dfm(dayFont);
    const int total = nfm.height() + 1 + dfm.height();
    const int top = (height() - total) / 2;
    p.setFont(nameFont);
    p.setPen(VN::text);
    p.drawText(QRect(x, top, column, nfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nfm.elidedText(m_model.productionName(), Qt::ElideRight, column));
    p.setFont(dayFont);
    p.setPen(VN::text3);
    p.drawText(QRect(x, top + nfm.height() + 1, column, dfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               dfm.elidedText(m_model.dayTitle(), Qt::ElideRight, column));
    Icons::paint(p, QRectF(x + column + 8, 0, 9, height()), QStringLiteral("chevron.down"), VN::text3, 9);
}

// --- MainToolbar -----------------------------------------------------------

MainToolbar::MainToolbar(MainToolbarModel &model, ActivityPillModel &pill, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setFixedHeight(bandHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Navigation &nav = model.nav();

    // Leading group.
    m_leading = new QWidget(this);
    QHBoxLayout *lead = row(m_leading, 12, QMargins(4 + 8, 0, 0, 0));
    m_left = new ToolbarIcon(QStringLiteral("sidebar.left"), QStringLiteral("Barre latérale (%1)").arg(Shortcuts::text(QStringLiteral("⌃⌘S"))), m_leading);
    connect(m_left, &QAbstractButton::clicked, &nav, [&nav] { nav.setLeftShown(!nav.leftShown()); });
    lead->addWidget(m_left);
    m_production = new ProductionButton(model, m_leading);
    connect(m_production, &QAbstractButton::clicked, &nav, [&nav] { nav.setProjectShown(true); });
    lead->addWidget(m_production);

    // Page tabs.
    m_tabs = new QWidget(this);
    AccessibleControls::markTabList(m_tabs);
    m_tabs->setObjectName(QStringLiteral("pageTabs"));
    m_tabs->setAccessibleName(QStringLiteral("Pages"));
    QHBoxLayout *tabs = row(m_tabs, 2, QMargins(3, 3, 3, 3));
    for (const PageInfo &info : pageInfo) {
        auto *tab = new PageTab(title(info.page), QString::fromLatin1(info.icon),
                                MainToolbarModel::pageHelp(info.page), m_tabs);
        connect(tab, &QAbstractButton::clicked, &model, [&model, page = info.page] { model.choosePage(page); });
        tabs->addWidget(tab);
        m_pages.append(tab);
    }
    auto *divider = new QWidget(m_tabs);
    divider->setFixedSize(1 + 8, 16);
    divider->setObjectName(QStringLiteral("divider"));
    tabs->addWidget(divider);
    m_jobs = new PageTab(QStringLiteral("Tâches"), QStringLiteral("list.bullet.indent"), QStringLiteral("Tâches (%1)").arg(Shortcuts::text(QStringLiteral("⌘0"))),
                         m_tabs);
    connect(m_jobs, &QAbstractButton::clicked, &model, [&model] { model.toggleJobs(); });
    tabs->addWidget(m_jobs);

    // Trailing group.
    m_trailing = new QWidget(this);
    QHBoxLayout *trail = row(m_trailing, 10, QMargins(0, 0, 10 + 4, 0));
    m_slot = new QWidget(m_trailing);
    m_slot->setFixedHeight(28);
    trail->addWidget(m_slot);
    m_clock = new QLabel(m_slot);
    m_clock->setFont(Fonts::mono(14, QFont::Medium));
    QPalette cp = m_clock->palette();
    cp.setColor(QPalette::WindowText, VN::text2);
    m_clock->setPalette(cp);
    // Heard as "Heure" with the time it shows.
    AccessibleControls::markValue(m_clock, QStringLiteral("Heure"));
    m_pill = new ActivityPill(pill, m_slot);

    m_tools = new QToolButton(m_trailing);
    m_tools->setFixedSize(30, 28);
    m_tools->setIcon(Icons::icon(QStringLiteral("square.and.arrow.up"), VN::text2, 14));
    m_tools->setIconSize(QSize(14, 14));
    m_tools->setAutoRaise(true);
    m_tools->setPopupMode(QToolButton::InstantPopup);
    m_tools->setToolTip(QStringLiteral("Rapport, export, vérification"));
    m_tools->setAccessibleName(QStringLiteral("Rapport, export, vérification"));
    m_tools->setStyleSheet(QStringLiteral("QToolButton { border: none; } QToolButton::menu-indicator { image: none; width: 0; }"));
    DarkStyle::showFocus(m_tools);
    auto *menu = new QMenu(m_tools);
    menu->addAction(QStringLiteral("Rapport…"), &nav, [&nav] { nav.setReportShown(true); });
    menu->addAction(QStringLiteral("Exporter les métadonnées…"), &nav, [&nav] { nav.setExportShown(true); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Vérifier un disque…"), &nav, [&nav] { nav.setVerifyShown(true); });
    menu->addAction(QStringLiteral("Journal"), &nav, [&nav] { nav.setJournalShown(true); });
    m_tools->setMenu(menu);
    trail->addWidget(m_tools);

    const VNButtonStyle prominent{.prominent = true, .destructive = false, .compact = false, .tint = VN::select};
    QPushButton *offload = prominent.button(QStringLiteral("Décharger"), m_trailing);
    offload->setIcon(Icons::icon(QStringLiteral("arrow.down.to.line"), prominent.textColor(), 12));
    offload->setIconSize(QSize(12, 12));
    offload->setFont(Fonts::text(12, QFont::DemiBold));
    offload->setFixedHeight(28);
    offload->setFocusPolicy(Qt::TabFocus);
    m_offload = offload;
    // The button says what opening the sheet will show: the armed card and
    // what it waits for, else a new offload.
    const auto offloadHelp = [offload, &pill] {
        const QString help = ActivityPillModel::offloadHelp(pill.armed(), Shortcuts::text(QStringLiteral("⌘I")));
        offload->setToolTip(help);
        offload->setAccessibleDescription(help);
    };
    connect(&pill, &ActivityPillModel::armedChanged, offload, offloadHelp);
    offloadHelp();
    connect(m_offload, &QAbstractButton::clicked, &nav, [&nav] { nav.setOffloadShown(true); });
    trail->addWidget(m_offload);

    m_right = new ToolbarIcon(QStringLiteral("sidebar.right"), QStringLiteral("Inspecteur (%1)").arg(Shortcuts::text(QStringLiteral("⌥⌘I"))), m_trailing);
    connect(m_right, &QAbstractButton::clicked, &nav, [&nav] { nav.setRightShown(!nav.rightShown()); });
    trail->addWidget(m_right);
    // The column toggles show only over the library, and keep their room
    // elsewhere: the jobs tab does not move under the pointer that clicked it.
    for (ToolbarIcon *toggle : {m_left, m_right}) {
        QSizePolicy policy = toggle->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        toggle->setSizePolicy(policy);
    }

    // With a sheet open over the window (the offload sheet, for one), the
    // armed card's words in the pill and the button still answer the pointer.
    new BlockedHoverHelp({m_pill, m_offload}, this);

    connect(&nav, &Navigation::mainViewChanged, this, &MainToolbar::refresh);
    connect(&nav, &Navigation::layoutChanged, this, &MainToolbar::refresh);
    connect(&nav, &Navigation::leftShownChanged, this, &MainToolbar::refresh);
    connect(&nav, &Navigation::rightShownChanged, this, &MainToolbar::refresh);
    connect(&model, &MainToolbarModel::changed, this, &MainToolbar::refresh);
    // The pill takes the width of what it shows, inside its place.
    connect(&pill, &ActivityPillModel::changed, this, &MainToolbar::placeInSlot);

    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, &MainToolbar::tick);
    m_clockTimer->start();
    tick();
    refresh();
}

void MainToolbar::tick() { m_clock->setText(MainToolbarModel::clockText(QDateTime::currentDateTime())); }

void MainToolbar::refresh()
{
    const bool library = m_model.columnTogglesShown();
    m_left->setVisible(library);
    m_right->setVisible(library);
    m_left->setOn(m_model.nav().leftShown());
    m_right->setOn(m_model.nav().rightShown());
    for (qsizetype i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setHighlighted(m_model.pageHighlighted(Layout(i)));
    m_jobs->setHighlighted(m_model.jobsHighlighted());
    m_jobs->setBadge(m_model.unreadCount());
    m_production->setAccessibleName(m_model.productionName() + QStringLiteral(", ") + m_model.dayTitle());
    m_production->update();
    place();
}

void MainToolbar::resizeEvent(QResizeEvent *) { place(); }

void MainToolbar::place()
{
    // The tabs sit in the middle of the band; the groups at its edges. What
    // decides where they lie is the band's width and the production's name,
    // never what the activity pill says: it comes, changes and goes without
    // moving a tab from under the pointer.
    const auto fit = [this] {
        m_slot->setFixedWidth(m_pillRoom + (m_clock->isHidden() ? 0 : m_clock->sizeHint().width() + 10));
        for (QWidget *w : {m_leading, m_tabs, m_trailing}) {
            w->layout()->activate();
            w->adjustSize();
        }
    };
    // Each title and the clock, then what the band lacks room for goes.
    const QList<PageTab *> tabs = m_tabs->findChildren<PageTab *>();
    for (PageTab *tab : tabs)
        tab->setCompact(false);
    m_clock->show();
    const MainToolbarModel::Giving wanted{m_production->sizeHint().width(), ActivityPill::widest};
    m_production->setFixedWidth(wanted.production);
    m_pillRoom = wanted.pill;
    fit();
    // On a band too narrow for all of it, the pill's place and then the
    // production's name give way, down to their narrowest (the name and the
    // pill's words end in "…"): the tabs lie between the groups, never over
    // one.
    const int excess = m_leading->width() + 8 + m_tabs->width() + 8 + m_trailing->width() - width();
    const MainToolbarModel::Giving shown = MainToolbarModel::giveWay(
        excess, wanted, {qMin(wanted.production, ProductionButton::narrowest()), ActivityPill::narrowest});
    if (shown != wanted) {
        m_production->setFixedWidth(shown.production);
        m_pillRoom = shown.pill;
        fit();
    }
    // Narrower than the window's least size (a small screen at 200 %): the
    // clock goes, then the tabs keep their symbols; the groups never lie
    // under the tabs.
    const auto overflow = [this] { return m_leading->width() + 8 + m_tabs->width() + 8 + m_trailing->width() > width(); };
    if (overflow()) {
        m_clock->hide();
        fit();
    }
    if (overflow()) {
        for (PageTab *tab : tabs)
            tab->setCompact(true);
        fit();
    }
    m_leading->move(0, (height() - m_leading->height()) / 2);
    m_trailing->move(width() - m_trailing->width(), (height() - m_trailing->height()) / 2);
    int x = (width() - m_tabs->width()) / 2;
    // Pushed aside rather than drawn over a group on a narrow window.
    x = qMax(x, m_leading->width() + 8);
    x = qMin(x, m_trailing->x() - 8 - m_tabs->width());
    m_tabs->move(x, (height() - m_tabs->height()) / 2);
    placeInSlot();
    update();
}

void MainToolbar::placeInSlot()
{
    // At the place's right end, beside the tools; the clock just before it.
    const int pill = qMin(m_pill->sizeHint().width(), m_pillRoom);
    m_pill->setGeometry(m_slot->width() - pill, (m_slot->height() - m_pill->height()) / 2, pill, m_pill->height());
    if (!m_clock->isHidden()) {
        m_clock->resize(m_clock->sizeHint());
        m_clock->move(m_pill->x() - 10 - m_clock->width(), (m_slot->height() - m_clock->height()) / 2);
    }
}

void MainToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::toolbar);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tabs;
    tabs.addRoundedRect(QRectF(m_tabs->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.fillPath(tabs, VN::panel);
    p.setPen(QPen(VN::stroke, 1));
    p.drawPath(tabs);
    // The divider before the jobs tab.
    const QWidget *divider = m_tabs->findChild<QWidget *>(QStringLiteral("divider"));
    if (divider) {
        const QRect d = divider->geometry().translated(m_tabs->pos());
        p.fillRect(QRect(d.left() + 4, d.top(), 1, d.height()), VN::stroke);
    }
}

} // namespace ravesk
