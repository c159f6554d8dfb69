#pragma once

#include "engine/OffloadPhase.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace ravesk {

// A snapshot of a run, handed to the progress callback.
struct OffloadProgress
{
    OffloadPhase phase = OffloadPhase::waiting;
    qint64 totalBytes = 0;        // sizes of every scanned file, skipped ones included
    int totalFiles = 0;
    int doneFiles = 0;            // copied, skipped or failed so far, in scan order
    QString currentFile;
    double fraction = 0;          // work done over total work, at most 1
    double bytesPerSecond = 0;    // bytes read from the source to copy them, over the seconds since the start
    std::optional<double> remaining; // estimated seconds left
    qint64 sourceBytesDone = 0;
    QList<qint64> verifiedBytes;  // bytes read back, one counter per destination
    qint64 sourceVerifiedBytes = 0;
    QStringList fileNames;        // paths relative to the destinations, in scan order
    QList<uint8_t> fileStates;    // TaskCode raw values, same order as fileNames
};

} // namespace ravesk
