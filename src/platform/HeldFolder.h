#pragma once

#include "platform/FileOps.h"

#include <QString>

namespace ravesk {

// A folder kept open while a job works in it, so that the job can tell at
// any time whether its path still leads to that very folder: a disk
// unmounted (even lazily, while files stay open), pulled or swapped for
// another leaves another folder, or none, at the path. Holding the folder
// also keeps its inode number stable on file systems that make them up
// (FAT, exFAT).
class HeldFolder
{
public:
    // Throws SystemError naming the path when it cannot be opened as a folder.
    explicit HeldFolder(const QString &path);
    ~HeldFolder();
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    QString path() const { return m_path; }
    FileOps::Identity identity() const { return m_identity; }

    // True while the path names the folder held (same device and inode).
    bool stillThere() const;

private:
    QString m_path;
    int m_fd = -1;
    FileOps::Identity m_identity;
};

} // namespace ravesk
