#include "ui/ToastStack.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/Panels.h"
#include "ui/VN.h"
#include "model/ToastCenter.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

constexpr int cardPadding = 14;
constexpr int dotSize = 9;
constexpr int glowRadius = 6;
constexpr int closeSize = 16;

class ToastCard : public QWidget
{
public:
    ToastCard(const Toast &toast, ToastCenter *center, QWidget *parent)
        : QWidget(parent)
        , m_color(ToastStack::levelColor(toast.level))
        , m_whole(ToastStack::shownWhole(toast.level))
    {
        setFixedWidth(ToastStack::cardWidth);
        setAccessibleName(toast.title);
        setAccessibleDescription(toast.detail);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
        row->setSpacing(12);

        // The dot's glow is part of its widget; pull it back so the dot
        // itself sits 4 px below the top of the text.
        auto *dot = new GlowDot(m_color, dotSize, false, this);
        dot->setGlow(0.8, glowRadius);
        auto *dotBox = new QVBoxLayout;
        dotBox->setContentsMargins(-dot->glowMargin(), 4 - dot->glowMargin(), -dot->glowMargin(), 0);
        dotBox->addWidget(dot);
        dotBox->addStretch(1);
        row->addLayout(dotBox);

        auto *column = new QVBoxLayout;
        column->setSpacing(3);
        column->setContentsMargins(0, 0, 0, 0);
        auto *title = new QLabel(toast.title, this);
        title->setFont(Fonts::text(13, QFont::Black));
        title->setTextFormat(Qt::PlainText);
        title->setWordWrap(true);
        setColor(title, VN::text);
        const int textWidth = ToastStack::cardWidth - 2 * cardPadding - dotSize - 2 * 12 - closeSize - 4;
        auto *detail = new QLabel(this);
        detail->setFont(Fonts::text(12));
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        setColor(detail, VN::text2);
        column->addWidget(title);
        column->addWidget(detail);
        // The compact card: the title and the detail on one line, cut with
        // "…" (the whole detail in its tooltip); a warning's or an error's
        // wraps instead.
        auto *line = new QLabel(this);
        line->setFont(Fonts::text(12, QFont::DemiBold));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(m_whole);
        setColor(line, VN::text);
        line->hide();
        column->addWidget(line);
        row->addLayout(column, 1);
        row->addSpacing(4);
        m_row = row;
        m_title = title;
        m_detail = detail;
        m_line = line;
        m_lineText = toast.detail.isEmpty() ? toast.title : toast.title + QStringLiteral(" · ") + toast.detail;
        m_lineText.replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_fullDetail = toast.detail;

        auto *close = new QToolButton(this);
        close->setAutoRaise(true);
        close->setIcon(Icons::icon(QStringLiteral("xmark"), VN::text3, 12));
        close->setIconSize(QSize(12, 12));
        close->setFixedSize(closeSize, closeSize);
        close->setToolTip(QStringLiteral("Fermer"));
        close->setAccessibleName(QStringLiteral("Fermer"));
        close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        DarkStyle::showFocus(close);
        auto *closeBox = new QVBoxLayout;
        closeBox->setContentsMargins(0, 0, 0, 0);
        closeBox->addWidget(close);
        closeBox->addStretch(1);
        row->addLayout(closeBox);
        // Cut for the width the label is given once laid out (the dot's
        // column keeps its glow's room): cut for a wider one, the "…" of a
        // plain notice would fall on a fourth line.
        row->activate();
        m_textWidth = detail->contentsRect().width() > 0 ? detail->contentsRect().width() : textWidth;
        detail->setText(m_whole ? toast.detail : ToastStack::shownDetail(toast.detail, detail->font(), m_textWidth));

        QPointer<ToastCenter> centerRef(center);
        const QUuid id = toast.id;
        QObject::connect(close, &QToolButton::clicked, this, [centerRef, id] {
            if (centerRef)
                centerRef->dismiss(id);
        });

        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 128));
        shadow->setBlurRadius(20);
        shadow->setOffset(0, 10);
        setGraphicsEffect(shadow);
    }

    // One line instead of the title over the detail: where a window or a
    // sheet leaves no room for the whole card.
    void setCompact(bool compact)
    {
        if (compact == m_compact)
            return;
        m_compact = compact;
        m_title->setVisible(!compact);
        m_detail->setVisible(!compact);
        m_line->setVisible(compact);
        const int padding = compact ? compactCardPadding : cardPadding;
        m_row->setContentsMargins(padding, padding, padding, padding);
        if (compact) {
            const int width = m_textWidth + 2 * (cardPadding - compactCardPadding);
            m_line->setText(m_whole ? m_lineText
                                    : QFontMetrics(m_line->font()).elidedText(m_lineText, Qt::ElideRight, width));
            // Heard whole, as the tooltip shows it.
            m_line->setAccessibleName(m_lineText);
            setToolTip(m_fullDetail);
        } else {
            setToolTip(QString());
        }
        graphicsEffect()->setEnabled(!compact);
        // Another height at once, for the stack that lays the cards out now.
        m_row->invalidate();
        updateGeometry();
    }

    static constexpr int compactCardPadding = 5;

    // As tall as its lines are at its one width.
    QSize sizeHint() const override
    {
        const int height = heightForWidth(ToastStack::cardWidth);
        return height < 0 ? QWidget::sizeHint() : QSize(ToastStack::cardWidth, height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        // No translucent material behind a Linux window: the panel colour
        // at 0.75 over the window background stands for it.
        Painting::roundedBox(p, QRectF(rect()), 14, VN::bg, VN::clear);
        Painting::roundedBox(p, QRectF(rect()), 14, VN::withAlpha(VN::panel, 0.75),
                             VN::withAlpha(m_color, 0.45));
    }

private:
    static void setColor(QWidget *w, const QColor &c)
    {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, c);
        w->setPalette(p);
    }

    QColor m_color;
    bool m_whole;
    QHBoxLayout *m_row = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_line = nullptr;
    QString m_lineText;
    QString m_fullDetail;
    int m_textWidth = 0; // the detail's width on the full card
    bool m_compact = false;
};

} // namespace

