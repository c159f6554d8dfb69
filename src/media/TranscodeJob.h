#pragma once

#include "model/CardOffload.h"
#include "model/Enums.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/TranscodeSpec.h"
#include "workflow/WorkflowCenter.h"

#include <QString>

#include <optional>

namespace ravesk {

class LibraryStore;

// The proxy job of a run: every playable clip of the offloaded card becomes
// a QuickTime proxy with its look baked in and, when asked, its name and
// timecode burnt in, in "{projet}/<folder>/{date}_{jour}/{bobine}" under the
// current production's first enabled destination (the card's first copy when
// none is enabled). Clips are read from the card's first copy. The job holds
// one transcoding slot of the resource gate, pauses while copies run when the
// production asks for it, and follows the suspend and cancel requests between
// clips.
//
// Blackmagic RAW and RED clips need their decoder; without it they get no
// proxy and one error line. With it they go through the RAW proxy writer
// (RawTranscoder), whose progress also carries the cancel request.
namespace TranscodeJob {

// How often a paused job looks again: while copies run, and while the user
// holds it suspended.
struct Timing
{
    int copyPauseMs = 500;
    int suspendMs = 300;
};

// "_PR422", "_H264", "_HEVC", "_720".
QString suffix(TranscodePreset preset);

// The proxy's name for a clip file: its name without extension, the
// preset's suffix and ".mov".
QString proxyFileName(const QString &clipFileName, TranscodePreset preset);

// The proxy folder's path relative to the base folder.
QString relativeFolder(const TranscodeSpec &spec, const Project &project, const std::optional<ShootDay> &day,
                       const CardOffload &card);

// The folder the proxies of a card go into.
QString proxyFolder(const TranscodeSpec &spec, const Project &project, const std::optional<ShootDay> &day,
                    const CardOffload &card);

// The runner the workflow center calls for each proxy job. The exports run
// on threads of a transcoder owned by `center`; `store` is used for as long
// as the center lives.
WorkflowCenter::FollowUpRunner runner(WorkflowCenter &center, LibraryStore *store, Timing timing = {});

} // namespace TranscodeJob

// Hands the proxy job to the workflow center, in place of the "not
// available" ending it gives proxy jobs without a runner.
void installTranscodeJob(WorkflowCenter &center, LibraryStore *store);

} // namespace ravesk
