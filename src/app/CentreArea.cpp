/*
 * Fills the centre of the main window by swapping widgets in nested stacks as the navigation
 * changes. CentreArea shows either the jobs screen or the library in an outer stack; the library
 * is the sub-bar over an inner stack with one page per layout. buildPage assembles a page from the
 * screens ScreenHosts makes, and Browser, a stack of its own, turns between the empty state, the
 * grid and the list. What has been built stays in its stack and is shown again instead of rebuilt.
 * The widgets keep references to the ShellContext or to its models, which must outlive them.
 */
#include "app/CentreArea.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/MainWindowModel.h"
#include "ui/Handles.h"
#include "app/ScreenHosts.h"
#include "app/SubBar.h"
#include "app/SubBarModel.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "app/ViewClips.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ravesk {

namespace {

// A 1 px line between two parts of the window.
QWidget *hairline(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints no background of its own by default; with this flag it fills itself
    // with the Window colour set below.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, VN::hairline);
    line->setPalette(pal);
    return line;
}

} // namespace

// --- Browser ---------------------------------------------------------------

Browser::Browser(const ShellContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    box->addWidget(m_stack);
    m_empty = new EmptyLibrary(context.window.nav(), m_stack);
    m_stack->addWidget(m_empty);
    // Two things decide what shows: whether the view has rows, and the mode of the sub-bar. Both
    // signals lead to the same choose(), which reads everything anew, so their order does not
    // matter.
    connect(&context.window.clips(), &ViewClips::refsChanged, this, &Browser::choose);
    connect(&context.window.subBar(), &SubBarModel::changed, this, &Browser::choose);
    choose();
}

QWidget *Browser::current() const { return m_stack->currentWidget(); }

// An empty view wins over the mode. The grid and the list are each built when first needed, so a
// browser that stays in one mode never pays for the other.
void Browser::choose()
{
    QWidget *next = m_empty;
    if (!m_context.window.clips().rows().isEmpty()) {
        if (m_context.window.subBar().mode() == QStringLiteral("grid")) {
            if (!m_grid) {
                m_grid = ScreenHosts::make(ScreenHosts::Place::collectionBrowser, m_context, m_stack);
                m_stack->addWidget(m_grid);
            }
            next = m_grid;
        } else {
            if (!m_list) {
                m_list = ScreenHosts::make(ScreenHosts::Place::listBrowser, m_context, m_stack);
                m_stack->addWidget(m_list);
            }
            next = m_list;
        }
    }
    m_stack->setCurrentWidget(next);
}

// --- EmptyLibrary ----------------------------------------------------------

EmptyLibrary::EmptyLibrary(Navigation &nav, QWidget *parent) : QWidget(parent), m_nav(nav)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(24, 24, 24, 24);
    auto *tile = new DashedTile(QStringLiteral("sdcard"), QStringLiteral("Aucun clip ici."),
                                QStringLiteral("Insérez une carte : le déchargement se prépare tout seul. Ou cliquez "
                                               "pour décharger."),
                                true, this);
    tile->setMaximumWidth(560);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tile->setAccessibleName(QStringLiteral("Aucun clip ici."));
    connect(tile, &QAbstractButton::clicked, this, [this] { m_nav.setOffloadShown(true); });
    m_tile = tile;
    // As wide as the centre allows up to 560, in the middle.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The weight of 100 against 1 on each side gives the tile nearly all the width until it
    // reaches its maximum of 560; from there the two stretches share the rest equally and keep it
    // centred.
    row->addWidget(m_tile, 100);
    row->addStretch(1);
    box->addStretch(1);
    box->addLayout(row);
    box->addStretch(1);
    connect(&nav, &Navigation::searchChanged, this, &EmptyLibrary::refresh);
    refresh();
}

QString EmptyLibrary::searchText(const QString &search)
{
    if (search.isEmpty())
        return {};
    return QStringLiteral("Aucun clip pour « ") + search + QStringLiteral(" ».");
}

// The tile is a child widget while the search message is painted by hand, so a new search needs
// both the visibility change and update(). Without the latter the old search text would stay on
// screen.
void EmptyLibrary::refresh()
{
    m_tile->setVisible(m_nav.search().isEmpty());
    setAccessibleName(m_nav.search().isEmpty() ? QStringLiteral("Aucun clip ici.") : searchText(m_nav.search()));
    update();
}

void EmptyLibrary::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::well);
    if (m_nav.search().isEmpty())
        return;
    const QFont font = Fonts::text(13, QFont::Medium);
    const int iconSize = 26, spacing = 10, textH = QFontMetrics(font).height();
    // Icon, gap and text are centred as one block. With a height of 400 and a text 18 high, y is
    // (400 - 26 - 10 - 18) / 2 = 173, and the text starts at 173 + 36 = 209.
    int y = (height() - iconSize - spacing - textH) / 2;
    Icons::paint(p, QRectF(0, y, width(), iconSize), QStringLiteral("magnifyingglass"), VN::text3, iconSize);
    y += iconSize + spacing;
    p.setFont(font);
    p.setPen(VN::text2);
    p.drawText(QRect(8, y, width() - 16, textH), Qt::AlignCenter, searchText(m_nav.search()));
}

// --- CentreArea ------------------------------------------------------------