ToastStack::ToastStack(ToastCenter &center, QWidget *host, int top, int right)
    : QWidget(host)
    , m_center(&center)
    , m_host(host)
    , m_top(top)
    , m_right(right)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(spacing);
    m_column->setSizeConstraint(QLayout::SetFixedSize);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Notifications"));
    connect(&center, &ToastCenter::toastsChanged, this, &ToastStack::refreshSoon);
    host->installEventFilter(this);
    m_recheck.setInterval(300);
    connect(&m_recheck, &QTimer::timeout, this, &ToastStack::place);
    refresh();
}

void ToastStack::setHost(QWidget *host)
{
    if (!host || host == m_host)
        return;
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    lieOn(host);
    host->installEventFilter(this);
    place();
}

void ToastStack::setOver(QWidget *window)
{
    if (window == m_over)
        return;
    if (m_over)
        m_over->removeEventFilter(this);
    m_over = window;
    if (window)
        window->installEventFilter(this);
    else if (m_host)
        lieOn(m_host);
    place();
}

void ToastStack::lieOn(QWidget *widget)
{
    if (parentWidget() == widget)
        return;
    const bool shown = !isHidden();
    setParent(widget);
    setVisible(shown);
}

std::optional<QPoint> ToastStack::freePlacement(const QSize &host, const QSize &size, int top, int right,
                                                const QList<QRect> &controls)
{
    const int x = host.width() - size.width() - right;
    const auto covered = [&controls](const QRect &r) {
        int below = -1;
        for (const QRect &c : controls)
            if (c.intersects(r))
                below = std::max(below, c.bottom() + 1);
        return below;
    };
    QRect r(QPoint(x, top), size);
    // Down past what it would cover, as long as it stays on the host.
    for (int below = covered(r); below >= 0; below = covered(r)) {
        r.moveTop(below);
        if (r.bottom() >= host.height())
            break;
    }
    if (r.bottom() < host.height() && covered(r) < 0)
        return r.topLeft();
    // Not in its corner's column: the highest free place, as far right as
    // it goes (a gap between controls, a bar's empty middle).
    constexpr int stepX = 8;
    constexpr int stepY = 4;
    for (int y = top; y + size.height() <= host.height(); y += stepY) {
        for (int left = x; left >= 0; left -= stepX) {
            const QRect here(QPoint(left, y), size);
            if (covered(here) < 0)
                return here.topLeft();
        }
    }
    return std::nullopt;
}

QPoint ToastStack::placement(const QSize &host, const QSize &size, int top, int right, const QList<QRect> &controls)
{
    if (const std::optional<QPoint> free = freePlacement(host, size, top, right, controls))
        return *free;
    // Nowhere free: where it covers the least of them, the highest such.
    const int x = host.width() - size.width() - right;
    const auto coveredArea = [&controls](const QRect &r) {
        qint64 area = 0;
        for (const QRect &c : controls) {
            const QRect both = c.intersected(r);
            area += qint64(both.width()) * both.height();
        }
        return area;
    };
    QPoint best(x, top);
    qint64 least = coveredArea(QRect(best, size));
    for (int y = top + 1; y + size.height() <= host.height(); ++y) {
        const qint64 area = coveredArea(QRect(QPoint(x, y), size));
        if (area < least) {
            least = area;
            best.setY(y);
        }
    }
    return best;
}

