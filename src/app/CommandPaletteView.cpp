/*
 * Shows a searchable list of commands over its parent widget and runs the one chosen. A refresh
 * builds the entries from the current state, filters them by the field's text into m_shown and has
 * the rows laid out from that list; painting, hit tests and the accessible rows then read the same
 * m_shown and m_index. So a new m_shown needs a new layout before anything draws, and the index is
 * set after both. Keys and clicks do not hide the view themselves: they go through the navigation
 * object, whose paletteShownChanged signal makes the view appear or fade.
 */
#include "app/CommandPaletteView.h"

#include "app/AppEnvironment.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/PaintedItemsAccessible.h"
#include "app/ScreenHosts.h"
#include "ui/VN.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// Pixels, apart from fadeMs. queryHeight includes the 1 px separator under the field, so the
// field's own row is 43 high.
constexpr int panelWidth = 560;
constexpr int panelTop = 90;
constexpr int queryHeight = 44;
constexpr int listMax = 360;
constexpr int rowHeight = 28;
constexpr int headerAbove = 8, headerBelow = 3;
constexpr int fadeMs = 120;

// Measured from the fonts used in paintEvent(), so the text still fits if a font changes. The 20
// px above and below the empty text return there as its margins.
int headerHeight() { return headerAbove + QFontMetrics(Fonts::text(9, QFont::Bold)).height() + headerBelow; }
int emptyHeight() { return 20 + QFontMetrics(Fonts::text(12)).height() + 20; }

// The panel: its rounded background and border; it takes the clicks that
// land on it, so they never reach the backdrop.
class PalettePanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 px pen is centred on its path. Moving the path in by half a pixel puts the line
        // exactly on the outermost pixels; without it half the border would be clipped and the
        // rest blurred.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(VN::strokeStrong, 1));
        p.setBrush(VN::panel);
        p.drawRoundedRect(r, 12, 12);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

// The entries under their headers, drawn; the highlight follows the view's
// index only.
class PaletteRows : public QWidget
{
public:
    explicit PaletteRows(CommandPaletteView &view, QWidget *parent) : QWidget(parent), m_view(view)
    {
        // Unlit rows paint no background of their own, so the widget must not claim to be opaque,
        // or old pixels would stay under the text.
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setAccessibleName(QStringLiteral("Résultats"));
    }

    // One horizontal strip, a header or a row. Strips follow each other from the top without gaps
    // or overlaps, and position is an index into the view's m_shown.
    struct Item
    {
        int y;
        int height;
        int position; // -1 for a header
        QString header;
    };

    // Turns m_shown into strips. With groups A, A, B and a header height h, the headers land at 0
    // and h + 56, the rows at h, h + 28 and 2h + 56, and the total is 2h + 84.
    void relayout()
    {
        m_items.clear();
        const QList<CommandPalette::Command> &shown = m_view.m_shown;
        int y = 0;
        for (int i = 0; i < shown.size(); ++i) {
            // Only neighbours are compared, so entries of one group must be adjacent in the list
            // to share a single header.
            if (i == 0 || shown.at(i).group != shown.at(i - 1).group) {
                m_items.append({y, headerHeight(), -1, shown.at(i).group.toUpper()});
                y += headerHeight();
            }
            m_items.append({y, rowHeight, i, {}});
            y += rowHeight;
        }
        m_height = shown.isEmpty() ? emptyHeight() : y;
        // The scroll area resizes this widget to its viewport; the fixed height makes that apply
        // to the width alone and leaves the rest to scrolling.
        setFixedHeight(m_height);
        updateGeometry();
        update();
    }

    int contentHeight() const { return m_height; }
    CommandPaletteView &view() const { return m_view; }
    // Runs the entry at `position`, as a click on its row does.
    void press(int position) { m_view.clickRow(position); }

