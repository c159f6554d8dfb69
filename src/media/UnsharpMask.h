#pragma once

#include "media/PixelLayout.h"

#include <QtGlobal>

namespace ravesk {

class BandRunner;

// Sharpens (or, with a negative intensity, softens) the colour channels of a
// packed image in place: each value becomes v + intensity × (v − blurred v),
// the blur being a Gaussian of standard deviation `radius` pixels with the
// image's edges extended outwards. The Gaussian is approximated by three
// successive box blurs per direction, which keeps the cost independent of the
// radius.
void unsharpMask(uchar *pixels, int width, int height, qsizetype bytesPerLine, PixelLayout layout,
                 double radius, double intensity, const BandRunner &runner);

} // namespace ravesk
