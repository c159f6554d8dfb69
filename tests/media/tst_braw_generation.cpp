#include "FakeBraw.h"
#include "TestMain.h"

#include "app/DecoderProbe.h"
#include "media/BRAW.h"
#include "media/braw/BRAWLibrary.h"
#include "media/braw/BRAWReader.h"

#include <QTemporaryDir>

using namespace ravesk;
using namespace ravesk::test;

// Run three times, with the stand-in answering as a 6.x SDK (no variable),
// as a 5.x SDK, and as an SDK of a generation this application does not know
// (FAKE_BRAW_CODEC=5, =unknown): the codec's identifier picks the layout of
// the codec and of the callback, and an unknown one means "not available".
class BrawGenerationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCodecIdentifierDecides()
    {
        useFakeBraw();
        const QByteArray generation = qgetenv("FAKE_BRAW_CODEC");
        QTemporaryDir dir;
        const QString path = writeBrawClip(dir.path(), "G001.braw",
                                           QJsonObject{{"width", 64}, {"height", 32}, {"frames", 4}, {"audio", 1}});
        if (generation == "unknown") {
            QVERIFY(!BRAW::isAvailable());
            QVERIFY(!BRAWReader::libraryLocation());
            QVERIFY(BRAWLibrary::problem());
            QVERIFY(BRAWLibrary::problem()->contains(QStringLiteral("version du SDK non prise en charge")));
            RawError error;
            QVERIFY(!BRAWReader::open(path, &error));
            QCOMPARE(error.message,
                     QStringLiteral("Bibliothèque Blackmagic RAW introuvable : installez Blackmagic RAW."));
            QCOMPARE(error.code, int64_t(int32_t(0x80000008)));
            QVERIFY(!BRAW::metadata(path));
            // The journal tells what was found and why it is not used.
            const QString line = DecoderProbe::brawLine(DecoderProbe::readBraw());
            QVERIFY2(line.contains(QStringLiteral("version du SDK non prise en charge")), qPrintable(line));
            return;
        }
        QVERIFY(BRAW::isAvailable());
        const auto reader = BRAWReader::open(path);
        QVERIFY(reader);
        QCOMPARE(reader->info().audioChannels, 1);
        const QImage frame = reader->copyFrame(2, 0);
        QCOMPARE(frame.size(), QSize(64, 32));
        QCOMPARE(qRed(frame.pixel(0, 0)), 2);
    }
};

RAVESK_TEST_MAIN(BrawGenerationTest)
#include "tst_braw_generation.moc"
