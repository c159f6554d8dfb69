/*
 * Paints four indicators: a bar that fills, a row of five stars, a countdown ring and a graph of
 * speeds. For the bar, the ring and the graph, setters store values and ask for a repaint, and
 * paintEvent() gets its widths, angles and points from functions that work from their arguments
 * alone. The stars are child buttons: a click only calls the owner's callback, and the filled
 * stars change when setRating() is called.
 */
#include "ui/Indicators.h"

#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "model/Fmt.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ravesk {

// MeterBar

MeterBar::MeterBar(qreal value, const QColor &color, int height, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_color(color)
    , m_height(height)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
}

void MeterBar::setValue(qreal value)
{
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void MeterBar::setColor(const QColor &color)
{
    m_color = color;
    update();
}

qreal MeterBar::fillWidth(qreal value, qreal width)
{
    // The negated test also catches NaN, which then gives an empty bar as zero and negative values
    // do. Values above 1 give a full bar: over 120 px, 0.25 fills 30 and 1.4 fills 120.
    if (!(value > 0))
        return 0;
    return std::min<qreal>(value, 1) * width;
}

QSize MeterBar::sizeHint() const
{
    return {120, m_height};
}

void MeterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QRectF r(rect());
    Painting::capsule(p, r, VN::bar);
    Painting::capsule(p, QRectF(r.left(), r.top(), fillWidth(m_value, r.width()), r.height()), m_color);
}

// Stars

namespace {

// One star of the row. Its checked state means filled and is set by Stars, not by the star itself.
class Star : public QAbstractButton
{
public:
    Star(int index, QWidget *parent)
        : QAbstractButton(parent)
    {
        // A screen reader's press or toggle is a click: it rates. Marked
        // before anything tells a screen reader about the star.
        AccessibleControls::markToggle(this);
        setCheckable(true);
        setText(Stars::starName(index));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(Stars::symbolPixelSize + 1, Stars::symbolPixelSize + 3);
        DarkStyle::showFocus(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        const bool filled = isChecked();
        Icons::paint(p, QRectF(rect()), filled ? QStringLiteral("star.fill") : QStringLiteral("star"),
                     filled ? VN::amber : VN::text3, Stars::symbolPixelSize + 1);
    }
    // A checkable button would toggle itself on a click. Left empty, so the fill follows
    // setRating() alone and a rating the owner does not take up never shows.
    void nextCheckState() override {}
};

} // namespace

QString Stars::starName(int star)
{
    return star <= 1 ? QStringLiteral("1 étoile") : QString::number(star) + QStringLiteral(" étoiles");
}

Stars::Stars(int rating, std::function<void(int)> onRate, QWidget *parent)
    : QWidget(parent)
    , m_rating(rating)
    , m_onRate(std::move(onRate))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (int i = 1; i <= 5; ++i) {
        auto *star = new Star(i, this);
        row->addWidget(star, 0, Qt::AlignVCenter);
        m_stars << star;
        // m_rating is read at the click, not at the connection, so the new rating is worked out
        // from the last one set.
        connect(star, &QAbstractButton::clicked, this, [this, i] {
            if (m_onRate)
                m_onRate(ratingAfterClick(m_rating, i));
        });
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Note"));
    setRating(rating);
    // The callback was stored before any star existed. Passing it through setOnRate() now gives
    // the stars their focus policy.
    setOnRate(std::move(m_onRate));
}

void Stars::setOnRate(std::function<void(int)> onRate)
{
    m_onRate = std::move(onRate);
    // Stars that rate are Tab stops; the others only show.
    for (QAbstractButton *star : std::as_const(m_stars))
        star->setFocusPolicy(m_onRate ? Qt::TabFocus : Qt::NoFocus);
}

void Stars::setRating(int rating)
{
    m_rating = rating;
    for (int i = 0; i < m_stars.size(); ++i)
        m_stars[i]->setChecked(isFilled(i + 1, rating));
    // Only the spoken figure is limited: a rating of 7 is kept as it is but read as "5 sur 5".
    setAccessibleDescription(QString::number(std::clamp(rating, 0, 5)) + QStringLiteral(" sur 5"));
    // A loop of its own, after all five are set, so a screen reader that reacts to the first
    // notice finds the whole row up to date.
    for (QAbstractButton *star : std::as_const(m_stars))
        AccessibleControls::stateChanged(star);
}

// CountdownRing

CountdownRing::CountdownRing(QDateTime deadline, double total, bool held, QWidget *parent)
    : QWidget(parent)
    , m_deadline(std::move(deadline))
    , m_total(total)
    , m_held(held)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    setFixedSize(side, side);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    updateTimer();
}

void CountdownRing::set(const QDateTime &deadline, double total, bool held)
{
    m_deadline = deadline;
    m_total = total;
    m_held = held;
    updateTimer();
    update();
}

void CountdownRing::setHeld(bool held)
{
    set(m_deadline, m_total, held);
}

void CountdownRing::setClock(Clock clock)
{
    // Each paint calls the clock, so it must not be empty.
    m_clock = std::move(clock);
    update();
}

void CountdownRing::setScale(qreal scale)
{
    m_scale = scale > 0 ? scale : 1;
    setFixedSize(sizeHint());
    update();
}

QSize CountdownRing::sizeHint() const
{
    const int px = static_cast<int>(std::ceil(side * m_scale));
    return {px, px};
}