QList<QRect> ToastStack::controlsOf(const QWidget *host, const QWidget *except)
{
    QList<QRect> out;
    if (!host)
        return out;
    for (QWidget *w : host->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                             || qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w)
                             || qobject_cast<QAbstractSlider *>(w) || qobject_cast<QTextEdit *>(w)
                             || qobject_cast<QPlainTextEdit *>(w) || keptClear(w);
        if (!control || !w->isVisibleTo(host) || (except && (w == except || except->isAncestorOf(w))))
            continue;
        // A scroll bar is a slider of no interest here; so is a control
        // scrolled out of its view or lying under another window's content.
        if (qobject_cast<QScrollBar *>(w) || w->window() != host->window())
            continue;
        QRect r(w->mapTo(host, QPoint(0, 0)), w->size());
        // Of a list, its rows in sight: its empty part below them is free.
        // Its viewport, not the list itself, is what shows.
        const QWidget *shown = w;
        if (const auto *view = qobject_cast<const QAbstractItemView *>(w); view && keptClear(w)) {
            r = rowsInSight(view).translated(r.topLeft());
            shown = view->viewport();
        }
        if (r.intersects(host->rect()) && !shown->visibleRegion().isEmpty())
            out.append(r);
    }
    return out;
}

namespace {
constexpr char keepClearProperty[] = "raveskKeepClear";
}

QRect ToastStack::rowsInSight(const QAbstractItemView *view)
{
    const QWidget *port = view->viewport();
    // The first and the last row in sight, looked for a few pixels at a
    // time from the viewport's top and from its bottom (a tree's groups, a
    // list shorter than its viewport).
    constexpr int step = 4;
    const int x = port->width() / 2;
    int top = -1;
    for (int y = 0; y < port->height() && top < 0; y += step)
        if (const QModelIndex i = view->indexAt(QPoint(x, y)); i.isValid())
            top = view->visualRect(i).top();
    if (top < 0)
        return {};
    int bottom = top;
    for (int y = port->height() - 1; y >= top; y -= step)
        if (const QModelIndex i = view->indexAt(QPoint(x, y)); i.isValid()) {
            bottom = view->visualRect(i).bottom();
            break;
        }
    const QRect inPort = QRect(0, top, port->width(), bottom - top + 1).intersected(port->rect());
    return inPort.isEmpty() ? QRect() : inPort.translated(port->mapTo(view, QPoint(0, 0)));
}

void ToastStack::keepClear(QWidget *widget)
{
    widget->setProperty(keepClearProperty, true);
}

bool ToastStack::keptClear(const QWidget *widget)
{
    return widget->property(keepClearProperty).toBool();
}

QColor ToastStack::levelColor(LogEntry::Level level)
{
    switch (level) {
    case LogEntry::Level::ok:
        return VN::lime;
    case LogEntry::Level::error:
        return VN::coral;
    case LogEntry::Level::info:
    case LogEntry::Level::warn:
        break;
    }
    return VN::amber;
}

bool ToastStack::shownWhole(LogEntry::Level level)
{
    // A verdict says how many copies it counts ("(3 copies vérifiées)") in
    // its last words too: only a plain notice may be cut short.
    return level != LogEntry::Level::info;
}

QString ToastStack::shownDetail(const QString &detail, const QFont &font, int width)
{
    // Lay the text out as the label will; past the third line, the third
    // one takes the rest and is cut short.
    QString text = detail;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << line;
    }
    layout.endLayout();
    if (lines.size() <= 3)
        return detail;
    QStringList shown;
    for (int i = 0; i < 2; ++i)
        shown << text.mid(lines[i].textStart(), lines[i].textLength()).trimmed();
    const QString last = text.mid(lines[2].textStart()).replace(QChar::LineSeparator, QLatin1Char(' '));
    shown << QFontMetrics(font).elidedText(last.simplified(), Qt::ElideRight, width);
    return shown.join(QLatin1Char('\n'));
}

QList<QWidget *> ToastStack::cards() const
{
    QList<QWidget *> out;
    for (int i = 0; i < m_column->count(); ++i)
        if (QWidget *w = m_column->itemAt(i)->widget())
            out << w;
    return out;
}

