#pragma once

#include "media/LUTCube.h"
#include "model/Enums.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace ravesk {

// One proxy to make, as the transcode queue would list it. The application
// declares the type but never creates one: proxies are made by the proxy
// jobs of the workflow runs. Main thread only.
class TranscodeTask : public QObject
{
    Q_OBJECT

public:
    struct State
    {
        enum class Kind { waiting, running, done, failed };
        Kind kind = Kind::waiting;
        QString message; // the failure's text

        static State failed(const QString &message) { return {Kind::failed, message}; }
        bool operator==(const State &) const = default;
    };

    TranscodeTask(const QString &name, const QUrl &source, const QUrl &output, TranscodePreset preset,
                  const std::optional<LUTCube> &lut, QObject *parent = nullptr);

    const QUuid id = QUuid::createUuid();
    const QString name;
    const QUrl source;
    const QUrl output;
    const TranscodePreset preset;
    const std::optional<LUTCube> lut;

    double progress() const { return m_progress; }
    void setProgress(double v);
    State state() const { return m_state; }
    void setState(const State &v);

Q_SIGNALS:
    void progressChanged();
    void stateChanged();

private:
    double m_progress = 0;
    State m_state;
};

} // namespace ravesk
