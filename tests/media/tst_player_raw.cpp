// The player's RAW path, over the stand-in for the Blackmagic RAW SDK: the
// clips are scripts whose every pixel holds the frame index, so what the
// player shows can be read back.

#include "FakeBraw.h"
#include "TestMain.h"

#include "media/BRAW.h"
#include "media/PlaybackClock.h"
#include "media/PlayerModel.h"
#include "media/braw/BRAWReader.h"
#include "model/CardOffload.h"
#include "model/Clip.h"
#include "model/Look.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ravesk;
using namespace ravesk::test;

namespace {

int frameShown(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QRgb p = image.pixel(0, 0);
    return qRed(p) + 256 * qGreen(p);
}

// The frames the stand-in was asked to decode since the last reset.
QList<int> decodes()
{
    QList<int> out;
    static const QRegularExpression line(QStringLiteral("^decode (\\d+)"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(fakeBrawJournal());
    while (it.hasNext())
        out << it.next().captured(1).toInt();
    return out;
}

// The decode scales asked since the last reset (1 half, 2 quarter).
QStringList scales()
{
    QStringList out;
    static const QRegularExpression line(QStringLiteral("^scale (\\S+)"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(fakeBrawJournal());
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

} // namespace

class PlayerRawTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ManualPlaybackClock m_clock;
    CardOffload m_card;

    std::unique_ptr<PlayerModel> makePlayer()
    {
        PlayerModel::Options options;
        options.clock = &m_clock;
        return std::make_unique<PlayerModel>(options);
    }

    Clip rawClip(const QString &name, int frames, int delayMs = 0)
    {
        QJsonObject script{{"width", 64}, {"height", 32}, {"fps", 25}, {"frames", frames}};
        if (delayMs > 0)
            script["delayMs"] = delayMs;
        writeBrawClip(m_dir.path(), name, script);
        Clip clip;
        clip.id = QUuid::createUuid();
        clip.fileName = name;
        clip.relativePath = name;
        return clip;
    }

    // Waits until no decode is in flight and nothing waits.
    static void settle(PlayerModel &player, int frame)
    {
        QTRY_COMPARE(frameShown(player.rawImage()), frame);
        QTest::qWait(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        useFakeBraw();
        QVERIFY(BRAW::isAvailable()); // what the start-up probe learns
        m_card.id = QUuid::createUuid();
        m_card.destinationPaths = {m_dir.path()};
    }

    void aRawClipOpensOnTheRawPathAndAMediaClipLeavesIt()
    {
        auto player = makePlayer();
        QSignalSpy raw(player.get(), &PlayerModel::rawChanged);
        Clip clip = rawClip("A001.braw", 100);
        RawSettings settings;
        settings.kelvin = 5600;
        clip.raw = settings;
        QVERIFY(clip.isRawPlayable());
        player->load(m_card, clip, std::nullopt);
        QVERIFY(player->isRaw());
        QCOMPARE(raw.count(), 1);
        QCOMPARE(player->rawSettings(), std::optional<RawSettings>(settings));
        QCOMPARE(player->duration(), 4.0);
        QCOMPARE(player->fps(), 25.0);
        settle(*player, 0);
        QCOMPARE(frameShown(player->rawReference()), 0);
        QCOMPARE(player->currentFrame(), player->rawImage());

        // The same clip again keeps its decoder and frame; another starts at 0.
        player->step(7);
        settle(*player, 7);
        player->load(m_card, clip, std::nullopt);
        QCOMPARE(player->brawIndex(), quint64(7));
        player->load(m_card, rawClip("A002.braw", 50), std::nullopt);
        QCOMPARE(player->brawIndex(), quint64(0));
        settle(*player, 0);

        // A clip the decoder cannot open leaves the path, silently.
        Clip broken = rawClip("A003.braw", 10);
        QFile f(m_dir.filePath("A003.braw"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a script");
        f.close();
        player->load(m_card, broken, std::nullopt);
        QVERIFY(!player->isRaw());
        QVERIFY(player->errorMessage().isEmpty());
    }

    void stepsAndSeeksAreClampedAndRounded()
    {
        auto player = makePlayer();
        player->load(m_card, rawClip("S001.braw", 101), std::nullopt);
        settle(*player, 0);
        player->step(3);
        settle(*player, 3);
        player->step(-5); // back 5 from 3 shows 0
        settle(*player, 0);
        QCOMPARE(player->brawIndex(), quint64(0));
        player->seek(0.495); // 49.5 of the 100 intervals rounds up
        settle(*player, 50);
        player->seek(1.0);
        settle(*player, 100);
        player->step(5); // past the last frame stays on it
        QCOMPARE(player->brawIndex(), quint64(100));
        QCOMPARE(player->seconds(), 4.0);

        // A clip without frames: seeking anywhere asks for frame 0.
        player->load(m_card, rawClip("S002.braw", 0), std::nullopt);
        player->seek(0.7);
        QCOMPARE(player->brawIndex(), quint64(0));
    }

    void requestsDuringADecodeCollapseToTheLatest()
    {
        auto player = makePlayer();
        player->load(m_card, rawClip("B001.braw", 40, 150), std::nullopt);
        settle(*player, 0);
        resetFakeBrawJournal();
        // One decode starts; three requests arrive while it runs.
        player->renderBRAW(5);
        player->renderBRAW(6);
        player->renderBRAW(7);
        player->renderBRAW(8);
        settle(*player, 8);
        QCOMPARE(decodes(), (QList<int>{5, 8}));
        QCOMPARE(player->seconds(), 8 / 25.0);
    }

    void playingFollowsTheClockAndStopsAtTheEnds()
    {
        auto player = makePlayer();
        player->load(m_card, rawClip("P001.braw", 100), std::nullopt);
        settle(*player, 0);
        player->step(10);
        settle(*player, 10);

        // Rate 2 from frame 10: one second later the target is frame 60.
        resetFakeBrawJournal();
        player->play(2);
        QCOMPARE(player->rate(), 2.0f);
        m_clock.advanceUs(1'000'000);
        QTRY_COMPARE(player->brawIndex(), quint64(60));
        QTRY_VERIFY(!scales().isEmpty());
        // Playing decodes at a quarter of the size.
        QCOMPARE(scales().first(), QStringLiteral("qrtr"));

        // Stopping decodes the frame on screen again, at half size: once the
        // quarter-size one is on screen, so nothing of it is still to come.
        settle(*player, 60);
        resetFakeBrawJournal();
        player->togglePlay();
        QCOMPARE(player->rate(), 0.0f);
        QTRY_COMPARE(decodes(), (QList<int>{60}));
        QCOMPARE(scales(), (QStringList{"half"}));
        settle(*player, 60);
        // Stopping while paused decodes nothing.
        resetFakeBrawJournal();
        player->stopBRAW();
        QTest::qWait(60);
        QVERIFY(decodes().isEmpty());

        // Past the last frame: clamped, stopped, shown.
        player->play(1);
        m_clock.advanceUs(10'000'000);
        QTRY_COMPARE(player->rate(), 0.0f);
        QCOMPARE(player->brawIndex(), quint64(99));
        settle(*player, 99);
        // Forward from the last frame rewinds to the first.
        player->play(1);
        QCOMPARE(player->brawIndex(), quint64(0));
        player->play(0);

        // Backwards from frame 0 stops at once on frame 0.
        player->play(-1);
        m_clock.advanceUs(40'000);
        QTRY_COMPARE(player->rate(), 0.0f);
        QCOMPARE(player->brawIndex(), quint64(0));
    }

    void aSlowDecoderSkipsFramesInsteadOfFallingBehind()
    {
        auto player = makePlayer();
        player->load(m_card, rawClip("D001.braw", 500, 120), std::nullopt);
        settle(*player, 0);
        resetFakeBrawJournal();
        player->play(1);
        // Two seconds of clip time pass while the decoder manages a few frames.
        for (int i = 0; i < 50; ++i) {
            m_clock.advanceUs(40'000);
            QTest::qWait(5);
        }
        QTRY_VERIFY(player->brawIndex() >= 50);
        QVERIFY(decodes().size() < 50);
        QVERIFY(player->droppedFrames() > 0);
        QCOMPARE(player->seconds() > 1.5, true);
        player->play(0);
    }

    void aLookChangeDecodesTheFrameAgainWithIt()
    {
        auto player = makePlayer();
        player->load(m_card, rawClip("L001.braw", 20), std::nullopt);
        settle(*player, 0);
        player->step(4);
        settle(*player, 4);
        QCOMPARE(player->rawImage().pixel(0, 0), player->rawReference().pixel(0, 0));
        Look look;
        look.id = QUuid::createUuid();
        look.name = QStringLiteral("Nuit");
        look.cdl.slope = {0.2, 0.2, 0.2};
        resetFakeBrawJournal();
        player->setLook(look, true);
        QCOMPARE(player->lookName(), QStringLiteral("Nuit"));
        QTRY_VERIFY(player->rawImage().pixel(0, 0) != player->rawReference().pixel(0, 0));
        QCOMPARE(frameShown(player->rawReference()), 4);
        QCOMPARE(decodes(), (QList<int>{4}));
    }
};

RAVESK_TEST_MAIN(PlayerRawTest)
#include "tst_player_raw.moc"
