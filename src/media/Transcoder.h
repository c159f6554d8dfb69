#pragma once

#include "media/BurnIn.h"
#include "media/LUTCube.h"
#include "model/Enums.h"
#include "platform/BackgroundWork.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ravesk {

class LUTApplier;

// Writes the QuickTime proxy of one clip FFmpeg reads, with the clip's look
// and, when asked, its name and running timecode burnt in:
//
//   prores422  ProRes 422 ('apcn', 10 bits 4:2:2), source size, PCM audio
//   h264_1080  H.264, within 1920 × 1080, AAC audio
//   hevc_1080  HEVC ('hvc1', libx265), within 1920 × 1080, AAC audio
//   h264_720   H.264, within 1280 × 720, AAC audio
//
// Pictures are never enlarged and keep their display aspect. Every audio
// stream is carried over and the start timecode becomes the proxy's timecode
// track. The movie is written under a hidden name beside its final place and
// moved there, under the first free name, only once complete: a failed or
// stopped export leaves no file behind.
//
// The object runs exports on threads of its own and reports on the main
// thread; destroying it stops the exports in flight and waits for them.
class Transcoder : public QObject
{
    Q_OBJECT

public:
    // What writing one proxy gave: the path written, or the French reason it
    // was not, naming the file concerned (the source that cannot be read,
    // the proxy that cannot be written).
    struct Written
    {
        std::optional<QString> path;
        QString error;

        explicit operator bool() const { return path.has_value(); }
    };

    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(const Written &written)>;

    explicit Transcoder(QObject *parent = nullptr);
    ~Transcoder() override;

    // Exports `source` towards `output` (the name actually written may carry a
    // number, see freeOutputPath). `progress` is called on the main thread at
    // once, then every progressIntervalMs, then with 1.0 at the end, even after
    // a failure; `done` follows with what was written or why not. A preset
    // whose encoder this build lacks is refused without any progress call. An
    // export cannot be stopped once started: callers honour a cancel request
    // between clips.
    void exportProxy(const QString &source, const QString &output, TranscodePreset preset,
                     const std::optional<LUTCube> &cube, const std::optional<BurnIn> &burnIn,
                     Progress progress, Done done);

    void setProgressIntervalMs(int ms) { m_progressIntervalMs = ms; }

    // ---- The work itself, on the calling thread --------------------------------

    // Writes the proxy and returns the path written, or the reason nothing
    // was: the source cannot be read, the preset's encoder is missing, the
    // file cannot be written, or `stop` was raised. `progress` hears the
    // fraction done from the working thread.
    static Written transcode(const QString &source, const QString &output, TranscodePreset preset,
                             const std::optional<LUTCube> &cube, const std::optional<BurnIn> &burnIn,
                             const std::function<void(double)> &progress, const std::atomic<bool> &stop);

    // `wanted` when nothing stands there, else the first free
    // "<folder>/<name without extension>_<n>.mov" from n = 2.
    static QString freeOutputPath(const QString &wanted);

    // Whether this build holds the preset's encoder.
    static bool isAvailable(TranscodePreset preset);

    // The proxy's picture size for a source picture of `display` size (its
    // pixel aspect applied): fitted inside the preset's bound, never enlarged,
    // even sides.
    static QSize outputSize(QSize display, TranscodePreset preset);

    // Dresses one picture in place: the look, then the burn-in of the frame
    // `seconds` from the clip's start. No state; safe on any thread.
    static void dress(QImage &frame, const LUTApplier *look, const std::optional<BurnIn> &burnIn,
                      double seconds);

    // Writes a proxy from pictures the application makes itself (the RAW
    // clips, which FFmpeg cannot read), with the same encoders, the same
    // hidden name and the same move into place as every other proxy. One
    // thread uses it, frame after frame.
    class PictureWriter
    {
    public:
        // Opens the hidden file beside `output` for pictures of `size` (even
        // sides), each lasting frameDurationNum / frameDurationDen seconds.
        // `timecode` ("HH:MM:SS:FF") becomes the timecode track when it reads
        // at the rate; without it there is none. Nothing, with the reason in
        // `error`, when the movie cannot be started.
        static std::unique_ptr<PictureWriter> open(const QString &output, TranscodePreset preset, QSize size,
                                                   int frameDurationNum, int frameDurationDen,
                                                   const std::optional<QString> &timecode, QString *error);
        ~PictureWriter();

        // Appends the next frame (any size: it is scaled to the movie's).
        bool append(const QImage &frame);
        // Whether the movie has a timecode track.
        bool hasTimecode() const;
        // Completes the movie and moves it to the first free name from the
        // output; the reason when that fails, the hidden file then removed.
        Written finish();
        // Why the last append failed (French, naming the movie).
        QString lastError() const;
        // Drops the movie and its hidden file.
        void discard();

        struct State;

    private:
        explicit PictureWriter(std::unique_ptr<State> state);
        std::unique_ptr<State> m_state;
    };

private:
    struct Export;

    int m_progressIntervalMs = 300;
    // Last: destroyed first, it stops the exports and waits for them.
    BackgroundWork m_work;
};

} // namespace ravesk
