/*
 * Holds one proxy's fixed description, with a progress and a state whose setters signal only real
 * changes.
 */
#include "media/TranscodeTask.h"

namespace ravesk {

TranscodeTask::TranscodeTask(const QString &name, const QUrl &source, const QUrl &output, TranscodePreset preset,
                             const std::optional<LUTCube> &lut, QObject *parent)
    : QObject(parent), name(name), source(source), output(output), preset(preset), lut(lut)
{
}

void TranscodeTask::setProgress(double v)
{
    if (v == m_progress)
        return;
    m_progress = v;
    Q_EMIT progressChanged();
}

void TranscodeTask::setState(const State &v)
{
    // Kind and message are both compared, so a second failure with another text still signals.
    if (v == m_state)
        return;
    m_state = v;
    Q_EMIT stateChanged();
}

} // namespace ravesk
