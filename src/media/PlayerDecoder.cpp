/*
 * Clips, stills, sound and playback frames come through two worker loops that share their state
 * under m_mutex and let go of it for slow work. run() takes one job per pass, in a fixed order: a
 * clip to open, a still, sound, then a playback frame. A playback frame goes from run() through
 * m_pending to grade(), which converts it and puts it in m_queue, where takeDue() finds it; stills
 * skip that path and go through produce(). open(), play() and stop() raise m_run, and work begun
 * under an older value is dropped when it comes back.
 */
#include "media/PlayerDecoder.h"

#include "media/FFmpegAudioReader.h"
#include "media/FFmpegFrameSource.h"
#include "media/LUTApplier.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace ravesk {

namespace {

} // namespace

// The threads start in the body, after m_opener has its default, because run() may call it at
// once. A thread count below 1 becomes 1.
PlayerDecoder::PlayerDecoder(FrameSourceOpener opener, int threads, std::function<void()> notify)
    : m_opener(std::move(opener)), m_threads(std::max(threads, 1)), m_notify(std::move(notify))
{
    if (!m_opener)
        m_opener = [](const QString &path, int threads) -> std::unique_ptr<FrameSource> {
            return FFmpegFrameSource::open(path, threads);
        };
    m_thread = std::thread([this] { run(); });
    m_gradeThread = std::thread([this] { grade(); });
}

// m_quit is set under the mutex so that a thread between its test of it and its wait cannot miss
// the wake-up. A decode or conversion under way is finished first, so `notify` may still be called
// until both joins return, and must not wait for the thread that destroys the decoder.
PlayerDecoder::~PlayerDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_gradeWake.notify_all();
    m_thread.join();
    m_gradeThread.join();
}

// m_openPath holds a single path, so a clip asked for before the thread took the last one replaces
// it. Clearing m_events keeps results of the previous clip from being taken as the new one's.
void PlayerDecoder::open(const QString &path, QSize bound)
{
    {
        std::lock_guard lock(m_mutex);
        m_openPath = path;
        m_bound = bound;
        m_stillIndex.reset();
        m_playing = false;
        ++m_run;
        m_queue.clear();
        m_pending.clear();
        m_soundBuffer.clear();
        m_events = {};
    }
    m_wake.notify_all();
}

void PlayerDecoder::requestFrame(qint64 index)
{
    {
        std::lock_guard lock(m_mutex);
        m_stillIndex = index;
        // A still finished but not yet taken answers the older request, so it goes too.
        m_events.still.reset();
    }
    m_wake.notify_all();
}

void PlayerDecoder::play(qint64 from, int direction, bool sound, bool fromShown)
{
    {
        std::lock_guard lock(m_mutex);
        m_stillIndex.reset();
        m_events.still.reset();
        m_playing = true;
        ++m_run;
        m_direction = direction < 0 ? -1 : 1;
        // With `from` 10 already shown, a backward run starts at 9 and a forward one at 11.
        m_next = fromShown ? from + m_direction : from;
        m_queue.clear();
        m_pending.clear();
        m_sound = sound && m_direction > 0;
        m_soundBuffer.clear();
        m_soundSeek = m_sound;
        // Set before the lock is released: with a playhead left at 500 by an earlier run, a
        // forward run from 10 would skip straight to 500.
        m_target.store(double(from));
    }
    m_wake.notify_all();
}

// Nobody is woken, as there is nothing new to do: a busy thread finds its run outdated when it
// takes the lock again. Events not yet taken stay.
void PlayerDecoder::stop()
{
    std::lock_guard lock(m_mutex);
    m_playing = false;
    ++m_run;
    m_queue.clear();
    m_pending.clear();
    m_soundBuffer.clear();
}

// Applies to frames whose grading starts from now on. Those already queued keep their old look,
// which their `look` number tells.
void PlayerDecoder::setLook(std::shared_ptr<const LUTApplier> look, quint64 generation)
{
    std::lock_guard lock(m_mutex);
    m_look = std::move(look);
    m_lookGeneration = generation;
}

PlayerDecoder::Events PlayerDecoder::takeEvents()
{
    std::lock_guard lock(m_mutex);
    Events events = std::move(m_events);
    // A moved-from optional still counts as holding a value, so without this reset the same events
    // would be reported twice.
    m_events = {};
    return events;
}

