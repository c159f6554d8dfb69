#include "screens/settings/VerifyController.h"

#include "engine/EngineError.h"
#include "engine/MHLVerifier.h"
#include "model/AppLog.h"
#include "model/Pick.h"
#include "workflow/FollowUpContext.h"

#include <QDir>

#include <atomic>
#include <mutex>

namespace ravesk {

// What the check's thread and the main thread share: the latest progress
// (read by the main thread's timer) and the request to stop.
struct VerifyController::Shared
{
    std::mutex mutex;
    int done = 0;
    int total = 0;
    QString current;
    bool fresh = false;
    std::atomic<bool> stop{false};
};

VerifyController::VerifyController(AppLog *log, QObject *parent) : QObject(parent), m_log(log)
{
    m_progress.setInterval(progressIntervalMs);
    connect(&m_progress, &QTimer::timeout, this, &VerifyController::pullProgress);
}

VerifyController::~VerifyController()
{
    // At quit: the check stops before its next file; a read held by a disk
    // that does not answer is not waited for. The check holds only its own
    // shared state, and its result is dropped with the controller.
    m_work.detach();
}

VerifyController &VerifyController::of(QObject &owner, AppLog *log)
{
    if (auto *existing = owner.findChild<VerifyController *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new VerifyController(log, &owner);
}

qint64 VerifyController::blockSize()
{
    return stationBufferBytes();
}

void VerifyController::choose()
{
    const std::optional<QString> folder = Pick::folder(QStringLiteral("Dossier contenant un sous-dossier ascmhl"));
    if (folder)
        setRoot(*folder);
}

void VerifyController::setRoot(const QString &folder)
{
    m_root = folder;
    m_result.reset();
    m_error.reset();
    Q_EMIT changed();
}

void VerifyController::start()
{
    if (!m_root || m_running)
        return;
    m_running = true;
    m_result.reset();
    m_error.reset();
    m_done = 0;
    m_total = 0;
    m_checkedRoot = *m_root;

    auto shared = std::make_shared<Shared>();
    m_shared = shared;
    const QString root = m_checkedRoot;
    const std::size_t block = std::size_t(blockSize());
    m_work.run(
        this,
        [shared, root, block]() -> Outcome {
            Outcome out;
            try {
                out.result = MHLVerifier::verify(root, block, [shared](int index, int total, const QString &path) {
                    if (shared->stop)
                        throw EngineError::cancelled();
                    const std::lock_guard hold(shared->mutex);
                    shared->done = index;
                    shared->total = total;
                    shared->current = path;
                    shared->fresh = true;
                });
            } catch (const EngineError &e) {
                out.cancelled = e.kind() == EngineError::Kind::cancelled;
                out.error = e.message();
            } catch (const std::exception &e) {
                out.error = QString::fromUtf8(e.what());
            } catch (...) {
                out.error = QStringLiteral("Vérification interrompue par une erreur inattendue.");
            }
            return out;
        },
        [this](const WorkResult<Outcome> &result) {
            Outcome out;
            if (result.value)
                out = *result.value;
            else
                out.error = result.error;
            finish(out);
        },
        [shared] { shared->stop = true; });
    m_progress.start();
    Q_EMIT changed();
}

void VerifyController::pullProgress()
{
    if (!m_shared)
        return;
    {
        const std::lock_guard hold(m_shared->mutex);
        if (!m_shared->fresh)
            return;
        m_shared->fresh = false;
        m_done = m_shared->done;
        m_total = m_shared->total;
        m_current = m_shared->current;
    }
    ++m_updates;
    Q_EMIT changed();
}

void VerifyController::finish(const Outcome &out)
{
    m_progress.stop();
    pullProgress();
    m_shared.reset();
    m_running = false;
    if (out.result) {
        m_result = out.result;
        if (m_log)
            m_log->add(journalLevel(*out.result), journalLine(m_checkedRoot, *out.result));
    } else if (!out.cancelled) {
        m_error = out.error;
    }
    Q_EMIT changed();
}

QString VerifyController::journalLine(const QString &root, const MHLCheckResult &r)
{
    QString line = QStringLiteral("Vérification MHL de %1 : %2/%3 identiques, %4 différents, %5 manquants.")
                       .arg(QDir::toNativeSeparators(root))
                       .arg(r.ok)
                       .arg(r.total)
                       .arg(r.mismatched.size())
                       .arg(r.missing.size());
    if (!r.unreadable.isEmpty())
        line.insert(line.size() - 1, QStringLiteral(", %1 illisibles").arg(r.unreadable.size()));
    if (!r.unverifiable.isEmpty())
        line.insert(line.size() - 1, QStringLiteral(", %1 non vérifiable(s)").arg(r.unverifiable.size()));
    for (auto u = r.unverifiable.cbegin(); u != r.unverifiable.cend(); ++u)
        line += QLatin1Char(' ') + u.key() + QStringLiteral(" : ") + u.value() + QLatin1Char('.');
    for (const QString &error : r.errors)
        line += QLatin1Char(' ') + error + QLatin1Char('.');
    // Another reader of the history reports them as new files.
    if (r.ignored > 0)
        line += QStringLiteral(" %1 fichier(s) ignoré(s) selon les motifs du poste.").arg(r.ignored);
    return line;
}

bool VerifyController::journalIsError(const MHLCheckResult &r)
{
    return !r.mismatched.isEmpty() || !r.missing.isEmpty() || !r.unreadable.isEmpty();
}

QString VerifyController::verdictCaption(const MHLCheckResult &r)
{
    // A check that read nothing, or a history that could not be read
    // whole, never says "Identiques".
    if (r.ok == 0)
        return QStringLiteral("Rien de vérifié");
    return r.errors.isEmpty() ? QStringLiteral("Identiques") : QStringLiteral("Vérifiés");
}

LogEntry::Level VerifyController::journalLevel(const MHLCheckResult &r)
{
    if (journalIsError(r))
        return LogEntry::Level::error;
    // A history that could not be read whole proves nothing about what it
    // lost, and a check of nothing proves nothing: never an ok line.
    return r.clean() ? LogEntry::Level::ok : LogEntry::Level::warn;
}

} // namespace ravesk
