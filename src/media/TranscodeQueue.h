#pragma once

#include <QList>
#include <QObject>

namespace ravesk {

class TranscodeTask;

// An observable list of proxies to make, handed to every window. Nothing in
// this version fills or reads it: proxies are made by the proxy jobs of the
// workflow runs. Main thread only.
class TranscodeQueue : public QObject
{
    Q_OBJECT

public:
    explicit TranscodeQueue(QObject *parent = nullptr);

    const QList<TranscodeTask *> &tasks() const { return m_tasks; }
    bool running() const { return m_running; }

Q_SIGNALS:
    void tasksChanged();
    void runningChanged();

private:
    QList<TranscodeTask *> m_tasks;
    bool m_running = false;
};

} // namespace ravesk
