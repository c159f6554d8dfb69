#pragma once

#include <QString>
#include <QStringList>

namespace ravesk {

// Shows files in the desktop's file manager, each selected in its folder.
// Whether the file manager came up is not reported: callers hand the paths
// over and move on. Main thread.
class FileRevealer
{
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const QStringList &paths) = 0;
};

// The process-wide revealer. Until the application installs the desktop's
// one, revealing does nothing.
FileRevealer &fileRevealer();
void setFileRevealer(FileRevealer *revealer); // nullptr restores the idle one; not owned

// The freedesktop file manager interface (org.freedesktop.FileManager1
// ShowItems on the session bus), asked asynchronously. When no file manager
// answers it, the folder holding the first path is opened instead through the
// process-wide file opener.
class FileManagerRevealer final : public FileRevealer
{
public:
    void reveal(const QStringList &paths) override;

    // The folder opened when the file manager cannot show the items: the
    // parent folder of the first path (the path itself when it has none).
    static QString fallbackFolder(const QStringList &paths);
};

// Remembers what it was asked to reveal, for tests.
class FakeFileRevealer final : public FileRevealer
{
public:
    void reveal(const QStringList &paths) override { revealed.append(paths); }
    QList<QStringList> revealed;
};

} // namespace ravesk
