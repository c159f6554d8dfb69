#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

namespace ravesk {

class VolumeProbe;

// One thing a job may need exclusively at the gate: a disk (named by the
// path of its volume's root folder, "/" for the system volume) or one
// transcoding slot.
class TaskResource
{
public:
    enum class Kind { disk, compute };

    static TaskResource disk(const QString &volumePath) { return TaskResource(Kind::disk, volumePath); }
    static TaskResource compute() { return TaskResource(Kind::compute, QString()); }

    // The disk of the volume that holds the URL: the volume's root folder,
    // or the URL itself when no volume is found; standardized.
    static TaskResource on(const QUrl &url, const VolumeProbe &probe);

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }

    // The name shown in the wait text.
    QString label() const;

    bool operator==(const TaskResource &o) const { return m_kind == o.m_kind && m_path == o.m_path; }
    bool operator!=(const TaskResource &o) const { return !(*this == o); }

private:
    TaskResource(Kind kind, const QString &path) : m_kind(kind), m_path(path) {}

    Kind m_kind;
    QString m_path;
};

inline size_t qHash(const TaskResource &r, size_t seed = 0)
{
    return qHashMulti(seed, int(r.kind()), r.path());
}

} // namespace ravesk