void CountdownRing::updateTimer()
{
    // A held ring stands still and needs no ticks. A running timer is left alone, because start()
    // would begin its interval again and frequent calls of set() could put off the tick for good.
    if (m_held)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

double CountdownRing::remaining(const QDateTime &deadline, const QDateTime &now)
{
    if (!deadline.isValid() || !now.isValid())
        return 0;
    // msecsTo() turns negative once the deadline has passed; the ring then stays at 0.
    return std::max(0.0, now.msecsTo(deadline) / 1000.0);
}

double CountdownRing::fraction(double remaining, double total, bool held)
{
    if (held)
        return 1;
    // The floor of 0.1 s keeps a total of 0 from dividing by zero. With 12 s left of 30 the result
    // is 0.4; more time left than the total shows a full ring.
    return std::clamp(remaining / std::max(total, 0.1), 0.0, 1.0);
}

QString CountdownRing::label(double remaining)
{
    // Rounded up, so 0 appears only when the time has run out: 4.2 s reads 5 and 0.1 s still reads
    // 1.
    return QString::number(static_cast<qint64>(std::ceil(std::max(0.0, remaining))));
}

int CountdownRing::spanAngle(double fraction)
{
    // Qt counts arcs in sixteenths of a degree, positive being counter-clockwise, so the minus
    // sign runs clockwise: a quarter gives -1440.
    return -static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 360 * 16));
}

void CountdownRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // All that follows is laid out in the unscaled square, so the line width and the digits grow
    // with the ring.
    p.scale(m_scale, m_scale);
    const double left = remaining(m_deadline, m_clock());
    const double f = fraction(left, m_total, m_held);
    // A pen straddles its path, so the circle is drawn in by half the line width to keep its outer
    // edge inside the widget.
    const qreal h = lineWidth / 2;
    const QRectF circle = QRectF(0, 0, side, side).adjusted(h, h, -h, -h);

    QPen track(VN::stroke, lineWidth, Qt::SolidLine, Qt::FlatCap);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    if (f > 0) {
        QPen arc(VN::amber, lineWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(arc);
        p.drawArc(circle, startAngle(), spanAngle(f));
    }
    if (m_held) {
        Icons::paint(p, QRectF(0, 0, side, side), QStringLiteral("pause.fill"), VN::amber, 36);
    } else {
        p.setFont(Fonts::mono(46, QFont::Bold));
        p.setPen(VN::amber);
        p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, label(left));
    }
}

// SpeedGraph

SpeedGraph::SpeedGraph(QList<double> samples, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_samples(std::move(samples))
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void SpeedGraph::setSamples(QList<double> samples, double atLeast)
{
    m_samples = std::move(samples);
    m_atLeast = std::isfinite(atLeast) ? atLeast : 0;
    update();
}

void SpeedGraph::setColor(const QColor &color)
{
    m_color = color;
    update();
}

double SpeedGraph::top(const QList<double> &samples, double atLeast)
{
    // Starting at 1 or more lets points() divide by the result even when there are no samples or
    // all are 0. A NaN sample fails the comparison and is passed over.
    double t = std::isfinite(atLeast) ? std::max(1.0, atLeast) : 1.0;
    for (double s : samples)
        if (s > t)
            t = s;
    return t;
}

QList<QPointF> SpeedGraph::points(const QList<double> &samples, qreal w, qreal h, double atLeast)
{
    QList<QPointF> pts;
    const qsizetype n = samples.size();
    // A single sample spans no width, and the step below would divide by n - 1 = 0.
    if (n < 2)
        return pts;
    const double t = top(samples, atLeast);
    const qreal step = w / (n - 1);
    pts.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        const double s = std::isfinite(samples[k]) ? samples[k] : 0;
        // y grows downwards, and 4 px stay free above the peak for the line's thickness: with h =
        // 104 and a top of 50, samples of 50, 25 and 0 lie at 4, 54 and 104.
        pts << QPointF(step * k, h - (h - 4) * s / t);
    }
    return pts;
}

QString SpeedGraph::caption(const QList<double> &samples, double atLeast)
{
    // No measured speed, no figure: the scale's floor of one byte a second
    // is no speed anyone saw.
    const auto seen = [](double s) { return std::isfinite(s) && s >= 1; };
    const bool measured = seen(atLeast) || std::any_of(samples.cbegin(), samples.cend(), seen);
    return measured ? QStringLiteral("max ") + Fmt::speed(top(samples, atLeast)) : QString();
}

void SpeedGraph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const qreal w = width();
    const qreal h = height();

    QPen grid(VN::stroke, 1);
    grid.setDashPattern({2.0, 4.0});
    p.setPen(grid);
    for (qreal y : {h / 4, h / 2, 3 * h / 4})
        p.drawLine(QPointF(0, y), QPointF(w, y));

    const QList<QPointF> pts = points(m_samples, w, h, m_atLeast);
    if (!pts.isEmpty()) {
        QPainterPath line(pts.first());
        for (qsizetype i = 1; i < pts.size(); ++i)
            line.lineTo(pts[i]);
        // The fill is closed along the bottom on a copy, so the stroke drawn after it follows the
        // samples only and not the sides or the base.
        QPainterPath area = line;
        area.lineTo(pts.last().x(), h);
        area.lineTo(0, h);
        area.closeSubpath();
        QLinearGradient fade(0, 0, 0, h);
        fade.setColorAt(0, VN::withAlpha(m_color, 0.35));
        fade.setColorAt(1, VN::withAlpha(m_color, 0.02));
        p.fillPath(area, fade);
        p.setPen(QPen(m_color, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
    }

    p.setFont(Fonts::mono(10));
    p.setPen(VN::text3);
    p.drawText(QRectF(rect()).adjusted(4, 4, -4, -4), Qt::AlignTop | Qt::AlignRight, caption(m_samples, m_atLeast));
}

} // namespace ravesk
