#include "screens/grading/PlayerClipStrip.h"

#include "ui/Fonts.h"
#include "ui/VN.h"
#include "media/ClipActions.h"
#include "media/PlayerModel.h"
#include "screens/grading/ClipStripView.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace ravesk {

namespace {

const QFont &chipFont(bool current)
{
    static const QFont regular = Fonts::mono(10, QFont::Normal);
    static const QFont bold = Fonts::mono(10, QFont::Bold);
    return current ? bold : regular;
}

// The advance of a name in a font, as QFontMetrics::horizontalAdvance()
// gives it. Shaping a name costs tens of microseconds and a view may hold a
// whole feature, so a name written in Latin letters, digits and signs (what
// camera and editorial file names are made of) is summed from the advances
// of its characters, each measured once: the chips' font is monospaced,
// without kerning, and its ligatures keep the advance of the letters they
// join. Any other name is shaped. Main thread only.
class NameAdvance
{
public:
    explicit NameAdvance(const QFont &font) : m_metrics(font), m_shaped(font) { m_advance.fill(-1); }

    int operator()(const QString &name)
    {
        qreal sum = 0;
        for (const QChar c : name) {
            const char16_t u = c.unicode();
            if (!summable(u))
                return m_shaped.horizontalAdvance(name);
            qreal &advance = m_advance[u];
            if (advance < 0)
                advance = m_metrics.horizontalAdvance(QString(c));
            sum += advance;
        }
        // The advances are whole 64ths of a pixel; the sum is rounded as
        // QFontMetrics rounds it, halves up.
        return int(std::floor(sum + 0.5));
    }

private:
    // Printable ASCII and the Latin letters of Latin-1 and Latin Extended
    // A and B, less the soft hyphen that shaping hides.
    static bool summable(char16_t u) { return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u < 0x250 && u != 0xad); }

    QFontMetricsF m_metrics;
    QFontMetrics m_shaped;
    std::array<qreal, 0x250> m_advance;
};

void paintChip(QPainter &p, const QRect &rect, const Clip &clip, bool current)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(current ? VN::select : VN::card);
    p.drawRoundedRect(QRectF(rect), 4, 4);
    p.setFont(chipFont(current));
    p.setPen(current ? VN::white : (clip.isPlayable() ? VN::text2 : VN::text3));
    p.drawText(QRectF(rect).adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, clip.fileName);
}

} // namespace

int PlayerClipStrip::chipWidth(const QString &name, bool current)
{
    static NameAdvance regular(chipFont(false));
    static NameAdvance bold(chipFont(true));
    return (current ? bold : regular)(name) + 16;
}

PlayerClipStrip::PlayerClipStrip(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent)
    : QWidget(parent), m_store(store), m_nav(nav), m_player(player)
{
    setObjectName(QStringLiteral("clipStrip"));
    setFixedHeight(30);
    ClipStripView::Look look;
    look.margins = QMargins(8, 5, 8, 5);
    look.spacing = 2;
    look.height = 20;
    look.background = VN::panel;
    look.width = [](const Clip &clip, bool current) { return chipWidth(clip.fileName, current); };
    look.paint = [](QPainter &p, const QRect &rect, const Clip &clip, qsizetype, bool current) {
        paintChip(p, rect, clip, current);
    };
    m_view = new ClipStripView(std::move(look), this);
    m_view->setAccessibleName(QStringLiteral("Bande des plans"));
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_view);
    m_view->setCurrent(m_player.clipIDValue());

    connect(m_view, &ClipStripView::clicked, this,
            [this](const QUuid &id) { ClipActions(m_store, m_nav, m_player).open(id); });
    connect(&m_player, &PlayerModel::clipChanged, this, &PlayerClipStrip::follow);
}

void PlayerClipStrip::setRows(const ClipRows &rows)
{
    m_view->setRows(rows);
}

void PlayerClipStrip::follow()
{
    m_view->setCurrent(m_player.clipIDValue());
    m_view->centre(m_view->current());
}

} // namespace ravesk