    // Gives an empty rectangle for a position that is not laid out, which callers test for. The
    // position must be 0 or more, since headers carry -1.
    QRect rowRect(int position) const
    {
        for (const Item &item : m_items)
            if (item.position == position)
                return QRect(0, item.y, width(), item.height);
        return {};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QList<CommandPalette::Command> &shown = m_view.m_shown;
        if (shown.isEmpty()) {
            p.setFont(Fonts::text(12));
            p.setPen(VN::text3);
            p.drawText(QRect(20, 20, width() - 40, height() - 40), Qt::AlignLeft | Qt::AlignVCenter,
                       CommandPalette::noMatch());
            return;
        }
        for (const Item &item : std::as_const(m_items)) {
            if (item.position < 0) {
                p.setFont(Fonts::text(9, QFont::Bold));
                p.setPen(VN::text3);
                p.drawText(QRect(14, item.y + headerAbove, width() - 28, item.height - headerAbove - headerBelow),
                           Qt::AlignLeft | Qt::AlignVCenter, item.header);
                continue;
            }
            // at() needs a valid index, so m_items must come from the same list as m_shown.
            // refresh() replaces both in one go, before a paint can come in between.
            const CommandPalette::Command &command = shown.at(item.position);
            // An index past the end matches no strip, so nothing is lit.
            const bool lit = item.position == m_view.m_index;
            const QRect row(0, item.y, width(), item.height);
            if (lit)
                p.fillRect(row, VN::select);
            int x = 14;
            Icons::paint(p, QRectF(x, row.y(), 18, row.height()), command.icon, lit ? VN::white : VN::text2, 13);
            x += 18 + 10;
            // The right edge still free for the title. In a row 558 px wide it starts at 544; a 30
            // px shortcut takes 514 to 544 and moves it to 504, which leaves the title 462 px from
            // x = 42.
            int right = row.width() - 14;
            if (!command.shortcut.isEmpty()) {
                const QFont mono = Fonts::mono(10);
                const int w = QFontMetrics(mono).horizontalAdvance(command.shortcut);
                p.setFont(mono);
                QColor c = lit ? VN::withAlpha(VN::white, 204 / 255.0) : VN::text3;
                p.setPen(c);
                p.drawText(QRect(right - w, row.y(), w, row.height()), Qt::AlignRight | Qt::AlignVCenter,
                           command.shortcut);
                right -= w + 10;
            }
            p.setFont(Fonts::text(12));
            p.setPen(VN::text);
            const QString title = QFontMetrics(p.font()).elidedText(command.title, Qt::ElideRight, right - x);
            p.drawText(QRect(x, row.y(), right - x, row.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepted before the button is looked at, so a right click or a click on a header does
        // not travel up to the backdrop and close the palette.
        event->accept();
        if (event->button() != Qt::LeftButton)
            return;
        const int y = event->position().toPoint().y();
        // The lower bound counts and the upper one does not, so a click on the line where two
        // strips meet belongs to the lower strip only.
        for (const Item &item : std::as_const(m_items))
            if (item.position >= 0 && y >= item.y && y < item.y + item.height) {
                m_view.clickRow(item.position);
                return;
            }
    }

private:
    // The view owns this widget through its scroll area, so the reference holds for the widget's
    // whole life.
    CommandPaletteView &m_view;
    QList<Item> m_items;
    int m_height = 0;
};

namespace {

// A row of the palette as a screen reader finds it: the entry's title, its
// section and shortcut as description, selected while highlighted; pressing
// it runs the entry. It stands for the entry it was made for and is no longer
// valid once the list shows others.
class PaletteRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The position must be within the list at this moment. The id is kept to recognise the entry
    // later, as the position alone may come to mean another one.
    PaletteRowAccessible(PaletteRows *rows, int position)
        : m_rows(rows), m_position(position), m_id(rows->view().shown().at(position).id)
    {
    }

    int position() const { return m_position; }
    const PaletteRows *rows() const { return m_rows; }

    // Ids are new at each build of the list, so any refresh ends the validity of earlier rows,
    // even where the same title stands at the same position.
    bool isValid() const override
    {
        return m_rows && m_position < m_rows->view().shown().size() && m_rows->view().shown().at(m_position).id == m_id;
    }
    // A row is only drawn and has no QObject behind it, so the window and the parent are answered
    // through the rows widget.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_rows && m_rows->window() ? m_rows->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_rows); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const CommandPalette::Command &command = m_rows->view().shown().at(m_position);
        if (t == QAccessible::Name)
            return command.title;
        // An entry with a shortcut reads as its group, a comma and the shortcut; without one, the
        // group alone.
        if (t == QAccessible::Description)
            return command.shortcut.isEmpty() ? command.group : command.group + QStringLiteral(", ") + command.shortcut;
        return {};
    }

    // In screen coordinates, as accessibility clients expect, and not cut to the visible part of
    // the list; state() tells whether the row is in sight.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_rows->rowRect(m_position);
        return QRect(m_rows->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !m_rows->isVisible()) {
            s.invisible = true;
            return s;
        }
        s.selectable = true;
        s.selected = m_rows->view().index() == m_position;
        // Scrolled out of the panel's sight.
        const QWidget *port = m_rows->parentWidget();
        // Setting the rows as the scroll area's widget made the viewport their parent, so its
        // rectangle is the part of the list in sight.
        if (port && !QRect(port->mapToGlobal(QPoint(0, 0)), port->size()).intersects(rect()))
            s.offscreen = true;
        return s;
    }

    // Qt finds the press action through this cast; without it the row could be read but not
    // pressed.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // A client may hold the interface after the widget is gone; the pointer then turns null and
    // isValid() fails.
    QPointer<PaletteRows> m_rows;
    int m_position;
    QUuid m_id;
};

// The rows: a list of the entries shown, its description the highlighted
// entry's title, or "Aucun résultat" when none matches.
class PaletteRowsAccessible : public QAccessibleWidget
{
public:
    explicit PaletteRowsAccessible(PaletteRows *rows) : QAccessibleWidget(rows, QAccessible::List) {}

