#pragma once

#include "ui/VN.h"

#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <functional>

class QAbstractButton;

namespace ravesk {

// A horizontal gauge: a VN::bar capsule track across the whole width and a
// capsule of `color` from the leading edge over value × width (value limited
// to 0…1). `height` pixels high. No label, no animation.
class MeterBar : public QWidget
{
    Q_OBJECT

public:
    MeterBar(qreal value = 0, const QColor &color = VN::lime, int height = 6, QWidget *parent = nullptr);

    void setValue(qreal value);
    void setColor(const QColor &color);
    qreal value() const { return m_value; }

    // The filled width: value limited to 0…1 (not a number counts as 0),
    // times the width.
    static qreal fillWidth(qreal value, qreal width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_value;
    QColor m_color;
    int m_height;
};

// Five stars (9 px symbols, 2 px apart): star i filled in VN::amber when
// i ≤ rating, outlined in VN::text3 otherwise. With an onRate action, a
// click on star i reports the new rating (0 when i is the current rating,
// so clicking it clears it); the caller stores it and calls setRating().
// Without one the stars only show the rating. Each star is a checkable
// button child named "1 étoile" … "5 étoiles", checked when filled, whose
// accessible actions click it; stars that rate are Tab stops.
class Stars : public QWidget
{
    Q_OBJECT

public:
    explicit Stars(int rating = 0, std::function<void(int)> onRate = {}, QWidget *parent = nullptr);

    void setRating(int rating);
    int rating() const { return m_rating; }
    void setOnRate(std::function<void(int)> onRate);

    // The rating a click on star `star` (1…5) asks for.
    static int ratingAfterClick(int current, int star) { return star == current ? 0 : star; }
    static bool isFilled(int star, int rating) { return star <= rating; }
    static QString starName(int star);

    QList<QAbstractButton *> stars() const { return m_stars; }

    static constexpr int symbolPixelSize = 9;
    static constexpr int spacing = 2;

private:
    int m_rating;
    std::function<void(int)> m_onRate;
    QList<QAbstractButton *> m_stars;
};

// The countdown of an armed card: a 108 × 108 ring (VN::stroke track, 8 px,
// flat ends) with a VN::amber arc (8 px, round ends) from twelve o'clock
// clockwise over the fraction of time left, and in the middle the seconds
// left rounded up (monospaced 46 px bold, VN::amber), or a pause symbol
// while held (then the ring is full). Redraws at most every 50 ms and not
// at all while held. The clock can be replaced for tests.
class CountdownRing : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    CountdownRing(QDateTime deadline = {}, double total = 10, bool held = false, QWidget *parent = nullptr);

    void set(const QDateTime &deadline, double total, bool held);
    void setHeld(bool held);
    void setClock(Clock clock);
    // Draws the whole ring `scale` times its size; the widget's size follows.
    void setScale(qreal scale);

    bool held() const { return m_held; }
    qreal scale() const { return m_scale; }
    bool ticking() const { return m_timer.isActive(); }

    // The rules.
    static double remaining(const QDateTime &deadline, const QDateTime &now); // seconds, ≥ 0
    static double fraction(double remaining, double total, bool held);         // 0…1
    static QString label(double remaining);                                    // "5", "3", "0"
    // The arc as QPainter angles (1/16 degree): starts at 90° (twelve
    // o'clock), runs clockwise (negative span).
    static int startAngle() { return 90 * 16; }
    static int spanAngle(double fraction);

    static constexpr int side = 108;
    static constexpr qreal lineWidth = 8;
    static constexpr int intervalMs = 50;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTimer();

    QDateTime m_deadline;
    double m_total;
    bool m_held;
    Clock m_clock;
    qreal m_scale = 1;
    QTimer m_timer;
};

// A transfer speed chart: dashed VN::stroke grid lines at a quarter, half
// and three quarters of the height; the samples (bytes per second, oldest
// first) as a line of `color` over an area fading from 35 % to 2 % of
// `color`, scaled so the largest sample (at least 1) sits 4 px below the
// top; and "max " + the speed of that top in the top-trailing corner, when
// a speed was measured (no caption for no samples). A copy that has ended
// gives its measured speed as `atLeast`: its samples, taken now and then
// while it ran, may all lie below the average it made from start to end,
// and no peak is slower than the average, so the top is never below it.
class SpeedGraph : public QWidget
{
    Q_OBJECT

public:
    explicit SpeedGraph(QList<double> samples = {}, const QColor &color = VN::sky, QWidget *parent = nullptr);

    void setSamples(QList<double> samples, double atLeast = 0);
    void setColor(const QColor &color);

    // The rules.
    static double top(const QList<double> &samples, double atLeast = 0);
    // The points of the line on a w × h surface (y down); empty with fewer
    // than two samples.
    static QList<QPointF> points(const QList<double> &samples, qreal w, qreal h, double atLeast = 0);
    static QString caption(const QList<double> &samples, double atLeast = 0);

    QSize sizeHint() const override { return {240, 80}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<double> m_samples;
    double m_atLeast = 0;
    QColor m_color;
};

} // namespace ravesk
