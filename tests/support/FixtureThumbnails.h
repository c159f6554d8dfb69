#pragma once

// Pictures for the fixture library's clips, so screenshots show the grid and
// the list with thumbnails: a sky-to-ground gradient per clip, its hue by
// card, with a ring placed by the clip's rank. Needs the media module.

#include "media/ThumbnailFile.h"
#include "model/AppPaths.h"
#include "model/Library.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace ravesk::test {

// Writes a thumbnail file for every clip of `library` into the application's
// thumbnails folder and names it in the clip.
inline void writeFixtureThumbnails(Library &library)
{
    int n = 0;
    for (Project &p : library.projects)
        for (ShootDay &d : p.days)
            for (CardOffload &c : d.cards)
                for (Clip &clip : c.clips) {
                    QImage image(320, 180, QImage::Format_RGB32);
                    QPainter painter(&image);
                    QLinearGradient g(0, 0, 0, 180);
                    const int hue = (qHash(c.id) % 360);
                    g.setColorAt(0, QColor::fromHsv(hue, 90, 200));
                    g.setColorAt(0.6, QColor::fromHsv((hue + 30) % 360, 120, 110));
                    g.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 140, 50));
                    painter.fillRect(image.rect(), g);
                    painter.setPen(QColor(255, 255, 255, 120));
                    painter.drawEllipse(QPoint(80 + (n * 37) % 160, 70), 30, 30);
                    painter.end();
                    clip.thumbnail = ThumbnailFile::write(image, clip.id, AppPaths::thumbnails());
                    ++n;
                }
}

} // namespace ravesk::test