std::optional<PlayerFrame> PlayerDecoder::takeDue(double target)
{
    std::optional<PlayerFrame> due;
    {
        std::lock_guard lock(m_mutex);
        const int d = m_direction;
        // Multiplying by the direction lets one test serve both ways. At target 10.4, a forward
        // queue of 9, 10, 11 gives 10 and keeps 11; a backward queue of 12, 11, 10 gives 11 and
        // keeps 10. The small margin lets a target of 9.9999999 count as 10.
        while (!m_queue.empty() && d * m_queue.front().index <= d * target + 1e-6) {
            due = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    if (due)
        m_wake.notify_all();
    return due;
}

bool PlayerDecoder::queueEmpty() const
{
    std::lock_guard lock(m_mutex);
    // Adds up the three places a frame can be in after its decode. Frames change place under the
    // mutex, so none is missed between two of them.
    return m_queue.empty() && m_pending.empty() && m_grading == 0;
}

int PlayerDecoder::queued() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size());
}

bool PlayerDecoder::filling() const
{
    std::lock_guard lock(m_mutex);
    // False does not mean that all was shown: frames may still be queued or in conversion, which
    // queueEmpty() tells.
    return m_playing;
}

QByteArray PlayerDecoder::takeSound(qint64 maxBytes)
{
    QByteArray taken;
    {
        std::lock_guard lock(m_mutex);
        // Rounded down to a multiple of four bytes: of 10 bytes, 8 are taken and 2 stay for the
        // next call. A negative `maxBytes` gives nothing.
        const qint64 n = std::min<qint64>(maxBytes, m_soundBuffer.size()) & ~qint64(3);
        if (n <= 0)
            return {};
        taken = m_soundBuffer.left(n);
        m_soundBuffer.remove(0, n);
    }
    m_wake.notify_all();
    return taken;
}

// `notify` may call back into the decoder, whose functions take this same non-recursive mutex.
// Requests may have changed by the time the lock is taken again, so callers must not rely on what
// they read before.
void PlayerDecoder::postUnlocked(std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    if (m_notify)
        m_notify();
    lock.lock();
}

bool PlayerDecoder::fileGone() const
{
    return !QFileInfo::exists(m_path);
}

QString PlayerDecoder::fileGoneMessage() const
{
    return QStringLiteral("Le plan « %1 » n’est plus sur le disque : la lecture est arrêtée.")
        .arg(QFileInfo(m_path).fileName());
}

QString PlayerDecoder::unreadableMessage(const QString &why) const
{
    return QStringLiteral("Lecture impossible du plan « %1 » : %2")
        .arg(QFileInfo(m_path).fileName(),
             why.isEmpty() ? QStringLiteral("le fichier est illisible ou endommagé.") : why);
}

// The oldest inserted picture goes first; storing an index again replaces its picture but not its
// place in the order. A 1920 × 1080 picture at four bytes a pixel takes 8,294,400 bytes, so 40
// fit, or 12 while playing. At least two are allowed, however large they are.
void PlayerDecoder::remember(qint64 index, const QImage &picture, bool playing)
{
    if (picture.isNull())
        return;
    std::lock_guard lock(m_cacheMutex);
    const qint64 frameBytes = std::max<qint64>(1, picture.sizeInBytes());
    size_t capacity = size_t(std::max<qint64>(2, cacheBytes / frameBytes));
    // Playing keeps the last half second or so: the pictures let go of make the
    // next ones, where a cache growing by a picture a frame would ask the
    // system for fresh memory at every frame.
    if (playing)
        capacity = std::min(capacity, size_t(playbackCacheFrames));
    if (m_cache.insert_or_assign(index, picture).second)
        m_cacheOrder.push_back(index);
    while (m_cache.size() > capacity && !m_cacheOrder.empty()) {
        m_cache.erase(m_cacheOrder.front());
        m_cacheOrder.pop_front();
    }
}

// Makes a still on the decode thread, from the cache if it can. Call it without m_mutex, which it
// takes itself. A null picture in the result means that the frame could not be had.
PlayerFrame PlayerDecoder::produce(qint64 index, qint64 keepFrom, const std::shared_ptr<const LUTApplier> &look,
                                   quint64 lookGeneration)
{
    PlayerFrame frame;
    frame.index = index;
    {
        // Released before m_mutex is taken below: grade() takes m_cacheMutex while holding
        // m_mutex, and the opposite nesting here could deadlock.
        std::lock_guard cacheLock(m_cacheMutex);
        if (const auto cached = m_cache.find(index); cached != m_cache.end())
            frame.picture = cached->second;
    }
    if (frame.picture.isNull()) {
        QSize bound;
        {
            std::lock_guard lock(m_mutex);
            bound = m_bound;
        }
        frame.picture = m_source->frame(index, bound, keepFrom,
                                        [this](qint64 i, const QImage &picture) { remember(i, picture); });
        remember(index, frame.picture);
    }
    if (frame.picture.isNull())
        return frame;
    frame.graded = look ? look->applied(frame.picture) : frame.picture;
    frame.look = lookGeneration;
    return frame;
}

