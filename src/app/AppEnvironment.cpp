#include "app/AppEnvironment.h"

#include "app/DesktopFileOpener.h"
#include "app/PanelPicker.h"
#include "app/MessageBoxConfirmation.h"
#include "app/ReadingProgressLines.h"
#include "app/SystemSoundPlayer.h"
#include "app/TerminationSignals.h"
#include "media/GradeSession.h"
#include "media/MetadataReaderProvider.h"
#include "media/PlayerModel.h"
#include "media/TranscodeJob.h"
#include "media/TranscodeQueue.h"
#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/JsonCoding.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Pick.h"
#include "model/ToastCenter.h"
#include "platform/FileOpener.h"
#include "platform/FileRevealer.h"
#include "platform/MountTableVolumeBackend.h"
#include "platform/UdisksEjector.h"
#include "reports/ReportWriterProvider.h"
#include "workflow/DiskLearning.h"
#include "workflow/ReportJob.h"
#include "workflow/StationModel.h"
#include "workflow/VolumeMonitor.h"
#include "platform/Disks.h"
#include "workflow/WorkflowCenter.h"

#include <QPointer>

#include <chrono>
#include <optional>

namespace ravesk {

namespace {

AppEnvironment *g_shared = nullptr;

} // namespace

AppEnvironment::AppEnvironment() : AppEnvironment(Services{}) {}

AppEnvironment::AppEnvironment(const Services &services, QObject *parent) : QObject(parent)
{
    // The pickers are there before anything can ask for a folder.
    m_picker = services.picker;
    if (!m_picker) {
        m_ownPicker = std::make_unique<PanelPicker>();
        m_picker = m_ownPicker.get();
    }
    Pick::setPicker(m_picker);
    // Reports asked to open once written go to the desktop's application.
    m_opener = services.opener;
    if (!m_opener) {
        m_ownOpener = std::make_unique<DesktopFileOpener>();
        m_opener = m_ownOpener.get();
    }
    setFileOpener(m_opener);
    // Copies shown in the desktop's file manager, the folder opened otherwise.
    m_ownRevealer = std::make_unique<FileManagerRevealer>();
    setFileRevealer(m_ownRevealer.get());

    // The library, read and repaired. Until it is, an end signal ends the
    // process at once: nothing has changed yet that would need saving. A
    // long reading tells how far it has gone.
    std::optional<double> toldSeconds;
    {
        json::ReadProgress progress;
        ReadingProgressLines lines(progress);
        const TerminationSignals::EndAtOnce whileReading;
        m_store = new LibraryStore(&progress, this);
        if (lines.finish())
            toldSeconds = std::chrono::duration<double>(lines.elapsed()).count();
    }
    // From the first change on (the reading's own repairs included), an end
    // signal saves before the process ends.
    if (m_store->savePending())
        TerminationSignals::somethingToSave();
    connect(m_store, &LibraryStore::changing, this, [] { TerminationSignals::somethingToSave(); });
    // The journal and the toasts.
    m_log = new AppLog(this);
    m_toasts = new ToastCenter(this);
    if (toldSeconds)
        m_log->add(LogEntry::Level::info, QStringLiteral("Bibliothèque lue en %1.").arg(Fmt::elapsed(toldSeconds)));

    // The mounted volumes; the first inventory announces nothing.
    VolumeBackend *backend = services.volumeBackend;
    if (!backend) {
        m_ownBackend = std::make_unique<MountTableVolumeBackend>();
        backend = m_ownBackend.get();
    }
    m_volumes = new VolumeMonitor(backend, this);

    // The shared state of the windows.
    m_nav = new Navigation(this);
    // The one clip player (its decode thread starts with the first clip),
    // then the list of proxies.
    m_player = new PlayerModel(this);
    m_transcodes = new TranscodeQueue(this);

    // The journal shows toasts before anything else reports: the store's
    // notices of loading (an unreadable file, the backup used instead) are
    // told now, and the workflow center may report while it is built.
    m_log->setToasts(m_toasts);
    m_store->setLog(m_log);

    // The workflow center restores the current production's history.
    m_workflows = new WorkflowCenter(m_store, m_log, this);
    VolumeEjector *ejector = services.ejector;
    if (!ejector) {
        m_ownEjector = std::make_unique<UdisksEjector>();
        ejector = m_ownEjector.get();
    }
    SoundPlayer *sounds = services.sounds;
    if (!sounds) {
        m_ownSounds = std::make_unique<SystemSoundPlayer>();
        sounds = m_ownSounds.get();
    }
    Confirmation *confirmation = services.confirmation;
    if (!confirmation) {
        m_ownConfirmation = std::make_unique<MessageBoxConfirmation>();
        confirmation = m_ownConfirmation.get();
    }
    m_workflows->setEjector(ejector);
    m_workflows->setSoundPlayer(sounds);
    m_workflows->setConfirmation(confirmation);
    if (services.disks)
        m_workflows->setDisks(services.disks);
    m_workflows->setMetadataProvider(services.metadata ? services.metadata
                                                       : std::make_shared<MetadataReaderProvider>());
    // Built here, on the main thread: the report writer loads its fonts.
    installReportJob(*m_workflows, m_store,
                     services.reports ? services.reports : std::make_shared<ReportWriterProvider>());
    installTranscodeJob(*m_workflows, m_store);
    // Copies the last run of the application left cut short are cleaned up.
    m_workflows->cleanInterruptedCards();
    // Cards of a library written before the disks under their copies were
    // recorded learn them where their destinations are mounted now.
    DiskLearning::start(*m_store, m_workflows->disks());

    // The station takes the cards the monitor announces.
    m_station = new StationModel(m_store, m_workflows, m_volumes, m_log, this);
    m_station->setConfirmation(confirmation);

    // The grade session edits the clip on the player; it answers the
    // player's pipette clicks.
    m_grade = new GradeSession(*m_store, *m_player, *m_nav, *m_log, this);

    // Last: an armed card opens the offload sheet.
    QPointer<Navigation> nav(m_nav);
    m_station->setOnArmed([nav] {
        if (nav)
            nav->setOffloadShown(true);
    });
}

AppEnvironment::~AppEnvironment()
{
    // Later objects hold the earlier ones: they go first.
    delete m_grade;
    delete m_station;
    delete m_workflows;
    delete m_transcodes;
    delete m_player;
    delete m_nav;
    delete m_volumes;
    delete m_toasts;
    delete m_log;
    delete m_store;
    if (Pick::picker() == m_picker)
        Pick::setPicker(nullptr);
    if (&fileOpener() == m_opener)
        setFileOpener(nullptr);
    if (&fileRevealer() == m_ownRevealer.get())
        setFileRevealer(nullptr);
    if (g_shared == this)
        g_shared = nullptr;
}

AppEnvironment &AppEnvironment::shared()
{
    if (!g_shared)
        g_shared = new AppEnvironment();
    return *g_shared;
}

void AppEnvironment::destroyShared()
{
    delete g_shared;
}

} // namespace ravesk
