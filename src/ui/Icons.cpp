/*
 * Draws the interface's symbols as characters of an icon font. find() looks a name up in the one
 * table and reports a miss; glyph() and paint() go through it, and pixmap() and icon() build on
 * paint(), so an unknown name ends as an empty string or a transparent picture and the screen
 * still works. has() and names() read the table directly and report nothing.
 */
#include "ui/Icons.h"

#include <QDebug>
#include <QHash>
#include <QPainter>
#include <QSet>

#include <cmath>

namespace ravesk::Icons {

namespace {

// What the table holds for a name. The flag may be left out, so an entry written {0xe5ca} is drawn
// as the font has it, and one that adds true is flipped left to right.
struct Entry
{
    // The codes lie in Unicode's private use area (U+E000 to U+F8FF), so they mean something only
    // together with the font that font() selects.
    char32_t codepoint;
    // Applied by paint() alone. The string from glyph() cannot carry a flip, so as plain text
    // "sidebar.left" looks the same as "sidebar.right": both are 0xf114.
    bool mirrored = false;
};

// Symbol name -> Material Icons glyph. Keep it sorted by name.
const QHash<QString, Entry> &table()
{
    // Built at the first call and shared from then on. Names may share a codepoint, but then they
    // look the same: switching a button between "pause" and "pause.fill" (both 0xe034) shows no
    // change. A name itself belongs in the list once, since the hash keeps a single entry per key.
    static const QHash<QString, Entry> t{
        {QStringLiteral("arrow.clockwise"), {0xe5d5}},            // refresh
        {QStringLiteral("arrow.counterclockwise"), {0xe419}},     // rotate_left
        {QStringLiteral("arrow.down"), {0xe5db}},                 // arrow_downward
        {QStringLiteral("arrow.down.circle"), {0xf181}},          // arrow_circle_down
        {QStringLiteral("arrow.down.doc"), {0xe2c4}},             // file_download
        {QStringLiteral("arrow.down.to.line"), {0xf090}},         // download
        {QStringLiteral("arrow.right.circle"), {0xeaaa}},         // arrow_circle_right
        {QStringLiteral("arrow.triangle.2.circlepath"), {0xe627}}, // sync
        {QStringLiteral("arrow.turn.down.right"), {0xe5da}},      // subdirectory_arrow_right
        {QStringLiteral("arrow.up"), {0xe5d8}},                   // arrow_upward
        {QStringLiteral("backward.frame.fill"), {0xe045}},        // skip_previous
        {QStringLiteral("books.vertical"), {0xe02f}},             // library_books
        {QStringLiteral("calendar"), {0xe935}},                   // calendar_today
        {QStringLiteral("calendar.badge.plus"), {0xe742}},        // edit_calendar
        {QStringLiteral("camera.filters"), {0xe3e3}},             // filter_vintage
        {QStringLiteral("captions.bubble"), {0xe01c}},            // closed_caption
        {QStringLiteral("checkmark"), {0xe5ca}},                  // check
        {QStringLiteral("checkmark.circle.fill"), {0xe86c}},      // check_circle
        {QStringLiteral("checkmark.seal"), {0xef76}},             // verified
        {QStringLiteral("checkmark.seal.fill"), {0xef76}},        // verified
        {QStringLiteral("checkmark.shield"), {0xf013}},           // gpp_good
        {QStringLiteral("checkmark.shield.fill"), {0xe8e8}},      // verified_user
        {QStringLiteral("checkmark.square.fill"), {0xe834}},      // check_box
        {QStringLiteral("chevron.down"), {0xe5cf}},               // expand_more
        {QStringLiteral("chevron.left"), {0xe5cb}},               // chevron_left
        {QStringLiteral("chevron.right"), {0xe5cc}},              // chevron_right
        {QStringLiteral("circle"), {0xe836}},                     // radio_button_unchecked
        {QStringLiteral("clock"), {0xe8b5}},                      // schedule
        {QStringLiteral("command"), {0xeae7}},                    // keyboard_command_key
        {QStringLiteral("doc.on.clipboard"), {0xe14f}},           // content_paste
        {QStringLiteral("doc.on.doc"), {0xe14d}},                 // content_copy
        {QStringLiteral("doc.richtext"), {0xe873}},               // description
        {QStringLiteral("eject"), {0xe8fb}},                      // eject
        {QStringLiteral("ellipsis"), {0xe5d3}},                   // more_horiz
        {QStringLiteral("exclamationmark.triangle"), {0xf083}},   // warning_amber
        {QStringLiteral("exclamationmark.triangle.fill"), {0xe002}}, // warning
        {QStringLiteral("externaldrive.badge.plus"), {0xe65c}},   // add_to_drive
        {QStringLiteral("externaldrive.fill"), {0xe1db}},         // storage
        {QStringLiteral("eye.slash"), {0xe8f5}},                  // visibility_off
        {QStringLiteral("film"), {0xe02c}},                       // movie
        {QStringLiteral("film.stack"), {0xe04a}},                 // video_library
        {QStringLiteral("folder"), {0xe2c8}},                     // folder_open
        {QStringLiteral("folder.badge.gearshape"), {0xe617}},     // folder_special
        {QStringLiteral("folder.badge.plus"), {0xe2cc}},          // create_new_folder
        {QStringLiteral("folder.fill"), {0xe2c7}},                // folder
        {QStringLiteral("forward.frame.fill"), {0xe044}},         // skip_next
        {QStringLiteral("gearshape"), {0xe8b8}},                  // settings
        {QStringLiteral("info.circle"), {0xe88f}},                // info_outline
        {QStringLiteral("info.circle.fill"), {0xe88e}},           // info
        {QStringLiteral("keyboard"), {0xe312}},                   // keyboard
        {QStringLiteral("largecircle.fill.circle"), {0xe837}},    // radio_button_checked
        {QStringLiteral("link"), {0xe157}},                       // link
        {QStringLiteral("list.bullet"), {0xe241}},                // format_list_bulleted
        {QStringLiteral("list.bullet.indent"), {0xe23e}},         // format_indent_increase
        {QStringLiteral("list.bullet.rectangle"), {0xe8ef}},      // view_list
        {QStringLiteral("list.number"), {0xe242}},                // format_list_numbered
        {QStringLiteral("lock.fill"), {0xe897}},                  // lock
        {QStringLiteral("magnifyingglass"), {0xe8b6}},            // search
        {QStringLiteral("minus.circle"), {0xe15d}},               // remove_circle_outline
        {QStringLiteral("pause"), {0xe034}},                      // pause
        {QStringLiteral("pause.circle"), {0xe036}},               // pause_circle_outline
        {QStringLiteral("pause.fill"), {0xe034}},                 // pause
        {QStringLiteral("pencil"), {0xe3c9}},                     // edit
        {QStringLiteral("pencil.circle.fill"), {0xe3c9}},         // edit
        {QStringLiteral("photo"), {0xe410}},                      // photo
        {QStringLiteral("play"), {0xe037}},                       // play_arrow
        {QStringLiteral("play.circle.fill"), {0xe038}},           // play_circle_filled
        {QStringLiteral("play.fill"), {0xe037}},                  // play_arrow
        {QStringLiteral("play.rectangle"), {0xf06a}},             // smart_display
        {QStringLiteral("plus"), {0xe145}},                       // add
        {QStringLiteral("plus.viewfinder"), {0xe3dc}},            // filter_center_focus
        {QStringLiteral("questionmark.circle"), {0xe8fd}},        // help_outline
        {QStringLiteral("rectangle.3.group"), {0xe8f1}},          // view_quilt
        {QStringLiteral("rectangle.dashed"), {0xe162}},           // select_all
        {QStringLiteral("rectangle.on.rectangle"), {0xe3e0}},     // filter_none
        {QStringLiteral("rectangle.split.1x2"), {0xe947}},        // horizontal_split
        {QStringLiteral("rectangle.split.2x1"), {0xe949}},        // vertical_split
        {QStringLiteral("sdcard"), {0xe623}},                     // sd_card
        {QStringLiteral("sdcard.fill"), {0xe623}},                // sd_card
        {QStringLiteral("sidebar.left"), {0xf114, true}},         // view_sidebar, mirrored
        {QStringLiteral("sidebar.right"), {0xf114}},              // view_sidebar
        {QStringLiteral("slash.circle"), {0xe14b}},               // block
        {QStringLiteral("slider.horizontal.3"), {0xe429}},        // tune
        {QStringLiteral("slider.horizontal.below.square.filled.and.square"), {0xe429}}, // tune
        {QStringLiteral("sparkles"), {0xe65f}},                   // auto_awesome
        {QStringLiteral("square"), {0xe835}},                     // check_box_outline_blank
        {QStringLiteral("square.and.arrow.down"), {0xe171}},      // save_alt
        {QStringLiteral("square.and.arrow.up"), {0xe6b8}},        // ios_share
        {QStringLiteral("square.grid.2x2"), {0xe9b0}},            // grid_view
        {QStringLiteral("square.stack.3d.down.right"), {0xe53b}}, // layers
        {QStringLiteral("square.stack.3d.up"), {0xe53b}},         // layers
        {QStringLiteral("star"), {0xe83a}},                       // star_border
        {QStringLiteral("star.fill"), {0xe838}},                  // star
        {QStringLiteral("stop.fill"), {0xe047}},                  // stop
        {QStringLiteral("tablecells"), {0xe265}},                 // table_chart
        {QStringLiteral("tag"), {0xe54e}},                        // local_offer
        {QStringLiteral("text.alignleft"), {0xe236}},             // format_align_left
        {QStringLiteral("text.badge.plus"), {0xe03b}},            // playlist_add
        {QStringLiteral("trash"), {0xe872}},                      // delete
        {QStringLiteral("video"), {0xe04b}},                      // videocam
        {QStringLiteral("waveform.path.ecg.rectangle"), {0xeaa2}}, // monitor_heart
        {QStringLiteral("xmark"), {0xe5cd}},                      // close
        {QStringLiteral("xmark.circle"), {0xe888}},               // highlight_off
        {QStringLiteral("xmark.circle.fill"), {0xe5c9}},          // cancel
        {QStringLiteral("xmark.octagon.fill"), {0xe99a}},         // dangerous
    };
    return t;
}

// Returns a pointer into the static table, which stays valid because the table is never changed
// after it is built. It is null for an unknown name, so callers test it before use.
const Entry *find(const QString &name)
{
    const auto &t = table();
    const auto it = t.constFind(name);
    if (it != t.constEnd())
        return &it.value();
    static QSet<QString> reported;
    // A widget looks its symbol up again at each repaint, so without this set one missing entry
    // would flood the console. The set lasts for the whole run, and each different name gets its
    // own report.
    if (!reported.contains(name)) {
        reported.insert(name);
        qWarning("Icons: no icon for the symbol \"%s\"", qPrintable(name));
    }
    return nullptr;
}

} // namespace

bool has(const QString &name)
{
    // Asks the table and not find(), so testing for a missing name prints nothing and does not use
    // up that name's single report.
    return table().contains(name);
}

QStringList names()
{
    // A hash returns its keys in no dependable order, which may differ from one run to the next;
    // sorting gives callers a stable list.
    QStringList all = table().keys();
    all.sort();
    return all;
}

QString glyph(const QString &name)
{
    const Entry *e = find(name);
    if (!e)
        return {};
    // fromUcs4() reads from an address, hence the local variable, and the length of 1 tells it not
    // to look for a terminating zero.
    const char32_t cp = e->codepoint;
    return QString::fromUcs4(&cp, 1);
}

QFont font(qreal px)
{
    QFont f(QStringLiteral("Material Icons"));
    // Rounded to a whole pixel and held at 1 or more, as Qt refuses a size of zero: 13.6 gives 14,
    // 0.2 gives 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    // Hinting pulls outlines onto the pixel grid, which helps the stems of letters but can bend
    // the curves of a symbol.
    f.setHintingPreference(QFont::PreferNoHinting);
    // Otherwise Qt would look in other fonts for a glyph this one lacks, and a private use code
    // can be an unrelated picture there.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color, qreal px)
{
    const Entry *e = find(name);
    if (!e)
        return;
    // The font, the pen and, for a mirrored symbol, the transform change below. Without save() and
    // restore() the caller's next drawing would inherit them, flipped included.
    painter.save();
    painter.setFont(font(px));
    painter.setPen(color);
    if (e->mirrored) {
        // Flips about the vertical line through the centre of the rectangle, so the symbol stays
        // in its place. The last call acts on a point first: with the centre at 50, x = 40 becomes
        // -10, then 10, then 60.
        painter.translate(rect.center().x(), 0);
        painter.scale(-1, 1);
        painter.translate(-rect.center().x(), 0);
    }
    const char32_t cp = e->codepoint;
    painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&cp, 1));
    painter.restore();
}

