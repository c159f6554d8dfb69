#pragma once

#include "media/ClipReading.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

struct AVFormatContext;

namespace ravesk {

class AVInput;

// Reads the technical metadata of clip files and makes their thumbnails.
// Stateless; every function may run on any thread and none throws.
namespace MetadataReader {

// Lower-case extensions read through FFmpeg.
const QSet<QString> &avReadable();

// The one entry point for the rest of the application. The reader is chosen
// by the file's lower-cased extension: RED files and Blackmagic RAW files go
// to their RAW readers (nothing when their SDK is missing), the extensions of
// avReadable() to FFmpeg, any other file gives nothing without being opened.
// A thumbnail is made only when `thumbnail` is true, into `thumbnailsFolder`
// (the application's thumbnails folder when not given). Blocks while reading.
ClipReading readWithThumbnail(const QString &path, const QUuid &clipID, bool thumbnail);
ClipReading readWithThumbnail(const QString &path, const QUuid &clipID, bool thumbnail,
                              const QString &thumbnailsFolder);

// The file goes to a RAW reader, whose decoding is heavy.
bool isRaw(const QString &path);

// The FFmpeg reader. Absent when the file cannot be opened as media; a
// partly readable file gives the fields that could be read.
std::optional<ClipMetadata> read(const QString &path);
std::optional<ClipMetadata> read(AVInput &input);

// The start timecode of an opened file: from its first timecode track
// ("tmcd", "tc64") when it has one, else from the container's timecode tag.
std::optional<QString> startTimecode(AVFormatContext *context);

// The timecode text of a timecode track's first sample. `subtype` is the
// sample description's four-character code, `quanta` its whole frames per
// second, `flags` its timecode flags (bit 0: drop-frame).
std::optional<QString> timecodeFromSample(quint32 subtype, const QByteArray &sample,
                                          quint32 quanta, quint32 flags);

// A timecode tag as FFmpeg reports it ("01:00:00;00"), checked and written
// with two digits per field; absent when it is no timecode.
std::optional<QString> timecodeFromTag(const QString &tag);

// The display name of a four-character codec code (most significant byte
// first): the ProRes family, "H.264", "HEVC", "DNxHD", "DNxHR", "JPEG 2000";
// any other code gives its own characters.
QString codecName(quint32 code);

// The four bytes of a code as text, "?" when one is not ASCII, trimmed.
QString fourCC(quint32 code);

// A stream's nominal frame rate from its average and real base rates:
// absent unless one of them is a finite number above 0 (FFmpeg reports 0/0
// for a rate it does not know).
std::optional<double> frameRate(int averageNum, int averageDen, int realNum, int realDen);

// A recording date as the containers write it (ISO 8601, with or without
// fractions and zone); absent when it does not parse.
std::optional<QDateTime> parseCreationTime(const QString &text);

} // namespace MetadataReader

} // namespace ravesk
