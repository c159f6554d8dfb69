/*
 * Exports the proxies of one offloaded card as a follow-up job. The runner gathers the settings
 * and the decodable clips into a shared Pass, waits for the compute slot, then nextClip starts one
 * export at a time. Each export's completion callback moves the index on and calls nextClip again,
 * which is also where pause, suspend and cancel requests are looked at between clips. The walk
 * leaves through end, which gives the slot back and calls the completion callback. Failed clips do
 * not stop the walk: they leave error lines on the job, from which finish picks the final state.
 */
#include "media/TranscodeJob.h"

#include "media/BRAW.h"
#include "media/LookBaker.h"
#include "media/MetadataReader.h"
#include "media/RED.h"
#include "media/RawTranscoder.h"
#include "media/Transcoder.h"
#include "model/LibraryStore.h"
#include "model/LogEntry.h"
#include "model/TemplateResolver.h"
#include "platform/Clock.h"
#include "workflow/JobRecord.h"
#include "workflow/TaskResource.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace ravesk {

namespace {

QString lowerExtension(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

bool isRawExtension(const QString &extension)
{
    return extension == QLatin1String("braw") || RED::extensions().contains(extension);
}

// The conditional binds last: braw asks BRAW alone, and an extension that belongs to neither
// family gives false.
bool rawDecoderPresent(const QString &extension)
{
    return extension == QLatin1String("braw") ? BRAW::isAvailable()
                                              : RED::extensions().contains(extension) && RED::isAvailable();
}

// One proxy job from its start to its end, walked on the main thread.
struct Pass
{
    WorkflowCenter *center = nullptr;
    Transcoder *transcoder = nullptr;
    RawTranscoder *rawTranscoder = nullptr;
    TranscodeJob::Timing timing;
    // Run and job are held weakly: either can go while an export, a timer or the wait for the slot
    // is pending, so each step tests them again.
    QPointer<WorkflowRun> run;
    QPointer<JobRecord> job;
    std::function<void()> done;

    TranscodeSpec spec;
    // The look the spec names, if the production has it; it serves the clips without a look of
    // their own.
    std::optional<Look> specLook;
    QList<Look> looks;
    QHash<QUuid, std::optional<LUTCube>> cubes; // baked once per look
    bool pauseForCopies = false;
    QString folder;
    QString sourceRoot;
    QHash<QString, QString> placed; // card file path -> where it lies on the first copy
    QList<Clip> clips;
    QString roll;
    int failures = 0; // clips without a proxy: failed exports, RAW clips without their decoder
    int next = 0;
    // True from the grant until end releases the slot, so a pass that was refused releases
    // nothing.
    bool slotHeld = false;
    bool rawDecoded = false; // a RAW proxy was decoded, on the processor
};

// One line here is enough to make the whole job end as failed, since finish only tests whether the
// list is empty.
void appendError(JobRecord *job, const QString &line)
{
    job->setErrors(job->errors() << line);
}

// A second call does nothing, because the flag and the callback are both cleared before they are
// acted on.
void end(const std::shared_ptr<Pass> &pass)
{
    if (pass->slotHeld) {
        pass->slotHeld = false;
        pass->center->gate().release({TaskResource::compute()});
    }
    // Moved out before the call, so a callback that leads back here finds nothing left to run. The
    // explicit null is needed because a moved-from std::function has no specified content.
    auto done = std::move(pass->done);
    pass->done = nullptr;
    if (done)
        done();
}

// The clip's own look wins when it is still among the production's looks; an unknown identifier
// falls back to the spec's look, and without either the clip is exported with no cube.
std::optional<LUTCube> cubeFor(Pass &pass, const Clip &clip)
{
    std::optional<Look> look;
    if (clip.lookID)
        for (const Look &l : std::as_const(pass.looks))
            if (l.id == *clip.lookID) {
                look = l;
                break;
            }
    if (!look)
        look = pass.specLook;
    if (!look)
        return std::nullopt;
    const auto known = pass.cubes.constFind(look->id);
    if (known != pass.cubes.constEnd())
        return *known;
    const std::optional<LUTCube> cube = LookBaker::cube(*look);
    // An empty result is stored too, so a look that gave no cube is not baked again for every
    // clip.
    pass.cubes.insert(look->id, cube);
    return cube;
}

void finish(const std::shared_ptr<Pass> &pass)
{
    JobRecord *job = pass->job;
    if (!job) {
        end(pass);
        return;
    }
    // The list also holds lines added before the first export, such as RAW clips without a
    // decoder, so a job whose exports all succeeded can still end as failed.
    const bool failed = !job->errors().isEmpty();
    QString detail;
    // Two RAW clips without a decoder and one failed export give 3, followed by the decoder line,
    // which was added first. The minimum of 1 covers an error line with no counted clip behind it.
    if (failed) {
        // A failed job says so on its line, with how many clips got no proxy
        // and the first reason, rather than the count of clips tried.
        detail = QString::number(std::max(1, pass->failures)) + QStringLiteral(" en échec · ") + job->errors().first();
    } else {
        detail = QString::number(pass->clips.size()) + QStringLiteral(" proxys · ") + QFileInfo(pass->folder).fileName();
        if (job->usedGPU)
            detail += QStringLiteral(" · RAW sur Metal");
        else if (pass->rawDecoded)
            // The SDK's GPU path has no Linux counterpart here.
            detail += QStringLiteral(" · RAW décodé sur le processeur");
    }
    {
        const JobRecord::Batch batch(job);
        job->setProgress(1.0);
        job->setState(failed ? JobState::failed : JobState::complete);
        job->setFinished(clock().now());
        job->setDetail(detail);
    }
    if (failed)
        pass->center->log(int(LogEntry::Level::error), pass->roll + QStringLiteral(" · proxys : ") + detail,
                          QStringLiteral("Proxys"));
    end(pass);
}

// One step of the walk: it ends the pass, waits and comes back by timer, or starts a single export
// and returns. The slot must already be held.
void nextClip(const std::shared_ptr<Pass> &pass)
{
    JobRecord *job = pass->job;
    if (!job || !pass->run) {
        end(pass);
        return;
    }
    // A card with nothing to export arrives here at once and, without error lines, ends complete
    // with 0 proxies.
    if (pass->next >= pass->clips.size()) {
        finish(pass);
        return;
    }
    // The center is the timer's context, so a wait still pending when it is destroyed does not
    // fire. The lambda keeps the pass alive meanwhile.
    const auto later = [pass](int ms) { QTimer::singleShot(ms, pass->center, [pass] { nextClip(pass); }); };
    // Copies go first when the production asks for it.
    if (pass->pauseForCopies && pass->center->activeCopy() && !job->cancelRequested) {
        const JobRecord::Batch batch(job);
        // The pass keeps its compute slot while it waits. Only the start of the next clip is held
        // back; an export under way is not interrupted.
        job->setState(JobState::suspended);
        job->setDetail(QStringLiteral("en pause pendant la copie"));
        later(pass->timing.copyPauseMs);
        return;
    }
    // As with the copy pause, a cancel request outranks the wait and falls through to the test
    // below; otherwise a suspended job could not be cancelled.
    if (job->suspendRequested && !job->cancelRequested) {
        job->setState(JobState::suspended);
        later(pass->timing.suspendMs);
        return;
    }
    if (job->cancelRequested) {
        const JobRecord::Batch batch(job);
        job->setState(JobState::cancelled);
        job->setFinished(clock().now());
        end(pass); // the proxies already written stay
        return;
    }

    const int i = pass->next;
    const int total = int(pass->clips.size());
    const Clip clip = pass->clips.at(i);
    {
        const JobRecord::Batch batch(job);
        job->setState(JobState::running);
        // With next at 2 and 12 clips, the line begins with 3 / 12.
        job->setDetail(QString::number(i + 1) + QStringLiteral(" / ") + QString::number(total)
                       + QStringLiteral(" · ") + clip.fileName);
    }

    // Runs after success and failure alike. It goes on even when the job is gone, so that nextClip
    // notices and ends the pass, which frees the slot.
    const auto clipDone = [pass, i] {
        if (JobRecord *job = pass->job)
            job->setDone(i + 1);
        pass->next = i + 1;
        nextClip(pass);
    };

    const std::optional<LUTCube> cube = cubeFor(*pass, clip);
    std::optional<BurnIn> burnIn;
    // A clip without a frame rate is given 25.
    if (pass->spec.burnIn)
        burnIn = BurnIn{clip.fileName, clip.timecode, clip.fps.value_or(25)};
    // The relative path is both key and fallback: a clip without an entry in placed is read under
    // its own path on the first copy.
    const QString source = pass->sourceRoot + QLatin1Char('/') + pass->placed.value(clip.relativePath, clip.relativePath);
    const QString output = QDir(pass->folder).filePath(TranscodeJob::proxyFileName(clip.fileName, pass->spec.preset));
    const QPointer<JobRecord> guard(job);

    if (isRawExtension(lowerExtension(clip.relativePath))) {
        // Only reached with a RAW decoder present. A cancel request stops
        // the writer within the clip, through its progress.
        pass->rawDecoded = true;
        pass->rawTranscoder->exportProxy(
            source, Transcoder::freeOutputPath(output), pass->spec.preset, clip.raw, cube, burnIn, clip.timecode,
            [guard, i, total](double fraction) {
                if (!guard)
                    return false;
                // Halfway through the third of 4 clips: (0.5 + 2) / 4 = 0.625.
                guard->setProgress((fraction + i) / std::max(total, 1));
                return !guard->cancelRequested;
            },
            [pass, guard, clipDone, name = clip.fileName](const RawTranscoder::Result &result) {
                if (guard && result.error) {
                    appendError(guard, name + QStringLiteral(" : ") + *result.error);
                    ++pass->failures;
                }
                // One clip decoded on the GPU sets this for the whole job, and finish tests it
                // before rawDecoded.
                if (guard && result.gpu)
                    guard->usedGPU = true;
                clipDone();
            });
        return;
    }

    // This progress callback returns nothing, unlike the RAW one, so a cancel request made
    // meanwhile is acted on by nextClip once the clip is done.
    pass->transcoder->exportProxy(
        source, output, pass->spec.preset, cube, burnIn,
        [guard, i, total](double fraction) {
            if (guard)
                guard->setProgress((fraction + i) / std::max(total, 1));
        },
        [pass, guard, clipDone, name = clip.fileName](const Transcoder::Written &written) {
            if (!written && guard) {
                appendError(guard, name + QStringLiteral(" : transcodage impossible — ") + written.error);
                ++pass->failures;
            }
            clipDone();
        });
}

} // namespace

namespace TranscodeJob {

QString suffix(TranscodePreset preset)
{
    switch (preset) {
    case TranscodePreset::prores422: return QStringLiteral("_PR422");
    case TranscodePreset::h264_1080: return QStringLiteral("_H264");
    case TranscodePreset::hevc_1080: return QStringLiteral("_HEVC");
    case TranscodePreset::h264_720: return QStringLiteral("_720");
    }
    // Reached only by a value outside the enumeration. The switch has no default label, so a
    // compiler can warn about a preset left out.
    return QStringLiteral("_H264");
}

QString proxyFileName(const QString &clipFileName, TranscodePreset preset)
{
    // Only the last extension is cut: A001.C002.mp4 with prores422 becomes A001.C002_PR422.mov.
    return QFileInfo(clipFileName).completeBaseName() + suffix(preset) + QStringLiteral(".mov");
}

QString relativeFolder(const TranscodeSpec &spec, const Project &project, const std::optional<ShootDay> &day,
                       const CardOffload &card)
{
    return TemplateResolver::resolve(QStringLiteral("{projet}/") + spec.folder + QStringLiteral("/{date}_{jour}/{bobine}"),
                                     project, day, card.camera, card.roll, card.volumeName);
}

QString proxyFolder(const TranscodeSpec &spec, const Project &project, const std::optional<ShootDay> &day,
                    const CardOffload &card)
{
    // The card's first destination, or an empty string when it has none, is the fallback; the
    // first enabled production destination with a path that is not blank replaces it.
    QString base = card.destinationPaths.value(0);
    // A destination without a path is no folder: proxies never land in the
    // working folder of the process.
    for (const DestinationConfig &d : project.destinations)
        if (d.enabled && !d.path.trimmed().isEmpty()) {
            base = d.path;
            break;
        }
    const QString relative = relativeFolder(spec, project, day, card);
    return relative.isEmpty() ? base : QDir(base).filePath(relative);
}

WorkflowCenter::FollowUpRunner runner(WorkflowCenter &center, LibraryStore *store, Timing timing)
{
    // Both belong to the center, which holds this runner.
    WorkflowCenter *owner = &center;
    // Made once here and shared by the jobs this runner starts, not once per job.
    auto *transcoder = new Transcoder(&center);
    auto *rawTranscoder = new RawTranscoder(&center);
    return [owner, store, transcoder, rawTranscoder, timing](WorkflowRun *run, JobRecord *job, std::function<void()> done) {
        const std::optional<CardOffload> card = store->card(run->cardID);
        // No Pass exists yet and no slot is held, so done is called directly and not through end.
        if (!card || card->destinationPaths.isEmpty()) {
            owner->skip(job, QStringLiteral("carte introuvable"));
            done();
            return;
        }

        auto pass = std::make_shared<Pass>();
        pass->center = owner;
        pass->transcoder = transcoder;
        pass->rawTranscoder = rawTranscoder;
        pass->timing = timing;
        pass->run = run;
        pass->job = job;
        pass->done = std::move(done);
        // A spec on the job replaces the run's four transcode options as a whole; the pause during
        // copies comes from the run either way.
        if (job->transcodeSpec) {
            pass->spec = *job->transcodeSpec;
        } else {
            pass->spec.preset = run->options.transcodePreset;
            pass->spec.lookID = run->options.transcodeLookID;
            pass->spec.burnIn = run->options.transcodeBurnIn;
            pass->spec.folder = run->options.transcodeFolder;
        }
        pass->pauseForCopies = run->options.pauseTranscodeDuringCopy;
        pass->roll = card->roll;

        // Folder, looks and day tokens are the current production's, whatever
        // production the card belongs to.
        const Project project = store->project();
        pass->looks = project.looks;
        if (pass->spec.lookID)
            for (const Look &l : project.looks)
                if (l.id == *pass->spec.lookID) {
                    pass->specLook = l;
                    break;
                }
        pass->folder = proxyFolder(pass->spec, project, store->currentDay(), *card);
        // A folder that cannot be made shows as the failure of each export.
        QDir().mkpath(pass->folder);
        // The clips are read from the first copy, not from the card. Index 0 below must name this
        // same destination, or displaced files would be looked up under the wrong root.
        pass->sourceRoot = card->destinationPaths.first();
        // A copy stored under a conflict name is read there, not at its path
        // where another file stands.
        pass->placed = card->displacedCopies(0);

        // Files that are neither readable by FFmpeg nor RAW are left out and count as no failure.
        int rawWithoutDecoder = 0;
        for (const Clip &clip : card->clips) {
            const QString extension = lowerExtension(clip.relativePath);
            if (MetadataReader::avReadable().contains(extension))
                pass->clips.append(clip);
            else if (isRawExtension(extension) && rawDecoderPresent(extension))
                pass->clips.append(clip);
            else if (isRawExtension(extension))
                ++rawWithoutDecoder;
        }
        pass->failures = rawWithoutDecoder;
        if (rawWithoutDecoder > 0)
            appendError(job, QString::number(rawWithoutDecoder)
                                 + QStringLiteral(" clip(s) RAW sans proxy : SDK Blackmagic RAW ou RED non installé."));
        if (!Transcoder::isAvailable(pass->spec.preset)) {
            // A build of FFmpeg without this encoder: one line, no export tried.
            appendError(job, QStringLiteral("Le préréglage « ") + displayName(pass->spec.preset)
                                 + QStringLiteral(" » n'est pas disponible dans cette version (encodeur absent)."));
            // removeIf returns how many it removed: of 5 clips with 2 RAW, 3 go and are added to
            // the failures, while the RAW ones are still exported.
            pass->failures += int(
                pass->clips.removeIf([](const Clip &c) { return !isRawExtension(lowerExtension(c.relativePath)); }));
        }

        owner->gate().acquire({TaskResource::compute()}, job, [pass](bool granted) {
            JobRecord *job = pass->job;
            // The job can go during the wait. A slot granted all the same is marked as held so
            // that end releases it; a refusal has nothing to release and only marks a surviving
            // job as cancelled.
            if (!granted || !job) {
                if (job) {
                    const JobRecord::Batch batch(job);
                    job->setState(JobState::cancelled);
                    job->setFinished(clock().now());
                } else if (granted) {
                    pass->slotHeld = true;
                }
                end(pass);
                return;
            }
            // Set before nextClip, which can reach end at once and must then find the slot to
            // release.
            pass->slotHeld = true;
            {
                const JobRecord::Batch batch(job);
                job->setState(JobState::running);
                job->setStarted(clock().now());
                job->setTotal(int(pass->clips.size()));
                job->setDone(0);
                job->setDestinations({pass->folder});
            }
            nextClip(pass);
        });
    };
}

} // namespace TranscodeJob

// The runner keeps the plain store pointer, so the store must outlive the jobs the center starts.
void installTranscodeJob(WorkflowCenter &center, LibraryStore *store)
{
    center.setFollowUpRunner(JobKind::transcode, TranscodeJob::runner(center, store));
}

} // namespace ravesk
