#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Number and name handling shared by the colour file formats (.cube, CDL,
// CC, CCC). Always locale-free: a full stop is the decimal mark whatever the
// user's locale.
namespace ravesk::colourtext {

// Fixed-point with six decimals, like printf's "%.6f" in the C locale.
QString fixed6(double value);

// Reads one decimal number written the way these files write them: optional
// sign, digits with an optional fraction, optional exponent. Anything else,
// including "nan", "inf" and hexadecimal, is not a number; neither is a value
// too large for a double. Returns nothing for a field that is not a number.
std::optional<double> readDecimal(QStringView field);

// The last component of a path without its extension: "/a/show.cube" gives
// "show", "/a/show" gives "show", "/a/.hidden" keeps ".hidden".
QString fileStem(const QString &path);

} // namespace ravesk::colourtext