    int childCount() const override { return int(rows()->view().shown().size()); }

    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return m_items.at(index, [this, index] { return new PaletteRowAccessible(rows(), index); });
    }

    // Refuses rows of another widget, and rows made for an earlier list, whose position may now
    // belong to a different entry.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *item = dynamic_cast<const PaletteRowAccessible *>(child);
        return item && item->rows() == rows() && item->isValid() ? item->position() : -1;
    }

    // Takes screen coordinates, like rect(). A point on a header is in no row and gives null.
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface *c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }

private:
    PaletteRows *rows() const { return static_cast<PaletteRows *>(widget()); }

    // Mutable because child() is const in Qt's interface yet goes through this holder to make its
    // rows.
    mutable ItemInterfaces m_items;
};

// PaletteRows has no Q_OBJECT, so the class name Qt passes cannot identify it and the object's
// type is tested instead. Null lets Qt go on to other factories.
QAccessibleInterface *makePaletteAccessible(const QString &, QObject *object)
{
    if (auto *rows = dynamic_cast<PaletteRows *>(object))
        return new PaletteRowsAccessible(rows);
    return nullptr;
}

} // namespace

// Validity is checked first, so a row kept from an earlier list cannot run the entry that has
// since taken its position.
void PaletteRowAccessible::doAction(const QString &name)
{
    if (name == pressAction() && isValid())
        m_rows->press(m_position);
}

