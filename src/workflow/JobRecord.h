#pragma once

#include "engine/OffloadProgress.h"
#include "model/Enums.h"
#include "model/ReportOptions.h"
#include "model/TranscodeSpec.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace ravesk {

// One job of a run: the backup, the source verification or a follow-up.
// Lives on the main thread; the jobs screen redraws on `changed`.
class JobRecord : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxSpeedSamples = 240;

    JobRecord(JobKind kind, const QString &title, const QStringList &destinations,
              QObject *parent = nullptr);

    QUuid id() const { return m_id; }
    JobKind kind() const { return m_kind; }

    QString title() const { return m_title; }
    void setTitle(const QString &v);
    QStringList destinations() const { return m_destinations; }
    void setDestinations(const QStringList &v);
    JobState state() const { return m_state; }
    void setState(JobState v);
    double progress() const { return m_progress; }
    void setProgress(double v);
    QString detail() const { return m_detail; }
    void setDetail(const QString &v);
    std::optional<QDateTime> started() const { return m_started; }
    void setStarted(const std::optional<QDateTime> &v);
    std::optional<QDateTime> finished() const { return m_finished; }
    void setFinished(const std::optional<QDateTime> &v);
    QStringList errors() const { return m_errors; }
    void setErrors(const QStringList &v);
    QList<double> speedSamples() const { return m_speedSamples; }
    std::optional<double> averageSpeed() const { return m_averageSpeed; }
    void setAverageSpeed(const std::optional<double> &v);
    // How long the work itself took, as measured (a backup: its copy
    // engine's last run): the time its speed is measured over.
    std::optional<double> measuredSeconds() const { return m_measuredSeconds; }
    void setMeasuredSeconds(const std::optional<double> &v);
    int done() const { return m_done; }
    void setDone(int v);
    int total() const { return m_total; }
    void setTotal(int v);

    // Requests read by the gate and the follow-up jobs on the main thread.
    bool cancelRequested = false;
    bool suspendRequested = false;
    bool usedGPU = false;
    std::optional<QUrl> copyTarget;
    // Set on the jobs of extra proxy outputs and extra reports; the main
    // proxy and report jobs take the run's options.
    std::optional<TranscodeSpec> transcodeSpec;
    std::optional<ReportOptions> reportSpec;

    // The latest engine progress of a backup job (per-destination meters and
    // per-file list of the jobs screen).
    const std::optional<OffloadProgress> &snapshot() const { return m_snapshot; }
    void setSnapshot(const OffloadProgress &p);

    // Records one transfer speed from a counter of bytes processed since the
    // job started. Samples are at least 0.5 s apart; the first call after a
    // reset only remembers the point.
    void sample(qint64 work);
    // Forgets the samples and the last point (a new engine attempt).
    void resetSpeed();

    // Seconds from the start to the end, or to now while running; none when
    // the job never started. A finished job whose work was measured gives
    // that measure, which its speed and its card's reports also read.
    std::optional<double> duration() const;

    // Changes made while a batch lives announce themselves once, at its end.
    class Batch
    {
    public:
        explicit Batch(JobRecord *job);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        QPointer<JobRecord> m_job;
    };

Q_SIGNALS:
    void changed();
    // The state changed; follows the `changed` that carries it.
    void stateChanged();

private:
    struct Point
    {
        QDateTime at;
        qint64 work = 0;
    };

    QUuid m_id;
    JobKind m_kind;
    QString m_title;
    QStringList m_destinations;
    JobState m_state = JobState::waiting;
    double m_progress = 0;
    QString m_detail;
    std::optional<QDateTime> m_started;
    std::optional<QDateTime> m_finished;
    QStringList m_errors;
    QList<double> m_speedSamples;
    std::optional<double> m_averageSpeed;
    std::optional<double> m_measuredSeconds;
    int m_done = 0;
    int m_total = 0;
    std::optional<Point> m_lastSample;
    std::optional<OffloadProgress> m_snapshot;
    int m_batchDepth = 0;
    bool m_batchChanged = false;
    bool m_batchStateChanged = false;

    void notify();
};

} // namespace ravesk
