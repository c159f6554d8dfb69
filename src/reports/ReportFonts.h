#pragma once

#include <QFont>
#include <QString>

namespace ravesk {

// The two type families of the reports: Inter for text, JetBrains Mono (or
// DejaVu Sans Mono where it is missing) for figures, timecodes and names.
// They are loaded from their own files rather than found through the
// desktop's font configuration, so a PDF always embeds the same fonts.
namespace ReportFonts {

enum class Weight { regular, semibold, bold };

// Loads the font files once per process; any thread. Returns false when a
// family could not be loaded (the painter then falls back to a default face).
bool load();

// A font of `points` size (one point is one unit at 72 dots per inch).
QFont text(double points, Weight weight = Weight::regular);
QFont mono(double points, Weight weight = Weight::regular);

QString textFamily();
QString monoFamily();

} // namespace ReportFonts

} // namespace ravesk
