#pragma once

#include <QImage>

namespace ravesk {

// An image for a whole video picture, made to be written at once: from the
// size of an HD frame up, its memory is mapped apart with all its pages made
// by the system in one go, so filling a fresh picture does not stop on a
// page fault every four kilobytes (a cost that, on some machines, rivals the
// conversion itself); the mapping of a picture gone serves the next one of
// the same size, up to a bounded amount kept. Smaller images, and any when
// the mapping fails, are plain QImages. Uninitialised, like a QImage made
// with a size. Any thread.
QImage pictureImage(QSize size, QImage::Format format);

} // namespace ravesk
