/*
 * Holds the arithmetic, the wording and the row lookups of the player pane as free functions that
 * keep no state. One group fits rectangles and converts between widget pixels and fractions of the
 * picture rectangle P, for painting and for the mouse alike. pictureContent() decides what the
 * pane shows, and pictureText() takes its words from that same decision, so the two cannot
 * disagree. The lookups search the view's rows through indexOf(), and a clip outside the view
 * gives no neighbour and no range.
 */
#include "screens/grading/PlayerRules.h"

#include "media/RED.h"
#include "model/Clip.h"

#include <QFileInfo>

#include <algorithm>

namespace ravesk::PlayerRules {

// Scales by the tighter side and centres: 1920 by 1080 in an area of 1000 by 1000 gives 1000 by
// 562.5, starting at y 218.75. Each missing dimension has its own default; a zero or negative one
// gives the whole area.
QRectF pictureRect(const QSizeF &area, std::optional<int> width, std::optional<int> height)
{
    const double w = width.value_or(1920);
    const double h = height.value_or(1080);
    const double W = area.width();
    const double H = area.height();
    if (w > 0 && h > 0 && W > 0 && H > 0) {
        const double s = std::min(H / h, W / w);
        return {(W - w * s) / 2, (H - h * s) / 2, w * s, h * s};
    }
    return {0, 0, W, H};
}

// The same fit for a box that need not start at the origin, hence the centring on the box's
// centre. Small frames are enlarged too; an empty frame or box gives the box back unchanged.
QRectF fitted(const QSizeF &frame, const QRectF &box)
{
    if (frame.width() <= 0 || frame.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return box;
    const double s = std::min(box.width() / frame.width(), box.height() / frame.height());
    const QSizeF size(frame.width() * s, frame.height() * s);
    return {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
            size.height()};
}

std::optional<double> aspect(FrameLine line)
{
    // Without a default case, a compiler can warn of an enumerator that was added but not handled;
    // the return after the switch serves values outside the enumeration.
    switch (line) {
    case FrameLine::none:
        return std::nullopt;
    case FrameLine::r239:
        return 2.39;
    case FrameLine::r185:
        return 1.85;
    case FrameLine::r169:
        return 16.0 / 9.0;
    case FrameLine::r43:
        return 4.0 / 3.0;
    case FrameLine::r11:
        return 1.0;
    }
    return std::nullopt;
}

QString label(FrameLine line)
{
    switch (line) {
    case FrameLine::none:
        return QStringLiteral("Aucune");
    case FrameLine::r239:
        return QStringLiteral("2.39:1");
    case FrameLine::r185:
        return QStringLiteral("1.85:1");
    case FrameLine::r169:
        return QStringLiteral("16:9");
    case FrameLine::r43:
        return QStringLiteral("4:3");
    case FrameLine::r11:
        return QStringLiteral("1:1");
    }
    return {};
}

// The largest rectangle of ratio A inside P. In a P of 1600 by 900, 2.39 is wider than 1.78, so it
// keeps the width and is about 669 high; 1.0 keeps the height and is 900 wide, starting 350 in.
// The height test avoids a division by zero.
QRectF frameLineRect(const QRectF &P, double A)
{
    if (P.height() > 0 && A > P.width() / P.height())
        return {P.left(), P.center().y() - (P.width() / A) / 2, P.width(), P.width() / A};
    return {P.center().x() - A * P.height() / 2, P.top(), A * P.height(), P.height()};
}

QRectF safeRect(const QRectF &r)
{
    // Takes 5% off each side, leaving 90% of both dimensions: 1600 by 900 becomes 1440 by 810.
    return r.adjusted(r.width() * 0.05, r.height() * 0.05, -r.width() * 0.05, -r.height() * 0.05);
}

std::array<QRectF, 4> matteRects(const QRectF &P, const QRectF &r)
{
    // Above, below, left and right of r, in that order. The clamps turn a band into an empty one
    // where r touches or passes the edge of P, so callers may get bands without area.
    return {QRectF(P.left(), P.top(), P.width(), std::max(r.top() - P.top(), 0.0)),
            QRectF(P.left(), r.bottom(), P.width(), std::max(P.bottom() - r.bottom(), 0.0)),
            QRectF(P.left(), P.top(), std::max(r.left() - P.left(), 0.0), P.height()),
            QRectF(r.right(), P.top(), std::max(P.right() - r.right(), 0.0), P.height())};
}

// The inverse of wipeX() inside P, held to 0..1 outside it: with P starting at 100 and 800 wide, x
// 300 gives 0.25 and x 50 gives 0. The floor of 1 avoids dividing by an empty width.
double wipePosition(double x, const QRectF &P)
{
    return std::min(std::max((x - P.left()) / std::max(P.width(), 1.0), 0.0), 1.0);
}

double wipeX(double position, const QRectF &P)
{
    return P.left() + P.width() * position;
}

QString afterLabel(const std::optional<QString> &lookName)
{
    return QStringLiteral("APRÈS · ") + lookName.value_or(QStringLiteral("look"));
}

QString chipText(const QString &text, const QFontMetricsF &metrics, double room)
{
    // A text that fits is returned whole, however short; the length test below applies to cut
    // texts and counts the "…", so "abc…" passes and "ab…" gives an empty string. Callers take
    // empty as no room.
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    const QString shown = metrics.elidedText(text, Qt::ElideRight, std::max(0.0, room));
    // Fewer than three letters before the "…" tell nothing.
    return shown.size() < 4 ? QString() : shown;
}

std::optional<QPointF> pickPoint(const QPointF &p, const QRectF &P)
{
    // The edges of P count as inside, so both 0 and 1 can come out. With P at 100, 50 and 800 by
    // 450 in size, a click at 300, 275 gives 0.25, 0.5.
    if (!P.contains(p) || P.width() <= 0 || P.height() <= 0)
        return std::nullopt;
    return QPointF((p.x() - P.left()) / P.width(), (p.y() - P.top()) / P.height());
}

// The order of the tests matters. A clip on the RAW path counts as a picture whatever its record
// or the error says, and a clip that cannot be played gets the format notice before any error text
// is considered.
PictureContent pictureContent(bool hasClip, bool isRaw, const std::optional<Clip> &clip, const QString &error)
{
    if (!hasClip)
        return PictureContent::empty;
    if (isRaw)
        return PictureContent::picture;
    if (clip && !clip->isPlayable())
        return PictureContent::empty;
    return error.isEmpty() ? PictureContent::picture : PictureContent::failure;
}

QString pictureText(bool hasClip, bool isRaw, const std::optional<Clip> &clip, const QString &error)
{
    switch (pictureContent(hasClip, isRaw, clip, error)) {
    case PictureContent::picture: return {};
    case PictureContent::empty: return emptyMessage(clip);
    case PictureContent::failure: return error;
    }
    return {};
}

QString failureSymbol()
{
    return QStringLiteral("exclamationmark.triangle.fill");
}

QString emptyMessage(const std::optional<Clip> &clip)
{
    if (!clip || clip->isPlayable())
        return QStringLiteral("Double-cliquez un clip pour le visionner.");
    // Lower-cased so that "A001.BRAW" matches; formats not named here fall through to the general
    // RAW message.
    const QString ext = QFileInfo(clip->relativePath).suffix().toLower();
    if (ext == QLatin1String("braw"))
        return QStringLiteral("Blackmagic RAW : installez Blackmagic RAW (gratuit, site Blackmagic Design)\n"
                              "pour voir ces images. Les fichiers sont copiés et vérifiés quoi qu'il arrive.");
    if (RED::extensions().contains(ext))
        return QStringLiteral("RED : Ravesk compilé sans le R3D SDK. Les R3D restent sans image.\n"
                              "Les fichiers sont copiés et vérifiés quoi qu'il arrive.");
    return QStringLiteral("Pas d'aperçu pour ce format RAW (ARRIRAW, X-OCN, Canon RAW) :\n"
                          "il faut le SDK du constructeur. Copie et vérification ne changent pas.");
}

QString emptySymbol(const std::optional<Clip> &clip)
{
    return clip && !clip->isPlayable() ? QStringLiteral("eye.slash") : QStringLiteral("play.rectangle");
}

float forwardShuttle(float rate)
{
    // Repeated calls from 1 give 2, 4, 8 and then stay at 8. A rate below 1, so also pause or
    // reverse, starts again at 1.
    return rate >= 1 ? std::min(rate * 2, 8.0f) : 1.0f;
}

std::optional<qsizetype> indexOf(const ClipRows &rows, const std::optional<QUuid> &clipID)
{
    if (!clipID)
        return std::nullopt;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).id() == *clipID)
            return i;
    return std::nullopt;
}

