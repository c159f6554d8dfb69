#pragma once

#include "workflow/ResourceGate.h"
#include "workflow/VolumeProbe.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace ravesk {

class AppLog;
class JobRecord;
class LibraryStore;

// What a follow-up job on an offloaded card needs of the workflow center:
// the library, the journal, the resource gate with the probe that names the
// disks, and the center's way of ending a job that could not start.
struct FollowUpContext
{
    LibraryStore *store = nullptr;
    AppLog *log = nullptr;
    QPointer<ResourceGate> gate;
    std::shared_ptr<VolumeProbe> probe;
    std::function<void(JobRecord *job, const QString &reason)> skip;
    // How often a running job looks whether a cancel was asked.
    int pollMs = 200;
};

// The station's block size for reading and copying: "bufferMB" MiB, 8 when
// unset or below 1.
qint64 stationBufferBytes();

} // namespace ravesk
