#pragma once

// The objects the grading screens work on, over a library of small clips
// made with the ffmpeg tool: the store, the journal and its toasts, the
// navigation, a real player (no sound, a clock that does not run) and the
// grade session with a short commit delay. RAW clips open on a stand-in
// decoder giving grey frames.

#include "../media/FfmpegClips.h"

#include "media/AudioOutput.h"
#include "media/GradeSession.h"
#include "media/PlaybackClock.h"
#include "media/PlayerModel.h"
#include "media/RawSource.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/MediaSupport.h"
#include "model/Navigation.h"
#include "model/ToastCenter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace ravesk::test {

class GradingFixture
{
public:
    QTemporaryDir dir;
    ManualPlaybackClock clock;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<Navigation> nav;
    std::unique_ptr<PlayerModel> player;
    std::unique_ptr<GradeSession> grade;
    QUuid cardID;
    QMap<QString, QUuid> ids;

    // The clips of the card, made once per test process.
    static QStringList clipNames() { return {"a.mov", "b.mov", "c.mov", "x.braw", "y.R3D"}; }

    bool makeMedia()
    {
        MediaSupport::setBrawAvailable(true);
        const QStringList rgb = {"-c:v", "png", "-pix_fmt", "rgb24"};
        auto plain = [&](const QString &colour) {
            return QStringList{"-f", "lavfi", "-i",
                               QStringLiteral("color=c=%1:size=160x90:rate=25:duration=0.4").arg(colour)}
                   + rgb;
        };
        return makeClips(dir.path(), {{"a.mov", plain("0x806040")}, {"b.mov", plain("0x404040")},
                                      {"c.mov", plain("0xc0c0c0")}})
                   .size()
               == 3;
    }

    // Fresh objects and library; `metadata` gives camera values by clip name.
    void start(const QMap<QString, QMap<QString, QString>> &metadata = {})
    {
        QDir(AppPaths::support()).removeRecursively();
        store = std::make_unique<LibraryStore>();
        toasts = std::make_unique<ToastCenter>();
        // Toasts stay while a test counts them, however slow the machine.
        toasts->setLifetimes(600000, 600000);
        log = std::make_unique<AppLog>();
        log->setToasts(toasts.get());
        nav = std::make_unique<Navigation>();
        PlayerModel::Options o;
        o.clock = &clock;
        o.threads = 2;
        o.audio = [] { return std::unique_ptr<AudioOutput>(); };
        o.rawOpener = [](const QString &) {
            auto source = std::make_shared<RawSource>();
            source->frameCount = 10;
            source->frame = [](uint64_t, RawSource::Quality, const std::optional<RawSettings> &, RawError *) {
                QImage frame(64, 36, QImage::Format_RGB32);
                frame.fill(qRgb(100, 100, 100));
                return frame;
            };
            return std::make_unique<RawPlayback>(source);
        };
        player = std::make_unique<PlayerModel>(o);
        grade = std::make_unique<GradeSession>(*store, *player, *nav, *log);
        grade->setCommitDelayMs(60);

        Library library;
        Project project;
        project.name = QStringLiteral("Film");
        ShootDay day;
        CardOffload card;
        card.roll = QStringLiteral("A001");
        card.destinationPaths = {dir.path()};
        cardID = card.id;
        ids.clear();
        for (const QString &name : clipNames()) {
            Clip clip;
            clip.relativePath = name;
            clip.fileName = name;
            clip.scene = QStringLiteral("12");
            clip.shot = QStringLiteral("3");
            clip.cameraMetadata = metadata.value(name);
            card.clips.append(clip);
            ids.insert(name, clip.id);
        }
        day.cards.append(card);
        project.days.append(day);
        project.currentDayID = day.id;
        library.projects.append(project);
        library.currentProjectID = project.id;
        store->setLibrary(library);
    }

    void stop()
    {
        grade.reset();
        player.reset();
        nav.reset();
        log.reset();
        toasts.reset();
        store.reset();
    }

    Clip stored(const QString &name) const
    {
        const std::optional<ClipRef> ref = store->clipRef(ids.value(name));
        return ref ? ref->clip : Clip{};
    }

    // Loads the clip into the player and waits for its first frame.
    bool open(const QString &name)
    {
        const std::optional<ClipRef> ref = store->clipRef(ids.value(name));
        if (!ref)
            return false;
        player->load(*store->card(ref->cardID), ref->clip, store->look(ref->clip));
        return QTest::qWaitFor(
                   [&] { return !player->sourceImage().isNull() || !player->errorMessage().isEmpty(); }, 60000)
               && player->errorMessage().isEmpty();
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast &t : toasts->toasts())
            texts.append(t.title + QStringLiteral(": ") + t.detail);
        return texts;
    }

    void clearToasts()
    {
        for (const Toast &t : QList<Toast>(toasts->toasts()))
            toasts->dismiss(t.id);
    }

    QList<LogEntry> entries(LogEntry::Level level) const
    {
        QList<LogEntry> found;
        for (const LogEntry &e : log->entries())
            if (e.level == level)
                found.append(e);
        return found;
    }
};

} // namespace ravesk::test