std::optional<QUuid> neighbour(const ClipRows &rows, const std::optional<QUuid> &shown, int offset)
{
    const std::optional<qsizetype> i = indexOf(rows, shown);
    if (!i)
        return std::nullopt;
    // No wrapping around: one step past either end of the view gives none.
    const qsizetype j = *i + offset;
    if (j < 0 || j >= rows.size())
        return std::nullopt;
    return rows.at(j).id();
}

std::optional<QUuid> appearTarget(const QSet<QUuid> &selection, const ClipRows &rows)
{
    // A QSet has no order, so with several clips selected any one of them may be taken.
    if (!selection.isEmpty())
        return *selection.cbegin();
    if (!rows.isEmpty())
        return rows.at(0).id();
    return std::nullopt;
}

QString position(const ClipRows &rows, const std::optional<QUuid> &shown)
{
    const std::optional<qsizetype> i = indexOf(rows, shown);
    const QString count = QString::number(rows.size());
    if (!i)
        return QStringLiteral("– / ") + count;
    // Counted from 1 for the reader: the third of 12 rows reads "3 / 12".
    return QString::number(*i + 1) + QStringLiteral(" / ") + count;
}

bool isGraded(const Clip &clip)
{
    return clip.cdl.has_value() || clip.primaries.has_value() || clip.lookID.has_value();
}

QString number(int n)
{
    // Pads to two digits without cutting longer numbers: 7 gives "07", 123 stays "123".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString thumbHelp(const Clip &clip)
{
    QString text = clip.fileName + QStringLiteral(" · ") + clip.timecode.value_or(QStringLiteral("sans timecode"));
    if (isGraded(clip))
        text += QStringLiteral(" · étalonné");
    return text;
}

std::optional<QSet<QUuid>> range(const ClipRows &rows, const std::optional<QUuid> &shown,
                                 const QUuid &clicked)
{
    const std::optional<qsizetype> i = indexOf(rows, shown);
    const std::optional<qsizetype> j = indexOf(rows, clicked);
    if (!i || !j)
        return std::nullopt;
    QSet<QUuid> chosen;
    // Both ends are included and either may come first: rows 5 and 2 give the four clips from 2 to
    // 5.
    for (qsizetype k = std::min(*i, *j); k <= std::max(*i, *j); ++k)
        chosen.insert(rows.at(k).id());
    return chosen;
}

QList<QUuid> ids(const ClipRows &rows)
{
    QList<QUuid> list;
    list.reserve(rows.size());
    for (const ClipItem &item : rows)
        list.append(item.id());
    return list;
}

} // namespace ravesk::PlayerRules
