#pragma once

#include <QString>

namespace ravesk {

// An exclusive lock on a folder, held for the object's life, so that two
// writers of this station that rewrite files in one folder go one after the
// other. Advisory, between processes that take it too; where the file system
// has no such locks (or the folder cannot be opened) it holds nothing, and
// the writer must stay safe without it.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

} // namespace ravesk