QPixmap pixmap(const QString &name, const QColor &color, qreal px, qreal dpr)
{
    // Counted in device pixels and rounded up, so that a fraction does not cut the symbol: 14 px
    // at a ratio of 1.25 is 17.5, hence 18. The lower bound of 1 avoids a null pixmap, on which no
    // painter can open.
    const int side = std::max(1, static_cast<int>(std::ceil(px * dpr)));
    QPixmap pm(side, side);
    // Set before the painter opens, which then works in logical pixels, so paint() takes px as it
    // is, without the ratio.
    pm.setDevicePixelRatio(dpr);
    // A new pixmap starts with undefined content. The clear fill is also all that remains when the
    // name is unknown.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The logical side is worked back from the rounded one: 18 / 1.25 is 14.4, not 14. Centring in
    // that square keeps the symbol in the middle of the whole picture.
    paint(p, QRectF(0, 0, side / dpr, side / dpr), name, color, px);
    return pm;
}

QIcon icon(const QString &name, const QColor &color, qreal px)
{
    QIcon i;
    // One picture for ratio 1 and one for ratio 2, between which QIcon chooses. The colour is
    // painted into both, so another colour needs another icon.
    i.addPixmap(pixmap(name, color, px, 1.0));
    i.addPixmap(pixmap(name, color, px, 2.0));
    return i;
}

} // namespace ravesk::Icons
