// What reaches stderr: Qt's uncategorized notes of its audio back-end and
// platform, and FFmpeg's messages, each under a category of the
// application that is silent by default and shown by the logging rules.

#include "GuiTestMain.h"

#include "app/LogRouting.h"
#include "media/AVInput.h"
#include "media/FFmpegLog.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

using namespace ravesk;

// Sends messages through the installed log handlers and checks which come out, under what category
// and at what level. initTestCase puts capture in place and LogRouting on top of it, so what the
// routing lets through ends in g_seen, which the tests read through seen(). init sets the default
// rules again and empties that list before each test, so rules opened by one test do not reach the
// next. The table-driven tests call categoryOf and typeOf directly and need no captured message.
Q_DECLARE_METATYPE(QtMsgType)

namespace {

// The category is held as bytes of its own, since the context given to a message handler is only
// lent for the call.
struct Message
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Guards g_seen: Qt calls the handler on the thread that logs, and ffmpegLinesInParts logs from a
// second one.
QMutex g_lock;
QList<Message> g_seen;

// Stands for the handler in place before the application's (Qt's default
// one prints to stderr).
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QMutexLocker hold(&g_lock);
    g_seen.append({type, QByteArray(context.category ? context.category : ""), text});
}

// Returns a copy taken under the lock, so a test can walk it while further messages are appended.
QList<Message> seen()
{
    const QMutexLocker hold(&g_lock);
    return g_seen;
}

// The name lies under qt.multimedia so that the rule "qt.multimedia.*" matches it. Its warnings
// are on unless a rule turns them off.
Q_LOGGING_CATEGORY(multimediaLog, "qt.multimedia.test")

// A QuickTime movie whose header never comes: what FFmpeg meets in a clip
// still being written or cut short.
QString movieWithoutHeader(const QString &folder)
{
    // Each atom starts with a big-endian size that counts its own 8 bytes of size and type: 0x14
    // is 20, for 8 + 4 + 4 + 4, and 0x1008 is 4104, for 8 + 4096. The file ends there, with no
    // moov atom.
    QByteArray bytes;
    bytes += QByteArray::fromHex("00000014") + "ftyp" + "qt  " + QByteArray(4, '\0') + "qt  ";
    bytes += QByteArray::fromHex("00001008") + "mdat" + QByteArray(4096, '\x5a');
    const QString path = folder + QStringLiteral("/A001C003.mov");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    // The QFile closes on return, so the bytes are written out before the caller opens the path.
    return path;
}

} // namespace

