#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace ravesk {

struct Clip;

// What a media reader learnt about one clip file. Every field but `extra` is
// absent when the reader did not learn it. A plain value: built by the readers
// on worker threads, applied to the library on the main thread.
struct ClipMetadata
{
    std::optional<double> duration; // seconds
    std::optional<QString> codec;   // display name ("ProRes 422 HQ", "H.264", ...)
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> fps;
    std::optional<QString> timecode; // "HH:MM:SS:FF", ";" before the frames for drop-frame
    std::optional<int> audioChannels;
    std::optional<QDateTime> created;
    std::optional<QString> camera; // set by the RAW readers; not copied onto the clip
    QMap<QString, QString> extra;  // vendor metadata

    // Copies what was read onto a library clip: the technical fields are
    // overwritten (an unknown value clears the clip's), the recording date
    // only when known, the vendor keys fill scene, shot and take only where
    // the user left them empty, and "good_take" circles an unflagged clip.
    void apply(Clip &clip) const;

    bool operator==(const ClipMetadata &) const = default;
};

} // namespace ravesk
