#include "TestMain.h"

#include "app/DecoderProbe.h"
#include "model/ToastCenter.h"
#include "model/AppLog.h"
#include "model/MediaSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace ravesk;

using Decoder = DecoderProbe::Decoder;
// Lets Decoder values travel through the test table's columns and QFETCH.
Q_DECLARE_METATYPE(DecoderProbe::Decoder)

class TestDecoderProbe : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void journalLines_data();
    void journalLines();
    void probeRunsInTheBackgroundAndReportsInOrder();
    void thisBuildsDecoders();
};

// Each row gives both decoders and both expected lines, so a row can vary one decoder while the
// other stays in a known state.
void TestDecoderProbe::journalLines_data()
{
    QTest::addColumn<Decoder>("braw");
    QTest::addColumn<Decoder>("red");
    QTest::addColumn<QString>("brawLine");
    QTest::addColumn<QString>("redLine");

    const QString brawMissing = QStringLiteral(
        "Blackmagic RAW non installé : les .braw sont copiés et vérifiés, sans image ni métadonnées.");
    const QString redNotBuilt =
        QStringLiteral("RED : Ravesk compilé sans le R3D SDK. Les R3D restent sans image.");
    // The third value decides between two RED sentences: false says the program was compiled
    // without the SDK, while true with an unavailable decoder, as in the next row, says the
    // library was not found.
    QTest::newRow("both missing, no R3D SDK in the build")
        << Decoder{false, std::nullopt, true} << Decoder{false, std::nullopt, false} << brawMissing << redNotBuilt;
    QTest::newRow("SDK from a folder, R3D library missing")
        << Decoder{true, QStringLiteral("/opt/blackmagic/lib"), true} << Decoder{false, std::nullopt, true}
        << QStringLiteral("Blackmagic RAW pris en charge (/opt/blackmagic/lib).")
        << QStringLiteral("RED : bibliothèque du R3D SDK introuvable. Les R3D restent sans image.");
    // The optional text is put between the brackets as it stands, so it need not be a path.
    // Without it the line falls back to "bibliothèque trouvée".
    QTest::newRow("SDK of the application, R3D found without a folder")
        << Decoder{true, QStringLiteral("intégrée à l'application"), true} << Decoder{true, std::nullopt, true}
        << QStringLiteral("Blackmagic RAW pris en charge (intégrée à l'application).")
        << QStringLiteral("RED R3D pris en charge (bibliothèque trouvée).");
    QTest::newRow("SDK found without a folder, R3D from a folder")
        << Decoder{true, std::nullopt, true} << Decoder{true, QStringLiteral("/opt/red"), true}
        << QStringLiteral("Blackmagic RAW pris en charge (bibliothèque trouvée).")
        << QStringLiteral("RED R3D pris en charge (/opt/red).");
    // A fourth value carries a reason. The line then says found but unusable and quotes the
    // reason, instead of saying not installed.
    QTest::newRow("SDK found but of an unknown version")
        << Decoder{false, std::nullopt, true, QStringLiteral("version du SDK non prise en charge (/opt/x.so)")}
        << Decoder{false, std::nullopt, false}
        << QStringLiteral("Blackmagic RAW trouvé mais inutilisable (version du SDK non prise en charge (/opt/x.so)) : "
                          "les .braw sont copiés et vérifiés, sans image ni métadonnées.")
        << redNotBuilt;
}

void TestDecoderProbe::journalLines()
{
    QFETCH(Decoder, braw);
    QFETCH(Decoder, red);
    QFETCH(QString, brawLine);
    QFETCH(QString, redLine);
    QCOMPARE(DecoderProbe::brawLine(braw), brawLine);
    QCOMPARE(DecoderProbe::redLine(red), redLine);
}

void TestDecoderProbe::probeRunsInTheBackgroundAndReportsInOrder()
{
    // The log keeps a pointer to the toasts and the probe one to the log. Declared in this order,
    // they are destroyed in reverse, users first.
    ToastCenter toasts;
    AppLog log;
    log.setToasts(&toasts);
    DecoderProbe probe(&log);
    // Starts true and is combined with each reader's result, so a single call on the main thread
    // leaves it false. It is atomic because the readers write it from another thread.
    std::atomic<bool> offMain{true};
    QThread *main = QThread::currentThread();
    probe.setReaders(
        [&] {
            offMain = offMain && QThread::currentThread() != main;
            QThread::msleep(100); // a slow SDK load does not hold the interface
            return Decoder{true, QStringLiteral("/opt/blackmagic/lib"), true};
        },
        [&] {
            offMain = offMain && QThread::currentThread() != main;
            return Decoder{false, std::nullopt, false};
        });
    // The spies must be connected before start(), or early reports would be missed.
    QSignalSpy status(&probe, &DecoderProbe::statusChanged);
    QSignalSpy finished(&probe, &DecoderProbe::finished);

    probe.start();
    QCOMPARE(status.size(), 0); // only once the launch has returned to the event loop
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(offMain);

    QStringList statuses;
    for (const QList<QVariant> &s : status)
        statuses.append(s.first().toString());
    QCOMPARE(statuses, (QStringList{QStringLiteral("Chargement de Blackmagic RAW"),
                                    QStringLiteral("Chargement du SDK RED"), QStringLiteral("Prêt")}));
    // The first reader sleeps 100 ms and the second returns at once, so this order does not follow
    // from which reader is faster.
    QCOMPARE(log.entries().size(), 2);
    QCOMPARE(log.entries().at(0).text, QStringLiteral("Blackmagic RAW pris en charge (/opt/blackmagic/lib)."));
    QCOMPARE(log.entries().at(1).text, DecoderProbe::redLine(Decoder{false, std::nullopt, false}));
    // A missing decoder is ordinary information, so even the RED line stays at info level and
    // raises no toast.
    for (const LogEntry &e : log.entries())
        QCOMPARE(e.level, LogEntry::Level::info);
    QVERIFY(toasts.toasts().isEmpty());
}

void TestDecoderProbe::thisBuildsDecoders()
{
    // This build carries no R3D SDK; the Blackmagic answer is handed to the
    // records, which tell playable clips by it.
    const Decoder red = DecoderProbe::readRed();
    QVERIFY(!red.available);
    QVERIFY(!red.compiledIn);
    QCOMPARE(DecoderProbe::redLine(red),
             QStringLiteral("RED : Ravesk compilé sans le R3D SDK. Les R3D restent sans image."));
    // Read first, then compared: the call is what brings the shared answer up to date.
    const Decoder braw = DecoderProbe::readBraw();
    QCOMPARE(MediaSupport::brawAvailable(), braw.available);
}

RAVESK_TEST_MAIN(TestDecoderProbe)
#include "tst_decoderprobe.moc"
