#pragma once

#include "media/AVDeadline.h"
#include "media/AVGuards.h"

#include <QString>

#include <chrono>
#include <memory>

namespace ravesk {

// One media file opened with FFmpeg for reading, its stream information
// loaded, every call bounded by a deadline.
class AVInput
{
public:
    // Time allowed for opening and probing, and again for each later step
    // that restarts it (making a thumbnail).
    static constexpr std::chrono::milliseconds defaultBudget{20000};

    // Null when the file cannot be opened or is no media FFmpeg reads.
    static std::unique_ptr<AVInput> open(const QString &path,
                                         std::chrono::milliseconds budget = defaultBudget);

    AVFormatContext *context() const { return m_context.get(); }
    AVDeadline &deadline() { return m_deadline; }

    // The first video stream that is a picture track (not cover art), or -1.
    int firstVideoStream() const;

    AVInput(const AVInput &) = delete;
    AVInput &operator=(const AVInput &) = delete;

private:
    explicit AVInput(std::chrono::milliseconds budget);

    // Declared first so it outlives the context that polls it.
    AVDeadline m_deadline;
    av::FormatContextPtr m_context;
};

} // namespace ravesk