// A toast often comes at the end of a long piece of the main thread's work
// (a copy of 20,000 files applying its verdict): its card is made, polished
// and placed over the window's controls in a turn of the event loop of its
// own, so that the window is never held for the sum of both. The toasts of
// one turn get their cards together.
void ToastStack::refreshSoon()
{
    if (m_refreshPosted)
        return;
    m_refreshPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshPosted = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void ToastStack::refresh()
{
    const QList<Toast> toasts = m_center ? m_center->toasts() : QList<Toast>();
    QHash<QUuid, QWidget *> kept;
    for (const Toast &t : toasts) {
        QWidget *card = m_cards.take(t.id);
        if (!card) {
            card = new ToastCard(t, m_center, this);
            arrive(card);
        }
        kept.insert(t.id, card);
    }
    qDeleteAll(m_cards); // toasts gone
    m_cards = kept;
    // Lay them out in the centre's order.
    for (const Toast &t : toasts) {
        QWidget *card = m_cards.value(t.id);
        m_column->removeWidget(card);
        m_column->addWidget(card, 0, Qt::AlignRight);
    }
    setVisible(!toasts.isEmpty());
    if (toasts.isEmpty())
        m_recheck.stop();
    else
        m_recheck.start();
    adjustSize();
    place();
}

// A new card opens downwards from nothing to its height in 0.4 s, easing
// out as a well-damped spring settles, the cards below moving with it.
void ToastStack::arrive(QWidget *card)
{
    const int height = card->sizeHint().height();
    auto *grow = new QPropertyAnimation(card, "maximumHeight", card);
    grow->setDuration(arrivalMs);
    grow->setStartValue(0);
    grow->setEndValue(height);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    connect(grow, &QPropertyAnimation::valueChanged, this, [this] {
        adjustSize();
        place();
    });
    // Once open, the card takes whatever height its content needs.
    connect(grow, &QPropertyAnimation::finished, card, [card] { card->setMaximumHeight(QWIDGETSIZE_MAX); });
    card->setMaximumHeight(0);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastStack::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    const int margin = compact ? compactPadding : padding;
    m_column->setContentsMargins(margin, margin, margin, margin);
    for (QWidget *card : cards())
        static_cast<ToastCard *>(card)->setCompact(compact);
    m_column->activate();
    adjustSize();
}

void ToastStack::showNewest(int count)
{
    const QList<QWidget *> all = cards();
    const qsizetype hidden = count < 0 ? 0 : std::max<qsizetype>(0, all.size() - count);
    bool changed = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const bool show = i >= hidden;
        if (all.at(i)->isVisibleTo(this) != show) {
            all.at(i)->setVisible(show);
            changed = true;
        }
    }
    if (changed) {
        m_column->activate();
        adjustSize();
    }
}

bool ToastStack::placeFree()
{
    if (m_over && m_over->isVisible()) {
        // A sheet takes the keyboard and the mouse from the window under it:
        // there, only the sheet is kept clear. Where the window has no room
        // beside or below the sheet, the stack lies over the sheet, clear of
        // its controls.
        const QRect frame = m_over->frameGeometry();
        const QRect sheet(m_host->mapFromGlobal(frame.topLeft()), frame.size());
        if (const std::optional<QPoint> free = freePlacement(m_host->size(), size(), m_top, m_right, {sheet})) {
            lieOn(m_host);
            move(*free);
            return true;
        }
        if (const std::optional<QPoint> free =
                freePlacement(m_over->size(), size(), m_top, m_right, controlsOf(m_over, this))) {
            lieOn(m_over);
            move(*free);
            return true;
        }
        return false;
    }
    if (const std::optional<QPoint> free =
            freePlacement(m_host->size(), size(), m_top, m_right, controlsOf(m_host, this))) {
        lieOn(m_host);
        move(*free);
        return true;
    }
    return false;
}

void ToastStack::place()
{
    if (!m_host)
        return;
    // The whole cards where they find a place free of controls; else each on
    // one line, which a bar's empty middle or a gap between rows can hold.
    bool placed = false;
    for (const bool compact : {false, true}) {
        setCompact(compact);
        showNewest(-1);
        if ((placed = placeFree()))
            break;
    }
    // Still no room: the newest cards only, as many as fit; the others come
    // back when there is room again (or end with their time).
    for (int shown = int(cards().size()) - 1; !placed && shown >= 1; --shown) {
        showNewest(shown);
        placed = placeFree();
    }
    if (!placed) {
        // Nowhere free even so (a window far smaller than its least size):
        // where the stack covers the least of them.
        QWidget *on = m_over && m_over->isVisible() ? m_over.data() : m_host.data();
        lieOn(on);
        move(placement(on->size(), size(), m_top, m_right, controlsOf(on, this)));
    }
    raise();
}

bool ToastStack::eventFilter(QObject *watched, QEvent *event)
{
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move
                       || event->type() == QEvent::Show;
    if (moved && (watched == m_host.data() || watched == m_over.data()))
        place();
    return QWidget::eventFilter(watched, event);
}

} // namespace ravesk
