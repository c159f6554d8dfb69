#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace ravesk {

// The text burnt into a proxy: the clip name at the bottom left and the
// running timecode at the bottom right, white on a translucent black band.
struct BurnIn
{
    QString name;                   // the clip's file name, extension included
    std::optional<QString> startTC; // the clip's start timecode; none counts from 00:00:00:00
    double fps = 25;                // the clip's rate; the job passes 25 when the clip has none

    // The height of the text in pixels for a picture `frameHeight` lines high:
    // a 28th of the height, at least 18.
    static double textSize(int frameHeight);

    // The timecode shown on the frame `seconds` after the clip's start.
    QString timecodeAt(double seconds) const;

    // Draws both labels onto the picture. Safe on any thread; without a
    // running GUI application (no fonts) the picture is left as it is.
    void draw(QImage &frame, double seconds) const;

    bool operator==(const BurnIn &) const = default;
};

} // namespace ravesk