void PlayerDecoder::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_openPath) {
            const QString path = *m_openPath;
            m_openPath.reset();
            lock.unlock();
            m_source.reset();
            m_audio.reset();
            {
                // The cache is keyed by frame index alone, so pictures left from the previous clip
                // would be served as this one's.
                std::lock_guard cacheLock(m_cacheMutex);
                m_cache.clear();
                m_cacheOrder.clear();
            }
            m_lastStill = -1;
            m_path = path;
            Opened opened;
            std::unique_ptr<FrameSource> source = m_opener(path, m_threads);
            std::unique_ptr<FFmpegAudioReader> audio;
            QString error;
            if (source) {
                opened.ok = true;
                opened.info = source->info();
                if (opened.info.hasAudio) {
                    const auto *ffmpeg = dynamic_cast<const FFmpegFrameSource *>(source.get());
                    // Sound that cannot be opened is no error: the rate stays 0 and the clip plays
                    // silent.
                    audio = FFmpegAudioReader::open(path, ffmpeg ? ffmpeg->startSeconds() : 0.0);
                    if (audio) {
                        opened.soundRate = audio->sampleRate();
                        opened.soundChannels = audio->channels();
                    }
                }
            } else {
                error = QFileInfo::exists(path)
                            ? unreadableMessage(QStringLiteral("ce n’est pas une vidéo que le lecteur sait décoder."))
                            : QStringLiteral("Le plan « %1 » est introuvable : %2")
                                  .arg(QFileInfo(path).fileName(), QFileInfo(path).absolutePath());
            }
            lock.lock();
            // m_source is still null here, so nothing of the clip given up remains when the next
            // pass opens the newer one.
            if (m_openPath)
                continue; // a newer clip was asked for meanwhile
            m_source = std::move(source);
            m_audio = std::move(audio);
            m_soundBytesPerSecond = m_audio ? m_audio->bytesPerSecond() : 0;
            m_events.opened = opened;
            if (!error.isEmpty())
                m_events.error = error;
            postUnlocked(lock);
            continue;
        }
        if (!m_source) {
            m_wake.wait(lock);
            continue;
        }

        if (m_stillIndex) {
            const qint64 index = *m_stillIndex;
            m_stillIndex.reset();
            const auto look = m_look;
            const quint64 lookGeneration = m_lookGeneration;
            lock.unlock();
            // Going backwards, the frames decoded on the way are kept so the
            // next steps back are immediate.
            qint64 keepFrom = -1;
            // After a still at 100, a request for 99 passes 75 as the first frame to keep; near
            // the start it stops at 0.
            if (m_lastStill >= 0 && index < m_lastStill)
                keepFrom = std::max<qint64>(0, index - 24);
            PlayerFrame frame;
            QString error;
            if (fileGone())
                error = fileGoneMessage();
            else
                frame = produce(index, keepFrom, look, lookGeneration);
            // Once the end is known, a missing picture is no longer reported as an error.
            if (error.isEmpty() && frame.picture.isNull() && m_source->endIndex() < 0)
                error = unreadableMessage(m_source->error());
            lock.lock();
            if (!frame.picture.isNull())
                m_lastStill = index;
            if (!m_stillIndex && !m_openPath) { // else a newer request wins
                if (!frame.picture.isNull())
                    m_events.still = std::move(frame);
                if (m_source->endIndex() >= 0)
                    m_events.endIndex = m_source->endIndex();
                if (!error.isEmpty())
                    m_events.error = error;
                postUnlocked(lock);
            }
            continue;
        }

        if (m_playing && m_sound && m_audio
            && m_soundBuffer.size() < m_soundBytesPerSecond) { // a second of sound ahead
            const bool seek = m_soundSeek;
            const double from = m_next / std::max(1.0, m_source->info().fps);
            // Cleared before unlocking, so that a play() arriving during the read can set it again
            // and have its own seek done.
            m_soundSeek = false;
            const quint64 run = m_run;
            lock.unlock();
            if (seek)
                m_audio->seek(from);
            const QByteArray samples = m_audio->read();
            lock.lock();
            // Samples read for an older run belong to another position. An empty read ends the
            // sound only; the pictures go on.
            if (run == m_run) {
                if (samples.isEmpty())
                    m_sound = false; // the end of the sound
                else
                    m_soundBuffer.append(samples);
            }
            continue;
        }

        // Decoding keeps just ahead of the conversion: a frame decoded long
        // before its turn to be converted would be chosen by an old playhead.
        if (m_playing && int(m_pending.size()) < pendingLength
            && int(m_queue.size() + m_pending.size()) + m_grading < queueLength) {
            // Until the decoder has met the end, this is only an estimate, and a forward run may
            // go past it. Only a known end stops it here.
            const qint64 last = m_source->endIndex() >= 0 ? m_source->endIndex()
                                                          : std::max<qint64>(0, m_source->info().frameCount - 1);
            // Frames the playhead has already passed are not worth making.
            qint64 index = m_next;
            const double target = m_target.load();
            // Forward, with m_next at 10 and the playhead at 13.7, frame 13 is made next. Backward
            // from 10 with the playhead at 7.2, it is 8.
            if (m_direction > 0)
                index = std::max(index, qint64(std::floor(target)));
            else
                index = std::min(index, qint64(std::ceil(target)));
            if (index < 0 || (m_direction > 0 && index > last && m_source->endIndex() >= 0)) {
                m_playing = false;
                m_events.endIndex = std::max<qint64>(0, last);
                postUnlocked(lock);
                continue;
            }
            const quint64 run = m_run;
            const QSize bound = m_bound;
            lock.unlock();
            QString error;
            FrameSource::Picture picture;
            // The file is looked for before each frame (a stat, cheap beside a
            // decode): a clip deleted or unmounted under the player stops it
            // with a message, although the open file could still be read.
            if (fileGone())
                error = fileGoneMessage();
            if (error.isEmpty()) {
                QImage cached;
                {
                    std::lock_guard cacheLock(m_cacheMutex);
                    if (const auto found = m_cache.find(index); found != m_cache.end())
                        cached = found->second;
                }
                // A cached picture is wrapped as if just decoded, so it takes the same way through
                // grade() and gets the current look.
                if (!cached.isNull())
                    picture = [cached] { return cached; };
                else
                    picture = m_source->decode(index, bound);
            }
            if (error.isEmpty() && !picture && m_source->endIndex() < 0)
                error = fileGone() ? fileGoneMessage() : unreadableMessage(m_source->error());
            lock.lock();
            if (run != m_run)
                continue;
            if (!error.isEmpty()) {
                m_playing = false;
                m_events.error = error;
                postUnlocked(lock);
            } else if (!picture) {
                // Past the end: the decoder now knows the last frame.
                m_playing = false;
                m_events.endIndex = m_source->endIndex();
                postUnlocked(lock);
            } else {
                // Moved on only after the run check, so a late decode cannot disturb the position
                // a newer play() has set.
                m_next = index + m_direction;
                m_pending.push_back({run, index, std::move(picture)});
                m_gradeWake.notify_one();
                if (m_direction > 0 && m_source->endIndex() >= 0 && m_next > m_source->endIndex()) {
                    m_events.endIndex = m_source->endIndex();
                    postUnlocked(lock);
                }
            }
            continue;
        }
        // Sleeps until a request comes, or room is made by takeDue(), takeSound() or grade(). An
        // early wake-up is harmless, as each condition is tested again.
        m_wake.wait(lock);
    }
}

