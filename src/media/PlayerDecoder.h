#pragma once

#include "media/FrameSource.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ravesk {

class FFmpegAudioReader;
class LUTApplier;

// One picture of the player: the frame as decoded and the same frame with
// the look the player showed when it was made.
struct PlayerFrame
{
    qint64 index = -1;
    QImage picture; // ungraded, Format_RGB32
    QImage graded;  // with the look; the picture itself without a look
    quint64 look = 0; // the look generation `graded` carries
};

// The player's decode thread: opens clips, decodes the frames the player
// asks for (one still at a time, the newest request winning) or, while
// playing, the frames ahead of the playhead, and decodes the sound. While
// playing, a second thread turns each decoded frame into its picture and
// grades it into a small queue, so decoding the next frame and converting
// this one run side by side. The threads live as long as the decoder and are
// joined by its destructor. Every public function is called from the main
// thread; `notify` is called from either thread when something is ready.
class PlayerDecoder
{
public:
    struct Opened
    {
        bool ok = false;
        FrameSourceInfo info;
        int soundRate = 0;     // 0: no sound
        int soundChannels = 0;
    };
    // What the thread has to tell, taken at once by the main thread.
    struct Events
    {
        std::optional<Opened> opened;
        std::optional<PlayerFrame> still;
        qint64 endIndex = -1; // the decoder met the clip's last frame
        QString error;        // in French; playback must stop
    };

    PlayerDecoder(FrameSourceOpener opener, int threads, std::function<void()> notify);
    ~PlayerDecoder();

    PlayerDecoder(const PlayerDecoder &) = delete;
    PlayerDecoder &operator=(const PlayerDecoder &) = delete;

    // Opens a clip; everything asked for the previous one is dropped.
    void open(const QString &path, QSize bound);
    // One frame for a still picture: a newer request replaces an older one.
    void requestFrame(qint64 index);
    // Frames from `from` on, one way (1 forward, -1 backward), with the sound
    // from there when `sound` is true (forward only).
    // `fromShown`: frame `from` is on screen already, decoding starts at the
    // next one (the sound still starts at `from`).
    void play(qint64 from, int direction, bool sound, bool fromShown = false);
    void stop();
    // Where the playhead is, in frames: frames already behind it are skipped.
    void setTarget(double frame) { m_target.store(frame); }
    void setLook(std::shared_ptr<const LUTApplier> look, quint64 generation);

    Events takeEvents();
    // The newest queued frame that is due at `target` (at or before it
    // playing forward, at or after it backward); the older ones are dropped.
    std::optional<PlayerFrame> takeDue(double target);
    // No frame waits in the queue nor is on its way to it.
    bool queueEmpty() const;
    // Frames ready in the queue.
    int queued() const;
    // Frames are still being made for the run (false once the run met the
    // clip's end or an error).
    bool filling() const;
    // Up to `maxBytes` of decoded sound.
    QByteArray takeSound(qint64 maxBytes);

    // Pictures kept for stepping back, in bytes.
    static constexpr qint64 cacheBytes = 320ll << 20;
    // While playing, at most this many of them (half a second at 25 fps).
    static constexpr int playbackCacheFrames = 12;
    // Frames decoded ahead of the playhead, ready or on their way.
    static constexpr int queueLength = 6;
    // Frames decoded and waiting for their conversion.
    static constexpr int pendingLength = 2;

private:
    // A decoded frame on its way to the queue.
    struct Pending
    {
        quint64 run = 0;
        qint64 index = -1;
        FrameSource::Picture picture;
    };

    void run();
    void grade();
    PlayerFrame produce(qint64 index, qint64 keepFrom, const std::shared_ptr<const LUTApplier> &look,
                        quint64 lookGeneration);
    void remember(qint64 index, const QImage &picture, bool playing = false);
    bool fileGone() const;
    QString fileGoneMessage() const;
    QString unreadableMessage(const QString &why) const;
    // Tells the main thread, without holding the lock meanwhile.
    void postUnlocked(std::unique_lock<std::mutex> &lock);

    FrameSourceOpener m_opener;
    int m_threads;
    std::function<void()> m_notify;
    std::atomic<double> m_target{0};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    // Requests, under m_mutex.
    std::optional<QString> m_openPath;
    QSize m_bound{1920, 1080};
    std::optional<qint64> m_stillIndex;
    quint64 m_run = 0; // playing runs; a frame of an older run is dropped
    bool m_playing = false;
    int m_direction = 1;
    qint64 m_next = 0; // next frame to make while playing
    bool m_sound = false;
    bool m_soundSeek = false;
    double m_soundFrom = 0;
    std::shared_ptr<const LUTApplier> m_look;
    quint64 m_lookGeneration = 0;
    // Results, under m_mutex.
    Events m_events;
    std::deque<PlayerFrame> m_queue;
    std::deque<Pending> m_pending;
    int m_grading = 0; // frames taken from m_pending, not yet queued
    std::condition_variable m_gradeWake;
    QByteArray m_soundBuffer;
    int m_soundBytesPerSecond = 0;

    // The decode thread's own state.
    QString m_path;
    std::unique_ptr<FrameSource> m_source;
    std::unique_ptr<FFmpegAudioReader> m_audio;
    qint64 m_lastStill = -1;
    // Recent pictures, filled by both threads.
    std::mutex m_cacheMutex;
    std::map<qint64, QImage> m_cache;
    std::deque<qint64> m_cacheOrder;

    // Last: started once everything else exists.
    std::thread m_thread;
    std::thread m_gradeThread;
};

} // namespace ravesk
