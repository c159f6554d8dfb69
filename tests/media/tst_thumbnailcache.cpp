#include "TestMain.h"

#include "media/PictureMemory.h"
#include "media/ThumbnailCache.h"
#include "media/ThumbnailFile.h"
#include "model/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace ravesk;

namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString writeThumbnail(const QString &folder, QColor colour, QUuid id = QUuid::createUuid())
{
    return ThumbnailFile::write(filled(QSize(480, 270), colour), id, folder).value_or(QString());
}

} // namespace

class ThumbnailCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noNameGivesNothing()
    {
        ThumbnailCache cache(QStringLiteral("/nonexistent"));
        QVERIFY(cache.image(std::nullopt).isNull());
        QVERIFY(cache.image(QString()).isNull());
    }

    // An image is loaded once and then shown from memory, even when its file
    // is later replaced or removed.
    void keepsWhatItLoaded()
    {
        QTemporaryDir dir;
        ThumbnailCache cache(dir.path());
        const QUuid id = QUuid::createUuid();
        const QString name = writeThumbnail(dir.path(), Qt::red, id);
        QVERIFY(!name.isEmpty());

        const QImage first = cache.image(name);
        QCOMPARE(first.size(), QSize(480, 270));
        QVERIFY(qRed(first.pixel(10, 10)) > 200);

        writeThumbnail(dir.path(), Qt::blue, id);
        QVERIFY(qRed(cache.image(name).pixel(10, 10)) > 200);
        QVERIFY(QFile::remove(dir.filePath(name)));
        QVERIFY(!cache.image(name).isNull());
    }

    // A missing or damaged file is not remembered: once it is written, the
    // next lookup finds it.
    void missingFileIsTriedAgain()
    {
        QTemporaryDir dir;
        ThumbnailCache cache(dir.path());
        const QUuid id = QUuid::createUuid();
        const QString name = ThumbnailFile::fileName(id);
        QVERIFY(cache.image(name).isNull());

        QFile damaged(dir.filePath(name));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("\xff\xd8 tronqué");
        damaged.close();
        QVERIFY(cache.image(name).isNull());

        QCOMPARE(writeThumbnail(dir.path(), Qt::green, id), name);
        QVERIFY(!cache.image(name).isNull());
    }

    // Beyond its size limit the cache lets the least recently used images go;
    // they are read from their files again when still there.
    void sizeLimitEvictsTheOldest()
    {
        QTemporaryDir dir;
        const qint64 oneImage = filled(QSize(480, 270), Qt::black).sizeInBytes();
        ThumbnailCache cache(dir.path(), oneImage * 3 / 2);
        const QString a = writeThumbnail(dir.path(), Qt::red);
        const QString b = writeThumbnail(dir.path(), Qt::blue);
        QVERIFY(!cache.image(a).isNull());
        QVERIFY(!cache.image(b).isNull());

        QVERIFY(QFile::remove(dir.filePath(a)));
        QVERIFY(QFile::remove(dir.filePath(b)));
        QVERIFY(cache.image(a).isNull()); // went out when b came in
        QVERIFY(!cache.image(b).isNull());
    }

    // What the cache keeps is held apart from the heap: the same picture
    // (lines that are not a multiple of four bytes, a colour table, the
    // scale), counted in whole pages, and still whole once the original
    // is gone.
    void heldApartIsTheSamePicture()
    {
        QImage indexed(QSize(37, 11), QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
        for (int y = 0; y < indexed.height(); ++y)
            for (int x = 0; x < indexed.width(); ++x)
                indexed.setPixel(x, y, (x + y) % 2);
        QImage rgb = filled(QSize(161, 91), Qt::darkCyan);
        rgb.setPixel(160, 90, qRgb(1, 2, 3));
        rgb.setDevicePixelRatio(2);
        QImage grey(QSize(7, 5), QImage::Format_Grayscale8);
        grey.fill(77);
        for (QImage original : {indexed, rgb, grey}) {
            qsizetype held = 0;
            const QImage kept = heldApart(original, &held);
            QVERIFY(held >= original.sizeInBytes());
            QCOMPARE(held % 4096, 0);
            const QImage expected = original.copy();
            original = QImage();
            QCOMPARE(kept.format(), expected.format());
            QCOMPARE(kept.devicePixelRatio(), expected.devicePixelRatio());
            QCOMPARE(kept.colorTable(), expected.colorTable());
            QCOMPARE(kept, expected);
        }
    }

    // The memory of a picture let go serves the next one of its size: it
    // holds the new picture, never the old, and never one still held. Each
    // read decodes into the same memory of the reading thread: pictures read
    // before keep their own pixels.
    void memoryServesTheNextPicture()
    {
        const QImage red = filled(QSize(160, 90), Qt::red);
        const QImage blue = filled(QSize(160, 90), Qt::blue);
        const void *freed = nullptr;
        {
            const QImage first = heldApart(red);
            QCOMPARE(first, red);
            freed = first.constBits();
        }
        const QImage second = heldApart(blue);
        const QImage third = heldApart(red);
        QCOMPARE(second, blue);
        QCOMPARE(third, red);
        QVERIFY(second.constBits() != third.constBits());
        QCOMPARE(second.constBits(), freed);
        QImage made = imageApart(QSize(160, 90), QImage::Format_RGB32);
        made.fill(Qt::green);
        QCOMPARE(second, blue);
        QCOMPARE(third, red);

        // Small pictures share larger mappings slot by slot: many at once,
        // each its own, and those made after others went reuse their slots
        // whole.
        QList<QImage> small;
        QList<QColor> painted;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 300; ++i) {
                QImage image = imageApart(QSize(40 + i % 3, 30), QImage::Format_ARGB32_Premultiplied);
                QVERIFY(!image.isNull());
                const QColor colour = QColor::fromRgb(i % 256, 100 * round + i / 256, 7);
                image.fill(colour);
                small.append(image);
                painted.append(colour);
            }
            for (qsizetype i = 0; i < small.size(); ++i) {
                QCOMPARE(small.at(i).pixelColor(0, 0), painted.at(i));
                QCOMPARE(small.at(i).pixelColor(small.at(i).width() - 1, 29), painted.at(i));
            }
            // Most go, some stay among the next ones.
            small.erase(small.begin() + 50, small.end());
            painted.erase(painted.begin() + 50, painted.end());
        }

        QTemporaryDir dir;
        ThumbnailCache cache(dir.path());
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
        QList<QImage> read;
        for (const QColor &colour : colours)
            read.append(cache.image(writeThumbnail(dir.path(), colour)));
        for (qsizetype i = 0; i < colours.size(); ++i) {
            QCOMPARE(read.at(i).size(), QSize(480, 270));
            const QColor seen = read.at(i).pixelColor(240, 135);
            QVERIFY2(std::abs(seen.red() - colours.at(i).red()) < 8 && std::abs(seen.green() - colours.at(i).green()) < 8
                         && std::abs(seen.blue() - colours.at(i).blue()) < 8,
                     qPrintable(QStringLiteral("picture %1 reads %2").arg(i).arg(seen.name())));
        }
    }

    void sharedCacheReadsTheThumbnailsFolder()
    {
        const QString name = writeThumbnail(AppPaths::thumbnails(), Qt::yellow);
        QVERIFY(!name.isEmpty());
        QCOMPARE(ThumbnailCache::shared().image(name).size(), QSize(480, 270));
    }
};

RAVESK_TEST_MAIN(ThumbnailCacheTest)
#include "tst_thumbnailcache.moc"
