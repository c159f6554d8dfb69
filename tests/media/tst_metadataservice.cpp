/*
 * Tests the service that reads the clips of queued cards one after another and writes the results
 * into the library. Some tests run the real reader on files made by FFmpeg; others use a fake
 * provider that holds back its first answer, so the test can change the queue, a setting or the
 * library in the middle of a reading. Each test queues a card with enqueue(), waits for the
 * drained signal and then compares the stored clips with the ones it put in. The tests share one
 * Preferences object, which is installed globally and cleared of its thumbnail setting before each
 * test.
 */
#include "FfmpegClips.h"
#include "TestMain.h"

#include "media/MetadataReaderProvider.h"
#include "media/MetadataService.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "platform/Preferences.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Only the path and the name after its last slash are filled in; everything else keeps the
// defaults of a clip that has not been read.
Clip clipAt(const QString &relativePath)
{
    Clip c;
    c.relativePath = relativePath;
    c.fileName = relativePath.section(u'/', -1);
    return c;
}

// Records what is asked and answers when the test says so.
class HeldProvider final : public ClipMetadataProvider
{
public:
    // Records the request before answering. An immediate answer may lead straight to the next
    // request, and the lists must already hold this one by then.
    void read(const QString &filePath, const QUuid &, bool thumbnail, QObject *, Done done) override
    {
        asked.append(filePath);
        thumbnails.append(thumbnail);
        pending.append({std::move(done), thumbnail});
        if (answerAtOnce)
            answer(pending.size() - 1);
    }

    void answer(qsizetype i)
    {
        Reading r;
        // Sets the codec only, enough to show that the answer reached the clip.
        r.apply = [](Clip &c) { c.codec = QStringLiteral("H.264"); };
        // A thumbnail name is returned only if that request asked for one, so a clip read without
        // thumbnails shows whether its old name survives.
        if (pending[i].second)
            r.thumbnail = ThumbnailName;
        // Copied out of the list first: calling it may cause another read(), whose append can move
        // the list's storage while the function is still running.
        const Done done = pending[i].first;
        done(r);
    }

    static inline const QString ThumbnailName = QStringLiteral("held.jpg");
    bool answerAtOnce = true;
    QStringList asked;
    QList<bool> thumbnails;
    QList<std::pair<Done, bool>> pending;
};

// The object of a saved library whose "id" is `id`, searched at any depth.
QJsonObject findById(const QJsonValue &value, const QUuid &id)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        if (QUuid::fromString(o.value(u"id").toString()) == id)
            return o;
        for (const QJsonValue &v : o)
            if (QJsonObject found = findById(v, id); !found.isEmpty())
                return found;
    } else if (value.isArray()) {
        for (const QJsonValue &v : value.toArray())
            if (QJsonObject found = findById(v, id); !found.isEmpty())
                return found;
    }
    return {};
}

// A service whose first reading is held until release().
struct HeldService
{
    LibraryStore store;
    std::shared_ptr<HeldProvider> provider = std::make_shared<HeldProvider>();
    MetadataService service{provider};
    QSignalSpy drained{&service, &MetadataService::drained};

    // Runs before the service has any work, so the first request is sure to be held.
    HeldService() { provider->answerAtOnce = false; }

    void release()
    {
        // Must be set before the answer goes out, because the next request may come from within
        // that answer and would otherwise be held with nobody to release it.
        provider->answerAtOnce = true;
        provider->answer(0);
    }
};

} // namespace

class MetadataServiceTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_movie;
    QString m_mxf;
    std::unique_ptr<Preferences> m_preferences;

    // A card of the current shoot day, its copy at `root`.
    static CardOffload addCard(LibraryStore &store, const QString &root, const QList<Clip> &clips)
    {
        if (!store.currentDay())
            store.newDay(QDateTime::currentDateTimeUtc());
        CardOffload card;
        card.destinationPaths = {root};
        card.clips = clips;
        store.addCard(card, store.currentDay()->id);
        return card;
    }

    static Clip stored(LibraryStore &store, const QUuid &cardID, qsizetype index)
    {
        // The card must still be in the library, as the result of the lookup is dereferenced
        // unchecked. The clip is returned by value, a snapshot that later changes do not touch.
        return store.card(cardID)->clips.at(index);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!hasTool(QStringLiteral("ffmpeg")))
            QSKIP("ffmpeg is needed to make the test clip");
        const QMap<QString, QString> made = makeClips(
            m_dir.path(), {{"A001C001.MOV", {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1",
                                             "-c:v", "libx264", "-preset", "ultrafast"}},
                           // FFmpeg knows no average rate (0/0) for this stream.
                           {"B001C001.MXF", {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=1",
                                             "-c:v", "prores_aw"}}});
        QCOMPARE(made.size(), 2);
        m_movie = made.value("A001C001.MOV");
        m_mxf = made.value("B001C001.MXF");
        m_preferences = std::make_unique<Preferences>(m_dir.filePath("settings.ini"));
        // The global pointer does not own the object, so cleanupTestCase() has to clear it before
        // the unique_ptr destroys the preferences.
        Preferences::setShared(m_preferences.get());
    }

    void cleanupTestCase() { Preferences::setShared(nullptr); }

    // One test turns thumbnails off; removing the key gives each test the default again, whatever
    // ran before it.
    void init() { m_preferences->remove(QStringLiteral("thumbnails")); }

    // Every clip ends marked read; what could be read is applied, the rest
    // keeps what it had.
    void readsEveryClipOfTheCard()
    {
        QTemporaryDir card, thumbs;
        QVERIFY(QDir().mkpath(card.filePath("CLIPS")));
        QVERIFY(QFile::copy(m_movie, card.filePath("CLIPS/A001C001.MOV")));
        QFile note(card.filePath("CLIPS/notes.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("prise 3");
        // Puts the text on disk before the service looks at the file.
        note.close();

        LibraryStore store;
        // Has a codec and a thumbnail from before but no file on the card, so the test shows that
        // a failed reading erases neither.
        Clip kept = clipAt("CLIPS/gone.mov");
        kept.codec = QStringLiteral("ProRes 422");
        kept.thumbnail = QStringLiteral("old.jpg");
        const CardOffload c = addCard(store, card.path(),
                                      {clipAt("CLIPS/A001C001.MOV"), clipAt("CLIPS/notes.txt"), kept,
                                       clipAt("CLIPS/A002.braw")});

        MetadataService service(std::make_shared<MetadataReaderProvider>(thumbs.path()));
        QSignalSpy drained(&service, &MetadataService::drained);
        service.enqueue(c.id, card.path(), &store);
        // The service must count as running as soon as a card is queued, before the event loop has
        // had a turn.
        QVERIFY(service.isRunning());
        // wait() only sees a signal emitted after it starts, so the service has to finish through
        // the event loop and not inside enqueue(). The other tests rely on this as well.
        QVERIFY(drained.wait(20000));
        QVERIFY(!service.isRunning());

        const Clip movie = stored(store, c.id, 0);
        QVERIFY(movie.metadataRead);
        QCOMPARE(movie.codec, std::optional<QString>("H.264"));
        QCOMPARE(movie.width, std::optional<int>(320));
        QVERIFY(movie.duration && std::abs(*movie.duration - 1.0) < 0.05);
        // The thumbnail is named after the clip's id, in upper case and without braces.
        QCOMPARE(movie.thumbnail, std::optional<QString>(movie.id.toString(QUuid::WithoutBraces).toUpper() + ".jpg"));
        QVERIFY(QFile::exists(thumbs.filePath(*movie.thumbnail)));

        // The text file, the missing movie and the missing RAW file. Comparing whole clips proves
        // that nothing but the read mark has changed.
        for (int i : {1, 2, 3}) {
            Clip expected = c.clips.at(i);
            expected.metadataRead = true;
            QCOMPARE(stored(store, c.id, i), expected);
        }
    }

    // A stream rate FFmpeg does not know must not reach the library as NaN,
    // which no library file can hold: the library still saves, with the
    // stream's real rate.
    void unknownAverageRateStillSaves()
    {
        QTemporaryDir card, thumbs;
        QVERIFY(QFile::copy(m_mxf, card.filePath("B001C001.MXF")));
        LibraryStore store;
        const CardOffload c = addCard(store, card.path(), {clipAt("B001C001.MXF")});
        MetadataService service(std::make_shared<MetadataReaderProvider>(thumbs.path()));
        QSignalSpy drained(&service, &MetadataService::drained);
        service.enqueue(c.id, card.path(), &store);
        QVERIFY(drained.wait(20000));
        QCOMPARE(stored(store, c.id, 0).fps, std::optional<double>(25.0));

        // Saves at once and reads the file back, so the rate is checked in its stored form. If the
        // clip were missing from the file, the lookup would give 0 and the comparison would fail.
        QVERIFY(store.saveNow());
        QFile file(QDir(AppPaths::support()).filePath("bibliotheque.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject saved = findById(QJsonDocument::fromJson(file.readAll()).object(), c.clips[0].id);
        QCOMPARE(saved[u"fps"].toDouble(), 25.0);
    }

    void cardWithoutItsCopyEndsAllRead()
    {
        QTemporaryDir thumbs;
        LibraryStore store;
        // This folder is never created. The queue must still drain, with both clips marked as read
        // and otherwise unchanged.
        const CardOffload c = addCard(store, m_dir.filePath("unmounted"),
                                      {clipAt("A001C001.MOV"), clipAt("A001C002.MOV")});
        MetadataService service(std::make_shared<MetadataReaderProvider>(thumbs.path()));
        QSignalSpy drained(&service, &MetadataService::drained);
        service.enqueue(c.id, m_dir.filePath("unmounted"), &store);
        QVERIFY(drained.wait(20000));
        for (int i : {0, 1}) {
            Clip expected = c.clips.at(i);
            expected.metadataRead = true;
            QCOMPARE(stored(store, c.id, i), expected);
        }
    }

    // Cards are read in the order they were queued, by one drain; a card
    // queued twice is read twice; unknown cards are passed over.
    void queueOrder()
    {
        HeldService h;
        const CardOffload a = addCard(h.store, "/a", {clipAt("1.mov"), clipAt("2.mov")});
        const CardOffload b = addCard(h.store, "/b", {clipAt("3.mov")});

        h.service.enqueue(a.id, "/a", &h.store);
        // Waits until the first request is held, so that the next three cards are queued while a
        // reading is under way.
        QTRY_COMPARE(h.provider->asked.size(), 1);
        // This id belongs to no card, so its folder must not appear among the requests below.
        h.service.enqueue(QUuid::createUuid(), "/nowhere", &h.store);
        h.service.enqueue(b.id, "/b", &h.store);
        h.service.enqueue(a.id, "/a", &h.store);
        h.release();

        QVERIFY(h.drained.wait(5000));
        QCOMPARE(h.provider->asked, (QStringList{"/a/1.mov", "/a/2.mov", "/b/3.mov", "/a/1.mov", "/a/2.mov"}));
        // One signal for the whole queue, not one per card.
        QCOMPARE(h.drained.size(), 1);
    }

    // The setting is read again for every clip; without thumbnails a clip
    // keeps the name it had.
    void thumbnailSettingPerClip()
    {
        HeldService h;
        Clip first = clipAt("1.mov"), second = clipAt("2.mov");
        second.thumbnail = QStringLiteral("before.jpg");
        const CardOffload c = addCard(h.store, "/c", {first, second});

        h.service.enqueue(c.id, "/c", &h.store);
        QTRY_COMPARE(h.provider->asked.size(), 1);
        // Changed after the first clip was requested and before the second, so the first request
        // has thumbnails on and the second has them off.
        m_preferences->setValue(QStringLiteral("thumbnails"), false);
        h.release();
        QVERIFY(h.drained.wait(5000));

        QCOMPARE(h.provider->thumbnails, (QList<bool>{true, false}));
        QCOMPARE(stored(h.store, c.id, 0).thumbnail, std::optional<QString>(HeldProvider::ThumbnailName));
        QCOMPARE(stored(h.store, c.id, 1).thumbnail, std::optional<QString>("before.jpg"));
        QCOMPARE(stored(h.store, c.id, 1).codec, std::optional<QString>("H.264"));
    }

    // A production deleted while its card is read is not brought back.
    void deletedProductionStaysDeleted()
    {
        HeldService h;
        h.store.newProject(QStringLiteral("Court métrage"));
        const CardOffload c = addCard(h.store, "/d", {clipAt("1.mov"), clipAt("2.mov")});

        h.service.enqueue(c.id, "/d", &h.store);
        QTRY_COMPARE(h.provider->asked.size(), 1);
        // Deletes the card's production while its first clip is still being read. Both answers
        // then arrive for a card that no longer exists, and neither may add it again or stop the
        // queue from draining.
        h.store.deleteProject(h.store.project().id);
        QVERIFY(!h.store.card(c.id));
        h.release();
        QVERIFY(h.drained.wait(5000));
        QVERIFY(!h.store.card(c.id));
        QCOMPARE(h.provider->asked.size(), 2); // the clip list was taken at the start
    }
};

RAVESK_TEST_MAIN(MetadataServiceTest)
#include "tst_metadataservice.moc"
