/*
 * Shows a waveform or parade, a vectorscope and a histogram of the frame the player holds. A timer
 * calls tick, which hands the frame to the scope model; the model's signals then repaint the
 * canvas concerned, whose paint function reads the model's latest result. Showing and hiding the
 * panel starts and stops the timer, and resizing shares the height out among the scopes. A change
 * of clip or a player error clears the model.
 */
#include "screens/grading/ScopesPanel.h"

#include "ui/Fonts.h"
#include "ui/SegmentTabs.h"
#include "ui/VN.h"
#include "media/PlayerModel.h"
#include "media/ScopeModel.h"
#include "platform/Preferences.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ravesk {

namespace {

// The preference that holds the chosen tab; renaming it would lose the users' stored choice.
const QString topKey = QStringLiteral("scopeTop");

// A widget that paints through a function.
class Canvas : public QWidget
{
public:
    using Paint = std::function<void(QPainter &, const QRectF &)>;
    // The paint functions below capture the panel. That holds because each canvas is a child of
    // the panel and is destroyed with it.
    Canvas(Paint paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_paint(p, QRectF(rect()));
    }

private:
    Paint m_paint;
};

void drawStretched(QPainter &p, const QRectF &box, const QImage &picture)
{
    if (picture.isNull())
        return;
    // Saved and restored so that the smoothing hint does not reach what the caller draws next.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(box, picture);
    p.restore();
}

} // namespace

const QList<ScopesPanel::Target> &ScopesPanel::targets()
{
    // The primaries and their complements at 75 %. labelPoint turns these values into positions,
    // so the labels follow when an entry changes.
    static const QList<Target> table = {{QStringLiteral("R"), 0.75, 0, 0},     {QStringLiteral("V"), 0, 0.75, 0},
                                        {QStringLiteral("B"), 0, 0, 0.75},     {QStringLiteral("Cy"), 0, 0.75, 0.75},
                                        {QStringLiteral("Mg"), 0.75, 0, 0.75}, {QStringLiteral("J"), 0.75, 0.75, 0}};
    return table;
}

QPointF ScopesPanel::labelPoint(const Target &target)
{
    // BT.709 luma, then the two colour differences, doubled so that full scale is ±1. Red at 0.75
    // has a luma of 0.159, hence u = -0.17 and v = 0.75: left of the centre and well above it.
    const double luma = 0.2126 * target.red + 0.7152 * target.green + 0.0722 * target.blue;
    const double u = 2 * (target.blue - luma) / 1.8556;
    const double v = 2 * (target.red - luma) / 1.5748;
    const double centre = vectorscopeSide / 2.0;
    // v is subtracted because y grows downwards on screen. The point is in the units of the
    // full-side square, before the canvas is scaled.
    return {centre + labelRadius * u, centre - labelRadius * v};
}

