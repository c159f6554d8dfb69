/*
 * Checks the sounds the application generates as WAV data, then the two players. The header is
 * read field by field at fixed offsets, and the samples behind it are decoded to judge length,
 * loudness, quiet ends and pitch. Where ffprobe is installed, it reads the same bytes as a second
 * opinion. The last tests call the system player and the fake one that records names.
 */
#include "GuiTestMain.h"
#include "Tools.h"

#include "app/SystemSoundPlayer.h"
#include "platform/FakeSoundPlayer.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>

using namespace ravesk;

namespace {

// Does no bounds check: the caller makes sure that four bytes exist from this offset on.
quint32 le32(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 le16(const QByteArray &b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

QList<qint16> samplesOf(const QByteArray &wav)
{
    QList<qint16> out;
    // Samples start after the 44 header bytes, two bytes each. The i + 1 test drops an odd last
    // byte: 49 bytes give the samples at 44 and 46 only.
    for (int i = 44; i + 1 < wav.size(); i += 2)
        out.append(qint16(le16(wav, i)));
    return out;
}

// Zero crossings per second: a rough measure of pitch.
double crossingsPerSecond(const QList<qint16> &s)
{
    int crossings = 0;
    // A crossing is a change of sign between neighbours, with zero counted as positive. A plain
    // 440 Hz tone crosses twice per cycle, so it gives about 880 per second.
    for (qsizetype i = 1; i < s.size(); ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / (double(s.size()) / SystemSoundPlayer::sampleRate);
}

} // namespace

class TestSounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wavFilesAreWellFormed_data();
    void wavFilesAreWellFormed();
    void anIndependentReaderAgrees();
    void glassIsHigherThanBasso();
    void playingWithoutAudioOutputIsHarmless();
    void fakeRecordsTheNames();
};

void TestSounds::wavFilesAreWellFormed_data()
{
    QTest::addColumn<Sound>("sound");
    QTest::newRow("Glass") << Sound::Glass;
    QTest::newRow("Basso") << Sound::Basso;
}

void TestSounds::wavFilesAreWellFormed()
{
    QFETCH(Sound, sound);
    const QByteArray wav = SystemSoundPlayer::wavData(sound);
    // Guards the reads below, the furthest of which ends at byte 44, and means there is something
    // after the header.
    QVERIFY(wav.size() > 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    // The RIFF size leaves out its own tag and size field, 8 bytes together.
    QCOMPARE(le32(wav, 4), quint32(wav.size() - 8));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le32(wav, 16), 16u);   // PCM format chunk
    QCOMPARE(le16(wav, 20), 1);     // PCM
    QCOMPARE(le16(wav, 22), 1);     // mono
    QCOMPARE(le32(wav, 24), quint32(SystemSoundPlayer::sampleRate));
    // Bytes per second: one channel of two-byte samples, so twice the sample rate.
    QCOMPARE(le32(wav, 28), quint32(SystemSoundPlayer::sampleRate * 2));
    QCOMPARE(le16(wav, 32), 2);
    QCOMPARE(le16(wav, 34), 16);
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(wav, 40), quint32(wav.size() - 44));

    const QList<qint16> s = samplesOf(wav);
    const double seconds = double(s.size()) / SystemSoundPlayer::sampleRate;
    QVERIFY2(seconds >= 0.2 && seconds <= 1.5, qPrintable(QString::number(seconds)));
    int peak = 0;
    for (qint16 v : s)
        peak = std::max(peak, std::abs(int(v)));
    QVERIFY(peak > 8000);   // audible
    QVERIFY(peak < 32767);  // not clipped
    // Starts and ends at rest, so there is no click.
    QVERIFY(std::abs(int(s.first())) < 200);
    QVERIFY(std::abs(int(s.last())) < 200);
}

void TestSounds::anIndependentReaderAgrees()
{
    if (!ravesk::test::hasTool(QStringLiteral("ffprobe")))
        QSKIP("ffprobe is not installed.");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Glass.wav"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(SystemSoundPlayer::wavData(Sound::Glass));
    // Closed before ffprobe starts, so that buffered bytes are in the file it opens.
    f.close();
    const auto r = ravesk::test::runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("-of"),
         QStringLiteral("default=noprint_wrappers=1"), path});
    QCOMPARE(r.exitCode, 0);
    const QString out = QString::fromLatin1(r.out);
    QVERIFY2(out.contains(QLatin1String("codec_name=pcm_s16le")), qPrintable(out));
    // A literal rate, so a change of SystemSoundPlayer::sampleRate fails here even if the header
    // follows it.
    QVERIFY2(out.contains(QLatin1String("sample_rate=44100")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("channels=1")), qPrintable(out));
}

void TestSounds::glassIsHigherThanBasso()
{
    const double glass = crossingsPerSecond(samplesOf(SystemSoundPlayer::wavData(Sound::Glass)));
    const double basso = crossingsPerSecond(samplesOf(SystemSoundPlayer::wavData(Sound::Basso)));
    // A ratio rather than exact pitches: the crossing count is rough, and a factor of five leaves
    // room for that.
    QVERIFY2(glass > 5 * basso, qPrintable(QStringLiteral("%1 vs %2").arg(glass).arg(basso)));
}

void TestSounds::playingWithoutAudioOutputIsHarmless()
{
    // The test machine has no sound card: playing must stay silent and quiet.
    SystemSoundPlayer player;
    player.play(Sound::Glass);
    player.play(Sound::Basso);
    player.play(Sound::Glass);
    // Turns the event loop while the player still exists, so work queued by the three calls can
    // run before it is destroyed.
    QTest::qWait(50);
}

void TestSounds::fakeRecordsTheNames()
{
    FakeSoundPlayer fake;
    SoundPlayer &player = fake;
    player.play(Sound::Glass);
    player.play(Sound::Basso);
    QCOMPARE(fake.played(), (QStringList{"Glass", "Basso"}));
}

RAVESK_TEST_GUI_MAIN(TestSounds)
#include "tst_sounds.moc"