CommandPaletteView::CommandPaletteView(const CommandPalette::Objects &objects, QWidget *parent)
    : QWidget(parent), m_objects(objects)
{
    // A static initialiser runs once per process, so a second palette does not install the factory
    // again.
    static const bool rowsHeard = [] {
        QAccessible::installFactory(&makePaletteAccessible);
        return true;
    }();
    Q_UNUSED(rowsHeard);
    setObjectName(QStringLiteral("commandPalette"));
    setAccessibleName(QStringLiteral("Palette de commandes"));
    // The view takes no focus itself; appear() gives it to the field.
    setFocusPolicy(Qt::NoFocus);

    m_panel = new PalettePanel(this);
    m_panel->setFixedWidth(panelWidth);
    auto *shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setColor(VN::withAlpha(VN::black, 128 / 255.0));
    shadow->setBlurRadius(30);
    shadow->setOffset(0, 12);
    m_panel->setGraphicsEffect(shadow);

    auto *column = new QVBoxLayout(m_panel);
    // Inside the panel's 1 px border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *query = new QWidget(m_panel);
    query->setFixedHeight(queryHeight - 1);
    auto *row = new QHBoxLayout(query);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    auto *symbol = new QLabel(query);
    symbol->setPixmap(Icons::pixmap(QStringLiteral("command"), VN::text3, 15, devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(query);
    m_field->setFrame(false);
    m_field->setFont(Fonts::text(15));
    m_field->setPlaceholderText(QStringLiteral("Commande, bobine, look, production…"));
    m_field->setAccessibleName(QStringLiteral("Commande, bobine, look, production…"));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                               .arg(VN::text.name()));
    // The filter sees keys before the field does, which lets the arrows, Escape and Tab drive the
    // palette while everything else is typed.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1, Qt::AlignVCenter);
    column->addWidget(query);

    auto *separator = new QWidget(m_panel);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette sepPal = separator->palette();
    sepPal.setColor(QPalette::Window, VN::stroke);
    separator->setPalette(sepPal);
    column->addWidget(separator);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The panel's fill and border show through; a slim scroll indicator.
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                       "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(VN::text3.name()));
    m_rows = new PaletteRows(*this, m_scroll);
    m_rows->setAutoFillBackground(false);
    m_scroll->setWidget(m_rows);
    column->addWidget(m_scroll);

    // textEdited comes only from the user's typing, not from clear(), which is why appear()
    // refreshes by itself. The list is renewed before the index, since setIndex() reads the entry
    // and its row.
    connect(m_field, &QLineEdit::textEdited, this, [this] {
        refresh();
        setIndex(0);
    });
    // m_index may lie past the end here; run() then does nothing.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { CommandPalette::run(m_objects.nav, m_shown, m_index); });
    connect(&m_objects.nav, &Navigation::paletteShownChanged, this, &CommandPaletteView::follow);
    // A card, look or production that comes or goes shows at once.
    connect(&m_objects.store, &LibraryStore::libraryChanged, this, [this] {
        // A hidden palette can skip this, as appear() reads the entries again. The highlight keeps
        // its position number, which may now stand for another entry or for none.
        if (isVisible())
            refresh();
    });
    connect(&m_objects.store, &LibraryStore::projectChanged, this, [this] {
        if (isVisible())
            refresh();
    });

    // When the palette was already asked for before this view existed, no change signal will come,
    // so the state is read once here.
    hide();
    if (m_objects.nav.paletteShown())
        appear();
}

// The view keeps references to these four objects, so they must outlive it.
QWidget *CommandPaletteView::make(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    return new CommandPaletteView({env.store(), env.nav(), env.player(), env.workflows()}, parent);
}

void CommandPaletteView::follow()
{
    if (m_objects.nav.paletteShown())
        appear();
    else
        disappear();
}

void CommandPaletteView::appear()
{
    // Opened again during a fade. stop() does not emit finished, so the handler that hides the
    // view does not run, and deleting at once clears m_fade so that the next disappear() is not
    // refused.
    if (m_fade) {
        m_fade->stop();
        delete m_fade;
    }
    // Qt deletes the opacity effect here. The animation that drives it has to be gone first.
    setGraphicsEffect(nullptr);
    // disappear() switched the shadow off for the fade.
    m_panel->graphicsEffect()->setEnabled(true);
    m_field->clear();
    refresh();
    setIndex(0);
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // Shown, then raised above its siblings, so that the backdrop covers the rest of the parent.
    show();
    raise();
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandPaletteView::disappear()
{
    // m_fade is still set while a fade runs, so a second request neither restarts it nor puts a
    // new effect in its place.
    if (isHidden() || m_fade)
        return;
    // One effect at a time: the panel's shadow cannot be drawn inside the
    // fading picture, so it goes for the 0.12 s of the fade.
    m_panel->graphicsEffect()->setEnabled(false);
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(fadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::OutQuad);
    // Hidden before the effect is removed, or the palette would flash at full opacity. The
    // animation is emitting this signal, so it is deleted later rather than here.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        hide();
        setGraphicsEffect(nullptr);
        m_fade->deleteLater();
    });
    m_fade->start();
}