class TestLogRouting : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Everything the tests send, the noise and one warning of the
    // application's own.
    void sendAll()
    {
        qWarning("PulseAudioService: pa_context_connect() failed");
        qWarning("This plugin does not support raise()");
        qCWarning(multimediaLog, "no audio device");
        // The open has to fail: it is this failure that makes FFmpeg log its error.
        QVERIFY(!AVInput::open(movieWithoutHeader(m_dir.path())));
        qWarning("Ravesk: the mount table cannot be watched; new volumes will not be noticed");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // capture goes first because the routing hands its messages to the handler it finds in
        // place; installed afterwards, capture would replace the routing.
        qInstallMessageHandler(capture);
        LogRouting::install();
    }

    void init()
    {
        QLoggingCategory::setFilterRules(LogRouting::defaultRules());
        const QMutexLocker hold(&g_lock);
        g_seen.clear();
    }

    void cleanupTestCase() { QLoggingCategory::setFilterRules(QString()); }

    void uncategorizedMessagesOfQt_data()
    {
        // An empty routedTo means that categoryOf gives no category and the message keeps its own.
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("routedTo");
        QTest::newRow("sound server") << QByteArray("default") << "PulseAudioService: pa_context_connect() failed"
                                      << QByteArray("ravesk.qt.audio");
        QTest::newRow("platform") << QByteArray("default") << "This plugin does not support raise()"
                                  << QByteArray("ravesk.qt.platform");
        // A null QByteArray stands for a null category pointer, as opposed to the name "default".
        QTest::newRow("no category at all") << QByteArray() << "This plugin does not support propagateSizeHints()"
                                            << QByteArray("ravesk.qt.platform");
        // Same text as the "platform" row: the category alone makes the difference.
        QTest::newRow("a category of its own") << QByteArray("qt.qpa.xcb") << "This plugin does not support raise()"
                                               << QByteArray();
        QTest::newRow("the application's") << QByteArray("default") << "Icons: no icon for the symbol \"x\""
                                           << QByteArray();
        QTest::newRow("only at the start") << QByteArray("default") << "Ravesk: PulseAudioService: gone"
                                           << QByteArray();
    }

    void uncategorizedMessagesOfQt()
    {
        QFETCH(QByteArray, category);
        QFETCH(QString, text);
        QFETCH(QByteArray, routedTo);
        // constData() of a null QByteArray is still a valid pointer to an empty string, so the
        // null has to be passed explicitly.
        const QLoggingCategory *routed = LogRouting::categoryOf(category.isNull() ? nullptr : category.constData(),
                                                                text);
        // A null QByteArray equals an empty one, so a null result matches the rows without a
        // target.
        QCOMPARE(QByteArray(routed ? routed->categoryName() : nullptr), routedTo);
    }

    // At the default level only the application's own warning is printed.
    void theDefaultLevelPrintsOnlyTheApplicationsWarnings()
    {
        sendAll();
        const QList<Message> all = seen();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().type, QtWarningMsg);
        QCOMPARE(all.first().category, QByteArray("default"));
        QVERIFY(all.first().text.startsWith(QStringLiteral("Ravesk: the mount table")));
    }

    // Asked for, each shows under its category, FFmpeg's error as a warning.
    void rulesShowThemUnderTheirCategories()
    {
        // Where several rules match a category the last one wins, so these lines must follow the
        // defaults to override them.
        QLoggingCategory::setFilterRules(LogRouting::defaultRules()
                                         + QStringLiteral("\nravesk.qt.audio.warning=true"
                                                          "\nravesk.qt.platform.warning=true"
                                                          "\nravesk.ffmpeg.warning=true"
                                                          "\nqt.multimedia.*.warning=true"));
        sendAll();
        QMap<QByteArray, QStringList> byCategory;
        for (const Message &m : seen()) {
            QCOMPARE(m.type, QtWarningMsg);
            byCategory[m.category].append(m.text);
        }
        // Whole lists are compared, so a message delivered twice fails as well.
        QCOMPARE(byCategory.value("ravesk.qt.audio"), QStringList{"PulseAudioService: pa_context_connect() failed"});
        QCOMPARE(byCategory.value("ravesk.qt.platform"), QStringList{"This plugin does not support raise()"});
        QCOMPARE(byCategory.value("qt.multimedia.test"), QStringList{"no audio device"});
        const QStringList ffmpeg = byCategory.value("ravesk.ffmpeg");
        // FFmpeg may log several lines for one failed open and put a prefix before the text, hence
        // a search among all of them by their ending.
        QVERIFY2(std::any_of(ffmpeg.cbegin(), ffmpeg.cend(),
                             [](const QString &t) { return t.endsWith(QStringLiteral("moov atom not found")); }),
                 qPrintable(ffmpeg.join(QLatin1Char('\n'))));
        // Just the application's own warning is left here: a routed message does not also appear
        // under "default".
        QCOMPARE(byCategory.value("default").size(), 1);
    }

    void ffmpegLevels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type"); // -1: never kept
        QTest::newRow("panic") << AV_LOG_PANIC << int(QtCriticalMsg);
        QTest::newRow("fatal") << AV_LOG_FATAL << int(QtCriticalMsg);
        QTest::newRow("error") << AV_LOG_ERROR << int(QtWarningMsg);
        QTest::newRow("warning") << AV_LOG_WARNING << int(QtInfoMsg);
        QTest::newRow("info") << AV_LOG_INFO << int(QtDebugMsg);
        QTest::newRow("verbose") << AV_LOG_VERBOSE << int(QtDebugMsg);
        QTest::newRow("debug") << AV_LOG_DEBUG << -1;
        QTest::newRow("trace") << AV_LOG_TRACE << -1;
    }

    void ffmpegLevels()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        const std::optional<QtMsgType> given = FFmpegLog::typeOf(level);
        // -1 lies outside QtMsgType, whose values start at 0 with QtDebugMsg, so it cannot be
        // mistaken for a level.
        QCOMPARE(given ? int(*given) : -1, type);
    }

    // A line FFmpeg hands in parts is one message, of its most serious
    // part's level; a line of each thread stays whole.
    void ffmpegLinesInParts()
    {
        // Without a type suffix the rule opens every level, debug included, so the AV_LOG_DEBUG
        // line below is dropped by its level and not by the rules.
        QLoggingCategory::setFilterRules(QStringLiteral("ravesk.ffmpeg=true"));
        av_log(nullptr, AV_LOG_INFO, "Stream #0:0: ");
        av_log(nullptr, AV_LOG_WARNING, "Video: prores, ");
        std::thread other([] { av_log(nullptr, AV_LOG_ERROR, "from another thread\n"); });
        // Joining before the last part fixes the order: the other thread's line is complete while
        // this one's still waits for its newline, so it comes out first.
        other.join();
        av_log(nullptr, AV_LOG_INFO, "1920x1080\n");
        av_log(nullptr, AV_LOG_DEBUG, "never kept\n");
        const QList<Message> all = seen();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).text, QStringLiteral("from another thread"));
        QCOMPARE(all.at(0).type, QtWarningMsg);
        QCOMPARE(all.at(1).text, QStringLiteral("Stream #0:0: Video: prores, 1920x1080"));
        // The parts are info, warning, info; the warning is the most serious and maps to
        // QtInfoMsg, where info alone would give QtDebugMsg.
        QCOMPARE(all.at(1).type, QtInfoMsg);
        for (const Message &m : all)
            QCOMPARE(m.category, QByteArray("ravesk.ffmpeg"));
    }
};

RAVESK_TEST_GUI_MAIN(TestLogRouting)
#include "tst_logrouting.moc"
