#pragma once

#include <QColor>
#include <QStringView>

#include <array>

namespace ravesk::VN {

// Every colour of the interface. Screens and controls draw with these names
// only, never with a colour literal. The palette has no light variant and
// never changes while the program runs. All sRGB, opaque. Pairs with equal
// components (well/field, bg/toolbar) are still distinct names.
inline constexpr QColor well{10, 11, 13};
inline constexpr QColor bg{14, 16, 19};
inline constexpr QColor panel{18, 20, 24};
inline constexpr QColor card{24, 27, 33};
inline constexpr QColor cardHover{30, 34, 41};
inline constexpr QColor toolbar{14, 16, 19};
inline constexpr QColor field{10, 11, 13};
inline constexpr QColor stroke{34, 38, 46};
inline constexpr QColor strokeStrong{44, 49, 59};
inline constexpr QColor hairline{7, 8, 10};
inline constexpr QColor bar{28, 31, 38};
inline constexpr QColor text{242, 241, 236};
inline constexpr QColor text2{163, 167, 176};
inline constexpr QColor text3{124, 129, 140};
inline constexpr QColor select{47, 95, 191};
inline constexpr QColor selectHi{76, 130, 232};
inline constexpr QColor selectBg{35, 50, 79};
inline constexpr QColor lime{200, 245, 96};
inline constexpr QColor limeDeep{30, 38, 18};
inline constexpr QColor amber{255, 181, 71};
inline constexpr QColor coral{255, 122, 107};
inline constexpr QColor sky{127, 176, 255};
inline constexpr QColor violet{167, 139, 250};
inline constexpr QColor grey{138, 143, 153};
// The fixed dark grey behind a clip that has no thumbnail yet.
inline constexpr QColor thumbnail{31, 35, 41};

// Aliases: the same colour under a second name.
inline constexpr QColor accent = select;
inline constexpr QColor green = lime;
inline constexpr QColor orange = amber;
inline constexpr QColor red = coral;

// The platform's clear colour (fully transparent) and white, the only two
// colours allowed besides the names above.
inline constexpr QColor clear{0, 0, 0, 0};
inline constexpr QColor white{255, 255, 255};
inline constexpr QColor black{0, 0, 0};

// The colour rotation of destinations: a destination's colour index (or its
// position in a job) picks palette[index mod 6].
inline constexpr std::array<QColor, 6> palette{sky, lime, amber, coral, violet, grey};

// The colour of a destination's stored colour index: palette[index mod 6].
// Safe for any stored integer, negative ones included (they count back from
// the end, so -1 is grey).
QColor destinationColor(qint64 index);

// The clip labels offered to the user, in menu order, with their colours.
// The empty name means "no label".
struct LabelColor
{
    QStringView name;
    QColor color;
};
inline constexpr std::array<LabelColor, 6> labelColors{{
    {u"", clear},
    {u"Bonne prise", lime},
    {u"À revoir", amber},
    {u"Problème", coral},
    {u"VFX", violet},
    {u"Info", sky},
}};

// The colour of a clip label: exact, case-sensitive match of the name;
// clear for no label and for any unknown text.
QColor labelColor(QStringView label);

// The colour of a camera letter: amber for "A" and for the empty text, sky
// for "B", grey for anything else (lower case included).
QColor cameraColor(QStringView camera);

// The same colour with another opacity (0 to 1).
QColor withAlpha(const QColor &color, qreal opacity);

} // namespace ravesk::VN
