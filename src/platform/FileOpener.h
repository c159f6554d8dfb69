#pragma once

#include <QString>
#include <QStringList>

namespace ravesk {

// Opens a file in the application the desktop associates with it. Whether
// the opening succeeds is not reported: callers hand the file over and move
// on.
class FileOpener
{
public:
    virtual ~FileOpener() = default;
    virtual void open(const QString &path) = 0;
};

// The process-wide opener. Until the application installs the desktop's one,
// opening does nothing.
FileOpener &fileOpener();
void setFileOpener(FileOpener *opener); // nullptr restores the idle one; not owned

// Remembers what it was asked to open, for tests.
class FakeFileOpener final : public FileOpener
{
public:
    void open(const QString &path) override { opened.append(path); }
    QStringList opened;
};

} // namespace ravesk
