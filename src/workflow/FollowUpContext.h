#pragma once

#include "platform/BackgroundWork.h"
#include "platform/Disks.h"
#include "workflow/ResourceGate.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace ravesk {

class AppLog;
class JobRecord;
class LibraryStore;

// What a follow-up job on an offloaded card needs of the workflow center:
// the library, the journal, the resource gate, the service that says which
// disk holds a folder (asked off the main thread, DiskReading), the center's
// background work, and the center's way of ending a job that could not start.
struct FollowUpContext
{
    LibraryStore *store = nullptr;
    AppLog *log = nullptr;
    QPointer<ResourceGate> gate;
    std::shared_ptr<const Disks> disks;
    std::function<void(JobRecord *job, const QString &reason)> skip;
    // Where the jobs' own threads run, and who hears their results: the
    // center's, so that quitting stops and waits for them.
    BackgroundWork *work = nullptr;
    QPointer<QObject> receiver;
    // How often a running job looks whether a cancel was asked.
    int pollMs = 200;
};

// The station's block size for reading and copying: "bufferMB" MiB, 8 when
// unset or below 1.
qint64 stationBufferBytes();

} // namespace ravesk
