#pragma once

#include "platform/DiskIdentity.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace ravesk {

// One thing a job may need exclusively at the gate: a disk (a drive, a
// server, a memory store, or for a disk whose drives cannot be told its
// file system) or one transcoding slot.
class TaskResource
{
public:
    enum class Kind { disk, compute };

    // A disk named by `key`, shown in the wait text by the last component
    // of `folder` (of `key` when no folder is given; "disque système" for /).
    static TaskResource disk(const QString &key, const QString &folder = {})
    {
        return TaskResource(Kind::disk, key, folder.isEmpty() ? key : folder);
    }
    static TaskResource compute() { return TaskResource(Kind::compute, QString(), QString()); }

    // The disks a job working on the folder read as `identity` holds: each
    // drive under it (so that two folders, two mounts or two file systems
    // of one drive wait for each other), the server of a share, the memory
    // store, or, where the drives are unknown, the file system itself. Named
    // in the wait text by the folder where its file system is mounted
    // ("disque système" for /).
    static QSet<TaskResource> on(const DiskIdentity &identity);

    Kind kind() const { return m_kind; }
    QString key() const { return m_key; }

    // The name shown in the wait text.
    QString label() const;

    // Compared by kind and key; the label only names it.
    bool operator==(const TaskResource &o) const { return m_kind == o.m_kind && m_key == o.m_key; }
    bool operator!=(const TaskResource &o) const { return !(*this == o); }

private:
    TaskResource(Kind kind, const QString &key, const QString &label) : m_kind(kind), m_key(key), m_label(label) {}

    Kind m_kind;
    QString m_key;
    QString m_label;
};

inline size_t qHash(const TaskResource &r, size_t seed = 0)
{
    return qHashMulti(seed, int(r.kind()), r.key());
}

} // namespace ravesk