CentreArea::CentreArea(const ShellContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    m_views = new QStackedWidget(this);
    box->addWidget(m_views);

    m_library = new QWidget(m_views);
    auto *library = new QVBoxLayout(m_library);
    library->setContentsMargins(0, 0, 0, 0);
    library->setSpacing(0);
    m_subBar = new SubBar(context, m_library);
    library->addWidget(m_subBar);
    library->addWidget(hairline(m_library));
    m_pages = new QStackedWidget(m_library);
    library->addWidget(m_pages, 1);
    m_views->addWidget(m_library);

    Navigation &nav = context.window.nav();
    connect(&nav, &Navigation::mainViewChanged, this, &CentreArea::choose);
    connect(&nav, &Navigation::layoutChanged, this, &CentreArea::choose);
    choose();
}

// The library is only a frame around the inner stack, so the answer is the page inside it; any
// other view is its own page.
QWidget *CentreArea::currentPage() const
{
    return m_views->currentWidget() == m_library ? m_pages->currentWidget() : m_views->currentWidget();
}

// The jobs view returns early and leaves the inner stack alone. A layout changed meanwhile is
// picked up, and its page built if need be, when the main view turns back to the library and this
// runs again.
void CentreArea::choose()
{
    const Navigation &nav = m_context.window.nav();
    if (nav.mainView() == MainView::jobs) {
        if (!m_jobs) {
            m_jobs = ScreenHosts::make(ScreenHosts::Place::jobs, m_context, m_views);
            m_views->addWidget(m_jobs);
        }
        m_views->setCurrentWidget(m_jobs);
        return;
    }
    const Layout page = nav.layout();
    // The lookup inserts a null entry for a page not built yet, and the reference lets the new
    // page be stored straight into it. It must not be used after another insertion into m_built,
    // which may move the entries.
    QWidget *&built = m_built[int(page)];
    if (!built) {
        built = buildPage(page);
        m_pages->addWidget(built);
    }
    m_pages->setCurrentWidget(built);
    m_views->setCurrentWidget(m_library);
}

GradingPage::GradingPage(MainWindowModel &window, QWidget *parent) : QScrollArea(parent), m_window(window)
{
    setFrameShape(QFrame::NoFrame);
    // With focus, a scroll area would take the arrow and page keys for scrolling.
    setFocusPolicy(Qt::NoFocus);
    // The column follows the viewport but never goes below its minimum height; past that point the
    // page scrolls. The player's minimum and the deck's fixed height set in this way where
    // scrolling begins.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    setWidget(column);
    connect(&window, &MainWindowModel::sizesChanged, this, &GradingPage::fit);
}

// Called once the three parts exist. Until then fit() has nothing to size and returns.
void GradingPage::hold(QWidget *strip, RowHandle *handle, QWidget *deck)
{
    m_strip = strip;
    m_handle = handle;
    m_deck = deck;
    fit();
}

// The player's least height is taken off first, then the deck's own least height has the last
// word. For 300 wanted: a room of 600 gives 300, a room of 400 gives 400 - 180 = 220, and a room
// of 300 would leave 120, so 180 is returned and the page scrolls.
int GradingPage::deckShown(double wanted, int room)
{
    return std::max(deckLeast, std::min(qRound(wanted), room - playerLeast));
}

void GradingPage::fit()
{
    if (!m_deck)
        return;
    // Size hints serve here because the actual heights are not settled before the first layout.
    const int room = viewport()->height() - m_strip->sizeHint().height() - m_handle->sizeHint().height();
    m_deck->setFixedHeight(deckShown(m_window.deckHeight(), room));
    // The handle gets the height wanted, not the one shown. A short window thus never overwrites
    // the person's choice, and the deck grows back to it with the window.
    m_handle->setRowHeight(m_window.deckHeight());
}

void GradingPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    fit();
}

QWidget *CentreArea::buildPage(Layout page)
{
    using ScreenHosts::Place;
    switch (page) {
    case Layout::files:
        return new Browser(m_context, m_pages);
    case Layout::manage: {
        auto *split = new QSplitter(Qt::Vertical, m_pages);
        // No part can be dragged shut: each stops at its minimum height, 240 for the player and
        // 160 for the browser.
        split->setChildrenCollapsible(false);
        split->setHandleWidth(1);
        QWidget *player = ScreenHosts::make(Place::playerWithStrip, m_context, split);
        player->setMinimumHeight(240);
        auto *browser = new Browser(m_context, split);
        browser->setMinimumHeight(160);
        split->addWidget(player);
        split->addWidget(browser);
        // QSplitter treats these as proportions when they do not add up to its height: about 56 %
        // for the player and 44 % for the browser.
        split->setSizes({380, 300});
        return split;
    }
    case Layout::qc:
        return ScreenHosts::make(Place::playerWithStrip, m_context, m_pages);
    case Layout::color: {
        auto *page = new GradingPage(m_context.window, m_pages);
        QWidget *column = page->widget();
        auto *box = new QVBoxLayout(column);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        QWidget *player = ScreenHosts::make(Place::player, m_context, column);
        player->setMinimumHeight(GradingPage::playerLeast);
        box->addWidget(player, 1);
        QWidget *strip = ScreenHosts::make(Place::gradeStrip, m_context, column);
        box->addWidget(strip);
        QWidget *deck = ScreenHosts::make(Place::gradingDeck, m_context, column);
        MainWindowModel &window = m_context.window;
        auto *handle = new RowHandle(window.deckHeight(), GradingPage::deckLeast, 520, column);
        // The handle writes to the model and does not touch the deck; the deck is resized by fit()
        // when the model signals sizesChanged.
        connect(handle, &RowHandle::heightChanged, &window, [&window](double v) { window.setDeckHeight(v); });
        box->addWidget(handle);
        box->addWidget(deck);
        page->hold(strip, handle, deck);
        return page;
    }
    }
    // For a value no case names, an empty page keeps the callers free of a null widget.
    return new QWidget(m_pages);
}

} // namespace ravesk