// Leaves m_index alone; callers that want the first row call setIndex(0) afterwards.
void CommandPaletteView::refresh()
{
    m_shown = CommandPalette::filter(CommandPalette::commands(m_objects), m_field->text());
    m_rows->relayout();
    // The layout must be done by now, as it sets the content height. Three rows under one header
    // take that header plus 84 px; twenty rows pass 360 and scroll.
    m_scroll->setFixedHeight(qMin(listMax, m_rows->contentHeight()));
    placePanel();
}

void CommandPaletteView::setIndex(int index)
{
    m_index = index;
    m_rows->update();
    // Screen readers hear the highlighted entry with the field, and the list
    // tells them which of its rows is selected.
    const bool lit = index >= 0 && index < m_shown.size();
    // Three cases: the lit entry's title, the text for no match when the list is empty, or nothing
    // when the index lies past the end of a list that has entries.
    const QString heard = lit ? m_shown.at(index).title : m_shown.isEmpty() ? CommandPalette::noMatch() : QString();
    m_field->setAccessibleDescription(heard);
    m_rows->setAccessibleDescription(heard);
    // Sent only for a row that exists, since the event names its child by index.
    if (lit) {
        QAccessibleEvent selected(m_rows, QAccessible::Selection);
        selected.setChild(index);
        QAccessible::updateAccessibility(&selected);
    }
    // The least scroll that shows the whole row.
    const QRect row = m_rows->rowRect(index);
    if (row.isEmpty())
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    const int visible = m_scroll->viewport()->height();
    // With 360 px in sight and the bar at 0, a row at 400 ends at 428, so the bar goes to 68.
    // Going back up to a row at 40, the bar goes to 40. A row wholly in sight moves nothing.
    if (row.top() < bar->value())
        bar->setValue(row.top());
    else if (row.top() + row.height() > bar->value() + visible)
        bar->setValue(row.top() + row.height() - visible);
}

// The index is set first because the run uses m_index, and the clicked row shows as highlighted
// during the fade.
void CommandPaletteView::clickRow(int position)
{
    setIndex(position);
    CommandPalette::run(m_objects.nav, m_shown, m_index);
}

QRect CommandPaletteView::rowRect(int position) const
{
    const QRect row = m_rows->rowRect(position);
    if (row.isEmpty())
        return {};
    // Both rectangles are brought into this widget's coordinates before they are cut, so a row
    // half out of sight gives its visible half and one wholly out gives an empty rectangle.
    const QRect inView(m_rows->mapTo(this, row.topLeft()), row.size());
    const QRect viewport(m_scroll->viewport()->mapTo(this, QPoint(0, 0)), m_scroll->viewport()->size());
    return inView.intersected(viewport);
}

// Returns true when the key is used up, which both callers take as a reason not to pass it on.
bool CommandPaletteView::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    // The inner maximum keeps an empty list at 0 instead of -1. If the list shrank to 3 entries
    // under index 7, Down gives 2, the last row.
    case Qt::Key_Down: setIndex(qMin(m_index + 1, qMax(0, int(m_shown.size()) - 1))); return true;
    case Qt::Key_Up: setIndex(qMax(m_index - 1, 0)); return true;
    case Qt::Key_Escape: CommandPalette::close(m_objects.nav); return true;
    // The keyboard stays in the palette, over the window's other fields.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;
    default: return false;
    }
}

bool CommandPaletteView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

// For keys that reach the view without going through the field's filter.
void CommandPaletteView::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void CommandPaletteView::mousePressEvent(QMouseEvent *event)
{
    // Only the backdrop gets here: the panel keeps its clicks.
    event->accept();
    CommandPalette::close(m_objects.nav);
}

void CommandPaletteView::resizeEvent(QResizeEvent *) { placePanel(); }

void CommandPaletteView::placePanel()
{
    // Makes the panel's layout take in the list's new height before its size hint is read below.
    m_panel->adjustSize();
    // In a view 1280 px wide the panel starts at x = 360. Below 560 px x turns negative, and the
    // panel is cut equally on both sides.
    m_panel->setGeometry((width() - panelWidth) / 2, panelTop, panelWidth, m_panel->sizeHint().height());
}

void CommandPaletteView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // About 35 % black, so the window stays visible underneath.
    p.fillRect(rect(), VN::withAlpha(VN::black, 89 / 255.0));
}

} // namespace ravesk
