#pragma once

#include "media/RawClipReader.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace ravesk {

namespace braw {
struct IBlackmagicRaw;
struct IBlackmagicRaw5;
struct IUnknown;
struct IBlackmagicRawClip;
} // namespace braw

class BRAWCallback;
class BRAWLibrary;

using BRAWClipInfo = RawClipInfo;

// One Blackmagic RAW clip opened through the SDK (see BRAWLibrary). Decoding
// runs on the SDK's CPU pipeline: the SDK's Metal path, and the blit that
// copies its frames out of GPU memory, have no Linux counterpart here, so
// `usesGPU` is always false.
//
// Every frame request waits for the SDK's answer for at most requestTimeout
// (a minute): an SDK that never calls back gives an error instead of a hung
// application, and the reader refuses every later request at once. The
// request's state belongs jointly to the waiting caller and to the SDK's
// job, so an answer that comes after the caller gave up lands in memory that
// is still alive.
class BRAWReader final : public RawClipReader
{
public:
    ~BRAWReader() override;

    // Opens the clip at `path`; nothing (and `error`, when given) when the SDK
    // is absent or the clip cannot be read.
    static std::unique_ptr<BRAWReader> open(const QString &path, RawError *error = nullptr);

    static bool isAvailable();
    // "intégrée à l'application", the folder the SDK was loaded from, or
    // nothing when it is absent.
    static std::optional<QString> libraryLocation();

    // The longest wait for one frame; tests shorten it.
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeout(std::chrono::milliseconds timeout);

    // The error value of this bridge: domain "BlackmagicRAW".
    static RawError error(const QString &message, int32_t code);

    const RawClipInfo &info() const override { return m_info; }
    bool usesGPU() const override { return false; }

    QImage copyFrame(uint64_t index, int scale, double iso, double kelvin, double tint, double exposure,
                     RawError *error = nullptr) override;
    QImage copyFrame(uint64_t index, int scale);

    struct FrameRequest;

private:
    BRAWReader() = default;

    // Runs one request; false with `error` filled when the SDK did not answer
    // in time (the reader is then out of use).
    bool runRequest(const std::shared_ptr<FrameRequest> &request, uint64_t index, RawError *error);
    bool readInfo(RawError *error);

    const BRAWLibrary *m_library = nullptr;
    braw::IUnknown *m_codecObject = nullptr; // the codec as created
    braw::IBlackmagicRaw *m_codec6 = nullptr;
    braw::IBlackmagicRaw5 *m_codec5 = nullptr;
    braw::IBlackmagicRawClip *m_clip = nullptr;
    BRAWCallback *m_callback = nullptr;
    std::mutex m_lock; // one frame at a time
    RawClipInfo m_info;
    std::optional<RawError> m_unanswered; // set once the SDK stopped answering
};

namespace BRAWText {

// An integral value as an integer ("12", "-3"), any other with "%g".
QString numberText(double value);

// RGBA bytes into an image: nothing when there are no bytes, a side is 0 or
// the rows (sizeBytes / height) are shorter than 4 × width.
QImage imageFromBytes(const void *bytes, uint32_t width, uint32_t height, uint32_t sizeBytes);

} // namespace BRAWText

} // namespace ravesk