void PlayerDecoder::grade()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_pending.empty()) {
            m_gradeWake.wait(lock);
            continue;
        }
        // A frame whose successor is due already would never be shown (the
        // display takes the newest frame due): it is not converted.
        const double target = m_target.load();
        // With 10 and 11 pending and the playhead at 11, frame 10 is dropped. The last one is kept
        // even when late, so there is still something to show.
        while (m_pending.size() > 1 && m_direction * m_pending[1].index <= m_direction * target + 1e-6)
            m_pending.pop_front();
        Pending pending = std::move(m_pending.front());
        m_pending.pop_front();
        // Counted in the same hold of the lock that takes the frame out of m_pending, so it still
        // fills one of the queueLength places during conversion.
        ++m_grading;
        m_wake.notify_all(); // room for the next decode
        // The look of now, not of when the frame was decoded.
        const auto look = m_look;
        const quint64 lookGeneration = m_lookGeneration;
        lock.unlock();
        PlayerFrame frame;
        frame.index = pending.index;
        // The conversion happens here, outside the lock, while run() decodes the next frame.
        frame.picture = pending.picture();
        pending.picture = {}; // the decoded frame goes back to the decoder
        if (!frame.picture.isNull()) {
            frame.graded = look ? look->applied(frame.picture) : frame.picture;
            frame.look = lookGeneration;
        }
        lock.lock();
        --m_grading;
        if (pending.run != m_run) {
            // The dropped frame has freed its place, which the decode thread may be waiting for.
            m_wake.notify_all();
            continue;
        }
        // Kept only while its run stands: a picture of a clip left behind
        // must not land in the next clip's cache.
        remember(frame.index, frame.picture, true);
        if (frame.picture.isNull()) {
            m_playing = false;
            m_pending.clear();
            // Still the run's clip: the message names it.
            m_events.error = unreadableMessage({});
        } else {
            m_queue.push_back(std::move(frame));
        }
        postUnlocked(lock);
        m_wake.notify_all();
    }
}

} // namespace ravesk
