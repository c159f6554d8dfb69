#include "TestMain.h"

#include "media/BRAW.h"
#include "media/RawSource.h"
#include "media/braw/BRAWReader.h"

#include <QFileInfo>

using namespace ravesk;

// Opt in: with the Blackmagic RAW SDK installed where the application looks
// for it and RAVESK_BRAW_SAMPLE naming a real ".braw" clip, the bridge reads
// that clip through the real SDK. Skipped otherwise.
class BrawRealSdkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aRealClipThroughTheRealSdk()
    {
        const QString sample = qEnvironmentVariable("RAVESK_BRAW_SAMPLE");
        if (sample.isEmpty() || !QFileInfo::exists(sample))
            QSKIP("RAVESK_BRAW_SAMPLE does not name a .braw clip");
        if (!BRAW::isAvailable())
            QSKIP("The Blackmagic RAW SDK is not installed");
        RawError error;
        const auto reader = BRAWReader::open(sample, &error);
        QVERIFY2(reader, qPrintable(error.message));
        QVERIFY(reader->info().width > 0 && reader->info().height > 0);
        QVERIFY(reader->info().frameCount > 0);
        const QImage frame = reader->copyFrame(0, 3);
        QVERIFY(!frame.isNull());
        QCOMPARE(frame.width(), reader->info().width / 8);
        const std::optional<ClipMetadata> m = BRAW::metadata(sample);
        QVERIFY(m && m->codec && m->codec->startsWith("Blackmagic RAW"));
    }
};

RAVESK_TEST_MAIN(BrawRealSdkTest)
#include "tst_braw_realsdk.moc"
