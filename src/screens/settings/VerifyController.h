#pragma once

#include "engine/MHLCheckResult.h"
#include "model/LogEntry.h"
#include "platform/BackgroundWork.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace ravesk {

class AppLog;

// The disk verification tool's check: it re-reads every file listed in the
// ASC MHL manifests of a folder, off the main thread, and keeps what the
// tool shows (the folder, the progress, the result or the error).
//
// It outlives the tool's sheet: closing the sheet does not stop a check, its
// journal line is still written when it ends, and a sheet opened again
// follows the same check. Progress reaches the main thread at most 20 times a
// second, whatever the number of files. At quit a running check is stopped
// at its next file and let go, never waited for. Main thread only.
class VerifyController : public QObject
{
    Q_OBJECT

public:
    explicit VerifyController(AppLog *log, QObject *parent = nullptr);
    ~VerifyController() override;

    // The application's check, made on first use as a child of `owner` (the
    // object graph), so that it lives as long as the application.
    static VerifyController &of(QObject &owner, AppLog *log);

    const std::optional<QString> &root() const { return m_root; }
    bool running() const { return m_running; }
    int done() const { return m_done; }
    int total() const { return m_total; }
    QString current() const { return m_current; }
    const std::optional<MHLCheckResult> &result() const { return m_result; }
    const std::optional<QString> &error() const { return m_error; }
    // done ÷ total, 0 while the total is below 1.
    double fraction() const { return m_total >= 1 ? double(m_done) / m_total : 0.0; }

    // "Choisir…": asks for a folder; a cancelled picker changes nothing.
    void choose();
    // Takes a folder to check and clears the result and the error.
    void setRoot(const QString &folder);
    // "Vérifier": starts a check of the folder; nothing without one or while
    // a check runs.
    void start();

    // The block size of the reads: the station's "bufferMB", 8 MiB when
    // unset or below 1.
    static qint64 blockSize();

    // How often progress reaches the main thread while a check runs.
    static constexpr int progressIntervalMs = 50;
    // The progress updates published since the controller was made (tests).
    int progressUpdates() const { return m_updates; }

    // The journal line of a finished check, whether it is an error (a file
    // differs or is missing), and its level: an error, else a warning when a
    // manifest could not be read whole, else ok.
    static QString journalLine(const QString &root, const MHLCheckResult &result);
    static bool journalIsError(const MHLCheckResult &result);
    static LogEntry::Level journalLevel(const MHLCheckResult &result);
    // The caption of the count of identical files: "Identiques", but only
    // when every manifest was read whole ("Vérifiés" otherwise: the files a
    // faulty manifest lost were never compared).
    static QString verdictCaption(const MHLCheckResult &result);

Q_SIGNALS:
    void changed();

private:
    struct Shared;
    struct Outcome
    {
        std::optional<MHLCheckResult> result;
        QString error;
        bool cancelled = false;
    };

    void pullProgress();
    void finish(const Outcome &out);

    AppLog *m_log;
    std::optional<QString> m_root;
    bool m_running = false;
    int m_done = 0;
    int m_total = 0;
    QString m_current;
    std::optional<MHLCheckResult> m_result;
    std::optional<QString> m_error;
    int m_updates = 0;

    std::shared_ptr<Shared> m_shared;
    QString m_checkedRoot;
    QTimer m_progress;
    // Last: destroyed first, it stops the check and lets it go.
    BackgroundWork m_work;
};

} // namespace ravesk
