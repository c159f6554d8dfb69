#pragma once

#include <QObject>

#include <memory>

namespace ravesk {

class AppLog;
class ClipMetadataProvider;
class Confirmation;
class FileOpener;
class GradeSession;
class FileRevealer;
class LibraryStore;
class Navigation;
class Picker;
class PlayerModel;
class ReportWriterService;
class SoundPlayer;
class StationModel;
class SystemSoundPlayer;
class ToastCenter;
class TranscodeQueue;
class VolumeBackend;
class VolumeEjector;
class VolumeMonitor;
class Disks;
class WorkflowCenter;

// The one object graph of the application: the long-lived objects every
// window shares, built before any window and kept until the process ends.
// In this order: the library store (loading the library file and repairing
// it), the journal, the toasts, the volume monitor (its first inventory
// announces nothing), the navigation state, the player, the list of proxies,
// then, once the journal shows toasts, the workflow center (restoring the current production's task
// history; then, in the background, the cleaning of cards cut short and the
// disks learned for cards that never recorded theirs), the station (the monitor's mount handler), the grade session
// (the player's pick callback) and last the station's armed-card handler,
// which opens the offload sheet.
//
// The graph's objects are its children, in the order they were built. Views
// hold references to them and never own them. Main thread only.
class AppEnvironment : public QObject
{
    Q_OBJECT

public:
    // The station's services the graph hands to its objects. Each one left
    // empty is the real one of this system, built with the graph; the others
    // are not owned and must outlive the graph.
    struct Services
    {
        VolumeBackend *volumeBackend = nullptr;
        VolumeEjector *ejector = nullptr;
        SoundPlayer *sounds = nullptr;
        Confirmation *confirmation = nullptr;
        Picker *picker = nullptr;
        // Which disk holds a folder: the station's when none is given.
        std::shared_ptr<const Disks> disks;
        std::shared_ptr<ClipMetadataProvider> metadata;
        std::shared_ptr<ReportWriterService> reports;
        FileOpener *opener = nullptr;
    };

    // With the real services.
    AppEnvironment();
    explicit AppEnvironment(const Services &services, QObject *parent = nullptr);
    ~AppEnvironment() override;

    // The graph of this process, built with the real services on first
    // access (after the application object). Later accesses return it.
    static AppEnvironment &shared();
    // Ends the graph of shared() before the application object goes; the
    // library must have been saved by then.
    static void destroyShared();

    LibraryStore &store() const { return *m_store; }
    AppLog &log() const { return *m_log; }
    ToastCenter &toasts() const { return *m_toasts; }
    VolumeMonitor &volumes() const { return *m_volumes; }
    Navigation &nav() const { return *m_nav; }
    PlayerModel &player() const { return *m_player; }
    TranscodeQueue &transcodes() const { return *m_transcodes; }
    WorkflowCenter &workflows() const { return *m_workflows; }
    StationModel &station() const { return *m_station; }
    GradeSession &grade() const { return *m_grade; }

private:
    // Real services built for the graph (owned).
    std::unique_ptr<VolumeBackend> m_ownBackend;
    std::unique_ptr<VolumeEjector> m_ownEjector;
    std::unique_ptr<SystemSoundPlayer> m_ownSounds;
    std::unique_ptr<Confirmation> m_ownConfirmation;
    std::unique_ptr<Picker> m_ownPicker;
    std::unique_ptr<FileOpener> m_ownOpener;
    std::unique_ptr<FileRevealer> m_ownRevealer;
    FileOpener *m_opener = nullptr;
    Picker *m_picker = nullptr;

    LibraryStore *m_store = nullptr;
    AppLog *m_log = nullptr;
    ToastCenter *m_toasts = nullptr;
    VolumeMonitor *m_volumes = nullptr;
    Navigation *m_nav = nullptr;
    PlayerModel *m_player = nullptr;
    TranscodeQueue *m_transcodes = nullptr;
    WorkflowCenter *m_workflows = nullptr;
    StationModel *m_station = nullptr;
    GradeSession *m_grade = nullptr;
};

} // namespace ravesk
