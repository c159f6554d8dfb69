#pragma once

namespace ravesk {

// Packed pixel layouts the image filters work on in place. The name gives the
// order of the components in memory; 16-bit components are in the machine's
// byte order (FFmpeg's RGBA64/RGB48 in native endianness, QImage's RGBA64).
// Alpha, where present, is straight (not premultiplied) and left untouched.
enum class PixelLayout {
    rgba8,
    bgra8,
    argb8,
    rgb8,
    bgr8,
    rgba16,
    rgb16,
};

struct PixelLayoutInfo
{
    int bytesPerComponent; // 1 or 2
    int components;        // 3 or 4 per pixel
    int red, green, blue;  // component index of each colour
};

constexpr PixelLayoutInfo layoutInfo(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::rgba8: return {1, 4, 0, 1, 2};
    case PixelLayout::bgra8: return {1, 4, 2, 1, 0};
    case PixelLayout::argb8: return {1, 4, 1, 2, 3};
    case PixelLayout::rgb8: return {1, 3, 0, 1, 2};
    case PixelLayout::bgr8: return {1, 3, 2, 1, 0};
    case PixelLayout::rgba16: return {2, 4, 0, 1, 2};
    case PixelLayout::rgb16: return {2, 3, 0, 1, 2};
    }
    return {1, 4, 0, 1, 2};
}

} // namespace ravesk
