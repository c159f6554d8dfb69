#pragma once

#include "app/ViewClips.h"
#include "model/Navigation.h"

#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace ravesk {

struct Clip;

// The rules of the player pane, its picture, its strips and the grading
// strip, as plain functions: geometry of the picture and its overlays, the
// texts the screens show and the clip chosen by a key or a click. The
// widgets only draw and pass gestures on.
namespace PlayerRules {

// ---- Picture geometry (pixels, origin at the area's top-left) ----------------

// Where the picture lies in an area: the clip's recorded size (1920 × 1080
// where it is unknown) fitted, aspect kept, and centred; the whole area when
// a size is not positive.
QRectF pictureRect(const QSizeF &area, std::optional<int> width, std::optional<int> height);
// A frame drawn inside `box`: fitted, aspect kept, centred.
QRectF fitted(const QSizeF &frame, const QRectF &box);

// The frame line's aspect ratio (width / height); none for `none`.
std::optional<double> aspect(FrameLine line);
// "Aucune", "2.39:1", …
QString label(FrameLine line);
// The part of the picture a frame line of aspect `ratio` encloses: full width
// with bands above and below when the ratio is wider than the picture, full
// height with bands left and right otherwise.
QRectF frameLineRect(const QRectF &picture, double ratio);
// The 90 % safe zone of a frame-line rectangle.
QRectF safeRect(const QRectF &frameLine);
// The matte around the frame line, inside the picture: top, bottom, left,
// right (empty ones have a zero side).
std::array<QRectF, 4> matteRects(const QRectF &picture, const QRectF &frameLine);

// The wipe's split for a pointer at `x`: 0 at the picture's left edge, 1 at
// its right edge, pinned to 0…1; a picture narrower than 1 pixel counts as 1.
double wipePosition(double x, const QRectF &picture);
// The wipe's split line in area coordinates.
double wipeX(double position, const QRectF &picture);
// "APRÈS · <look>", "look" standing for a missing look name.
QString afterLabel(const std::optional<QString> &lookName);
// A chip's text on the picture beside another chip, in `room` pixels: whole
// when it fits, else ending in "…" (a look's long name never lies over the
// clip's name); empty when not even a few letters fit, and the chip is left
// out.
QString chipText(const QString &text, const QFontMetricsF &metrics, double room);

// A pipette click at `point`: the fractions of the picture's width and height
// from its top-left corner, or none when the point lies outside the picture.
std::optional<QPointF> pickPoint(const QPointF &point, const QRectF &picture);

// ---- Empty picture --------------------------------------------------------------

// What the picture area shows: the picture; the empty message (nothing in the
// player, or a clip this build has no decoder for); or, for a clip the player
// could not open or that stopped on an error, why.
enum class PictureContent { picture, empty, failure };
PictureContent pictureContent(bool hasClip, bool isRaw, const std::optional<Clip> &clip, const QString &error);
// The text the picture area draws in place of a picture (the empty message
// or the reason of the failure), empty while it shows the picture; screen
// readers are told the same text.
QString pictureText(bool hasClip, bool isRaw, const std::optional<Clip> &clip, const QString &error);
// The symbol beside the reason of a failure.
QString failureSymbol();

// What the picture says when it cannot show the clip: the playable case (or
// no clip), Blackmagic RAW, RED, then every other RAW format.
QString emptyMessage(const std::optional<Clip> &clip);
// "eye.slash" for a clip that cannot be played, "play.rectangle" otherwise.
QString emptySymbol(const std::optional<Clip> &clip);

// ---- Keys and clips ---------------------------------------------------------------

// The rate asked by "l": twice a forward rate of at least 1, at most 8;
// otherwise 1.
float forwardShuttle(float rate);
// The first position of the clip in the list; none when absent.
std::optional<qsizetype> indexOf(const ClipRows &rows, const std::optional<QUuid> &clipID);
// The clip `offset` places from the shown one in the list; none when nothing
// is shown, the shown clip is not in the list or the place falls outside it.
std::optional<QUuid> neighbour(const ClipRows &rows, const std::optional<QUuid> &shown, int offset);
// The clip loaded when the pane appears with nothing in the player: one of
// the selection, else the first clip of the view.
std::optional<QUuid> appearTarget(const QSet<QUuid> &selection, const ClipRows &rows);

// ---- Grading strip ----------------------------------------------------------------

// "<n> / <count>", or "– / <count>" when the shown clip is not in the list.
QString position(const ClipRows &rows, const std::optional<QUuid> &shown);
// Whether the clip carries a grade of its own or a look (RAW settings do
// not count; stored values are not compared with neutral).
bool isGraded(const Clip &clip);
// "07", "100".
QString number(int n);
// "<name> · <timecode or « sans timecode »>[ · étalonné]".
QString thumbHelp(const Clip &clip);
// ⇧-click: the clips from the clicked one to the shown one, both included;
// none when nothing is shown or the shown clip is not in the list.
std::optional<QSet<QUuid>> range(const ClipRows &rows, const std::optional<QUuid> &shown,
                                 const QUuid &clicked);
// The identifiers of the list, in order.
QList<QUuid> ids(const ClipRows &rows);

} // namespace PlayerRules

} // namespace ravesk
