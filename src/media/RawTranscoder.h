#pragma once

#include "media/BurnIn.h"
#include "media/LUTCube.h"
#include "media/RawSource.h"
#include "model/Enums.h"
#include "model/RawSettings.h"
#include "platform/BackgroundWork.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ravesk {

// Writes the proxy movie of one RAW clip (Blackmagic RAW, or RED while its
// reader is available), which FFmpeg cannot read: every frame is decoded at
// half size through a RawSource with the clip's RAW development settings,
// scaled to the proxy size, dressed with the look and the burn-in like every
// other proxy, and written with the proxies' encoders (Transcoder's picture
// writer: hidden name, moved into place once complete), with a timecode
// track. A frame that cannot be decoded repeats the previous one and is
// counted; the first one must decode.
class RawTranscoder : public QObject
{
    Q_OBJECT

public:
    // The stop request, shared by the caller and the writer.
    struct Flag
    {
        std::mutex lock;
        bool value = false;

        void raise()
        {
            const std::lock_guard<std::mutex> hold(lock);
            value = true;
        }
        bool raised()
        {
            const std::lock_guard<std::mutex> hold(lock);
            return value;
        }
    };

    struct Result
    {
        std::optional<QString> error; // nothing: written without any problem
        bool gpu = false;              // the RAW decoder ran on the GPU
        std::optional<QString> path;   // where the proxy was written
    };

    // Called on the main thread with the fraction done; false stops the export.
    using Progress = std::function<bool(double fraction)>;
    using Done = std::function<void(const Result &result)>;

    explicit RawTranscoder(QObject *parent = nullptr);
    ~RawTranscoder() override;

    // Exports on a worker thread at low priority; `done` follows on the main
    // thread. Never throws.
    void exportProxy(const QString &source, const QString &output, TranscodePreset preset,
                     const std::optional<RawSettings> &raw, const std::optional<LUTCube> &cube,
                     const std::optional<BurnIn> &burnIn, const std::optional<QString> &startTC, Progress progress,
                     Done done);

    // ---- The work itself, on the calling thread --------------------------------

    // `report` hears the fraction done after the first frame, every fourth
    // and the last.
    static Result write(const QString &source, const QString &output, TranscodePreset preset,
                        const std::optional<RawSettings> &raw, const std::optional<LUTCube> &cube,
                        const std::optional<BurnIn> &burnIn, const std::optional<QString> &startTC, Flag &cancel,
                        const std::function<void(double)> &report);

    // The same over a source already open (tests use a scripted one).
    static Result write(const std::shared_ptr<RawSource> &source, const QString &output, TranscodePreset preset,
                        const std::optional<RawSettings> &raw, const std::optional<LUTCube> &cube,
                        const std::optional<BurnIn> &burnIn, const std::optional<QString> &startTC, Flag &cancel,
                        const std::function<void(double)> &report);

    // The proxy's size for a decoded frame: prores422 keeps it, the others fit
    // inside 1920 × 1080 or 1280 × 720 without enlarging; rounded half away
    // from zero, then at least 2 and even.
    static QSize outputSize(int width, int height, TranscodePreset preset);

    // One frame's duration as value / scale seconds: 1001 / (R × 1000) for the
    // 23.976 family, 1 / r for whole rates, else 1000 / round(fps × 1000)
    // (1000 / 1000 below 1 frame per second).
    struct Duration
    {
        int value = 1;
        int scale = 25;
    };
    static Duration frameDuration(double fps);

private:
    // Last: destroyed first, it stops the exports and waits for them.
    BackgroundWork m_work{BackgroundWork::Order::parallel, BackgroundWork::Priority::background};
};

} // namespace ravesk