// m_clip starts as the clip already in the player, so a clipChanged signal for that same clip does
// not clear the traces.
ScopesPanel::ScopesPanel(PlayerModel &player, Preferences &preferences, QWidget *parent)
    : QWidget(parent), m_player(player), m_preferences(preferences), m_model(new ScopeModel(this)),
      m_clip(player.clipIDValue())
{
    setObjectName(QStringLiteral("scopes"));
    setAccessibleName(QStringLiteral("Scopes"));
    setFixedWidth(panelWidth);
    // The scopes take the height the pane gives (resizeEvent), never more.
    setMinimumHeight(1);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::panel);
    setPalette(pal);

    const QVariant stored = m_preferences.value(topKey);
    // Wave is the default when nothing is stored. The painting treats any value other than wave as
    // the parade.
    m_top = stored.isValid() ? stored.toString() : QStringLiteral("wave");

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(8);

    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    m_tabs = new SegmentTabs({{QStringLiteral("wave"), QStringLiteral("Forme d'onde")},
                              {QStringLiteral("parade"), QStringLiteral("Parade")}},
                             m_top, m_header);
    connect(m_tabs, &SegmentTabs::selectionChanged, this, [this] {
        // m_top changes before the repaint is asked for, since the paint function reads it to
        // choose the picture.
        m_top = m_tabs->selection().toString();
        m_preferences.setValue(topKey, m_top);
        m_graticule->update();
    });
    header->addWidget(m_tabs);
    header->addStretch(1);

    m_graticule = new Canvas(
        [this](QPainter &p, const QRectF &area) {
            p.fillRect(area, VN::well);
            drawStretched(p, area,
                          m_top == QLatin1String("wave") ? m_model->waveform() : m_model->parade());
            static const QList<double> lines = {0, 0.25, 0.5, 0.75, 1};
            static const QStringList labels = {QStringLiteral("100"), QStringLiteral("75"), QStringLiteral("50"),
                                               QStringLiteral("25"), QStringLiteral("0")};
            const double H = area.height();
            p.setFont(Fonts::mono(7));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                // Line positions run from the top while the labels run from 100 down: in a height
                // of 140, the line at 0.25 lies at y = 35 and reads 75.
                const double y = H * lines[i];
                p.fillRect(QRectF(0, y, area.width(), 1), VN::stroke);
                // The last label is lifted above its line, as below it the text would fall outside
                // the canvas.
                const double labelY = i == lines.size() - 1 ? y - 9 : y;
                p.setPen(VN::text3);
                p.drawText(QRectF(2, labelY, 40, 10), Qt::AlignLeft | Qt::AlignTop, labels[i]);
            }
        },
        this);
    m_graticule->setObjectName(QStringLiteral("graticule"));
    m_graticule->setFixedHeight(140);

    m_vectorscope = new Canvas(
        [this](QPainter &p, const QRectF &area) {
            const double S = vectorscopeSide;
            p.setRenderHint(QPainter::Antialiasing, true);
            // Drawn on the square of its full side, scaled to the side it has.
            p.scale(area.width() / S, area.height() / S);
            const QRectF square(0, 0, S, S);
            p.setPen(QPen(VN::strokeStrong, 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(square.adjusted(0.5, 0.5, -0.5, -0.5));
            p.setPen(QPen(VN::stroke, 1));
            p.drawEllipse(QRectF(S / 4, S / 4, S / 2, S / 2));
            p.setPen(QPen(VN::stroke, 0.5));
            p.drawLine(QPointF(S / 2, 0), QPointF(S / 2, S));
            p.drawLine(QPointF(0, S / 2), QPointF(S, S / 2));
            QPen reference(VN::withAlpha(VN::amber, 0.5), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // Dash lengths count in pen widths: 3 on and 3 off with this pen of width 1.
            reference.setDashPattern({3, 3});
            p.setPen(reference);
            const double angle = 147.0 * M_PI / 180.0;
            // The line runs at 147° anticlockwise from the right; subtracting the sine points it
            // upwards. It ends near (16.3, 36.9), in the units of the unscaled square.
            p.drawLine(QPointF(75, 75), QPointF(75 + 70 * std::cos(angle), 75 - 70 * std::sin(angle)));
            if (!m_model->vectorscope().isNull()) {
                // The trace is a square picture, so a circular clip hides its corners. The restore
                // lifts the clip before the labels are drawn.
                p.save();
                QPainterPath circle;
                circle.addEllipse(square);
                p.setClipPath(circle);
                drawStretched(p, square, m_model->vectorscope());
                p.restore();
            }
            // Each label is centred on its target, on the centre's side of
            // the trace of its 75 % bar: the traces of bars at 75 % and at
            // 100 % lie beyond it on the same line, neither under a label.
            p.setFont(Fonts::text(7, QFont::Bold));
            p.setPen(VN::text3);
            for (const Target &t : targets()) {
                const QPointF at = labelPoint(t);
                p.drawText(QRectF(at.x() - 10, at.y() - 6, 20, 12), Qt::AlignCenter, t.label);
            }
            Q_UNUSED(area);
        },
        this);
    m_vectorscope->setObjectName(QStringLiteral("vectorscope"));
    m_vectorscope->setFixedSize(vectorscopeSide, vectorscopeSide);

    // One peak serves all the channels, so their heights can be compared: with a peak of 0.2, a
    // bin of 0.05 reaches a quarter of the height.
    m_histogram = new Canvas(
        [this](QPainter &p, const QRectF &area) {
            p.fillRect(area, VN::well);
            const QList<QList<double>> &bins = m_model->histogram();
            bool any = false;
            double peak = 0;
            for (const QList<double> &channel : bins)
                for (double v : channel) {
                    any = true;
                    peak = std::max(peak, v);
                }
            if (!any)
                peak = 1;
            // Bins that are all zero would give a peak of 0 and a division by zero; with this
            // floor they draw flat along the bottom.
            peak = std::max(peak, 0.0001);
            const double W = area.width();
            const double H = area.height();
            const std::array<QColor, 3> colours = {VN::coral, VN::lime, VN::sky};
            p.setRenderHint(QPainter::Antialiasing, true);
            // The limit of 3 matches the colours; a further channel would index past the array.
            for (qsizetype c = 0; c < std::min<qsizetype>(bins.size(), 3); ++c) {
                const QList<double> &channel = bins[c];
                const qsizetype n = channel.size();
                if (n == 0)
                    continue;
                // The outline starts at the bottom left, passes through the bins and comes down at
                // the bottom right, so closing it runs along the base. Five bins in 200 pixels
                // stand at 0, 50, 100, 150 and 200; a single bin is put at 0, as n - 1 would be a
                // zero divisor.
                QPainterPath path(QPointF(0, H));
                for (qsizetype k = 0; k < n; ++k)
                    path.lineTo(n > 1 ? W * double(k) / double(n - 1) : 0, H - H * channel[k] / peak);
                path.lineTo(W, H);
                path.closeSubpath();
                p.fillPath(path, VN::withAlpha(colours[size_t(c)], 0.35));
            }
        },
        this);
    m_histogram->setObjectName(QStringLiteral("histogram"));
    m_histogram->setFixedHeight(56);

    // This stretch and the one at the end share the spare height, which keeps the scopes centred
    // vertically.
    box->addStretch(1);
    box->addWidget(m_header);
    box->addWidget(m_graticule);
    box->addWidget(m_vectorscope, 0, Qt::AlignHCenter);
    box->addWidget(m_histogram);
    box->addStretch(1);

    connect(m_model, &ScopeModel::waveformChanged, m_graticule, qOverload<>(&QWidget::update));
    connect(m_model, &ScopeModel::paradeChanged, m_graticule, qOverload<>(&QWidget::update));
    connect(m_model, &ScopeModel::vectorscopeChanged, m_vectorscope, qOverload<>(&QWidget::update));
    connect(m_model, &ScopeModel::histogramChanged, m_histogram, qOverload<>(&QWidget::update));

    // The timer runs only while the panel shows (see showEvent): each page's
    // player pane has its panel, and the hidden ones do no work.
    m_timer.setInterval(refreshMs);
    connect(&m_timer, &QTimer::timeout, this, &ScopesPanel::tick);
    // Another clip drops the traces of the one before: its first frame is
    // analysed though it stands at the same position (the key of a paused
    // player).
    connect(&m_player, &PlayerModel::clipChanged, this, [this] {
        if (m_player.clipIDValue() == m_clip)
            return;
        m_clip = m_player.clipIDValue();
        m_model->clear();
    });
    // A clip that cannot be shown leaves no traces behind at once.
    connect(&m_player, &PlayerModel::errorChanged, this, [this] {
        // A hidden panel can skip this, as showEvent calls tick when it comes back.
        if (isVisible())
            tick();
    });
}

ScopesPanel::~ScopesPanel() = default;

// When the room is short, the three scopes shrink by the same factor: at 0.5 the graticule gets 70
// and the histogram 28. Rounding down keeps their sum within the room, and a negative room gives
// zero heights.
ScopesPanel::Heights ScopesPanel::heights(int height, int header)
{
    constexpr int graticule = 140, histogram = 56;
    // Margins and the three spaces between the header and the scopes.
    const int room = height - 2 * 8 - 3 * 8 - header;
    const int whole = graticule + vectorscopeSide + histogram;
    if (room >= whole)
        return {graticule, vectorscopeSide, histogram};
    const double f = std::max(0.0, double(room) / whole);
    return {int(std::floor(graticule * f)), int(std::floor(vectorscopeSide * f)), int(std::floor(histogram * f))};
}

void ScopesPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const Heights h = heights(height(), m_header->sizeHint().height());
    m_graticule->setFixedHeight(h.graticule);
    // Both sides take the same value, so the scope stays square and its circles round.
    m_vectorscope->setFixedSize(h.vectorscope, h.vectorscope);
    m_histogram->setFixedHeight(h.histogram);
}

void ScopesPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
    tick(); // what changed while hidden shows at once
}

void ScopesPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void ScopesPanel::tick()
{
    // The error is tested first, so a frame the player may still hold is not analysed.
    if (!m_player.errorMessage().isEmpty()) {
        m_model->clear();
        return;
    }
    const QImage frame = m_player.currentFrame();
    // While playing, the clock gives a new key on each tick. When paused the key is the position,
    // which stays the same from tick to tick until a step or a seek moves it.
    const double key = m_player.rate() != 0 ? double(QDateTime::currentMSecsSinceEpoch()) / 1000.0
                                            : m_player.seconds();
    // A null image is passed as no frame at all, so the model never receives an empty picture from
    // here.
    m_model->update(frame.isNull() ? std::nullopt : std::optional<QImage>(frame), key);
}

} // namespace ravesk
