#pragma once

// The part of the application's graph the player and the grading work on,
// without a window: the library store, the journal and its toasts, the
// navigation, a real player (no sound, a clock that does not run, two
// threads) and the grade session with a short commit delay; over a library
// of one card whose clips are known by file name. Header-only: the player's
// and the grading screens' tests share it.

#include "FixtureLibrary.h"

#include "media/AudioOutput.h"
#include "media/GradeSession.h"
#include "media/PlaybackClock.h"
#include "media/PlayerModel.h"
#include "media/RawSource.h"
#include "model/AppLog.h"
#include "model/AppPaths.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/ToastCenter.h"

#include <QDir>
#include <QImage>

#include <atomic>
#include <memory>

namespace ravesk::test {

struct PlayerGraph
{
    ManualPlaybackClock clock;
    std::unique_ptr<LibraryStore> store;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<AppLog> log;
    std::unique_ptr<Navigation> nav;
    std::unique_ptr<PlayerModel> player;
    std::unique_ptr<GradeSession> grade;
    QUuid cardID;
    QMap<QString, QUuid> ids; // file name to clip identifier

    // A stand-in RAW decoder: clips of `frames` grey frames of 64 × 36; each
    // frame it develops is counted in `decodes` when given.
    static PlayerModel::RawOpener greyRaw(uint64_t frames, std::shared_ptr<std::atomic<int>> decodes = {})
    {
        return [frames, decodes](const QString &) {
            auto source = std::make_shared<RawSource>();
            source->frameCount = frames;
            source->frame = [decodes](uint64_t, RawSource::Quality, const std::optional<RawSettings> &, RawError *) {
                if (decodes)
                    ++*decodes;
                QImage frame(64, 36, QImage::Format_RGB32);
                frame.fill(qRgb(100, 100, 100));
                return frame;
            };
            return std::make_unique<RawPlayback>(source);
        };
    }

    // Fresh objects over an empty support folder; RAW clips open with
    // `rawOpener` (none: the decoders of the machine).
    void build(PlayerModel::RawOpener rawOpener = {})
    {
        QDir(AppPaths::support()).removeRecursively();
        store = std::make_unique<LibraryStore>();
        toasts = std::make_unique<ToastCenter>();
        log = std::make_unique<AppLog>();
        log->setToasts(toasts.get());
        nav = std::make_unique<Navigation>();
        PlayerModel::Options o;
        o.clock = &clock;
        o.threads = 2;
        o.audio = [] { return std::unique_ptr<AudioOutput>(); };
        o.rawOpener = std::move(rawOpener);
        player = std::make_unique<PlayerModel>(o);
        grade = std::make_unique<GradeSession>(*store, *player, *nav, *log);
        // Short enough for a quick test, long enough that a test's own steps
        // between changes never outlast it; nothing is timed.
        grade->setCommitDelayMs(60);
    }

    // The shoot in the store; its clips by file name in `ids`.
    void setShoot(const OneCardShoot &shoot)
    {
        cardID = shoot.cardID;
        ids = shoot.ids;
        store->setLibrary(shoot.library);
    }

    void reset()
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

    // Loads the clip into the player with its look; false when the library
    // has no such clip.
    bool load(const QString &name)
    {
        const std::optional<ClipRef> ref = store->clipRef(ids.value(name));
        if (!ref)
            return false;
        player->load(*store->card(ref->cardID), ref->clip, store->look(ref->clip));
        return true;
    }
};

} // namespace ravesk::test
