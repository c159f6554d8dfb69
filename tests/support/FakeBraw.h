#pragma once

// The test stand-in for the Blackmagic RAW SDK (tests/support/fakebraw):
// where it lies, clip scripts written as ".braw" files, and its journal of
// what the application asked of it.

#include "media/braw/BRAWLibrary.h"
#include "media/braw/BRAWReader.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <dlfcn.h>

namespace ravesk::test {

inline QString fakeBrawFolder()
{
    return QStringLiteral(RAVESK_FAKE_BRAW_DIR);
}

// Makes the application load the stand-in as an installed SDK; before the
// first use of any RAW function.
inline void useFakeBraw()
{
    BRAWLibrary::setSearchFolders({}, {fakeBrawFolder()});
}

// A clip script: what the stand-in reports for this ".braw" file.
inline QString writeBrawClip(const QString &folder, const QString &name, const QJsonObject &script)
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(QJsonDocument(script).toJson(QJsonDocument::Compact));
    return path;
}

inline void *fakeBrawHandle()
{
    const QByteArray path = QFile::encodeName(QDir(fakeBrawFolder()).filePath(BRAWLibrary::fileName));
    return ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
}

// What the stand-in was asked since the last reset, one call per line.
inline QString fakeBrawJournal()
{
    void *handle = fakeBrawHandle();
    if (!handle)
        return {};
    using Journal = const char *(*)();
    const auto journal = reinterpret_cast<Journal>(::dlsym(handle, "FakeBrawJournal"));
    const QString text = journal ? QString::fromUtf8(journal()) : QString();
    ::dlclose(handle);
    return text;
}

inline void resetFakeBrawJournal()
{
    void *handle = fakeBrawHandle();
    if (!handle)
        return;
    using Reset = void (*)();
    if (const auto reset = reinterpret_cast<Reset>(::dlsym(handle, "FakeBrawResetJournal")))
        reset();
    ::dlclose(handle);
}

// While it lives, a frame request gives up after `bound`: for the tests of
// an SDK that stops answering, so that they do not wait the reader's minute.
// Every other test keeps that minute, so a request slowed down by a loaded
// machine is never taken for a silent SDK.
class ShortRequestTimeout
{
public:
    explicit ShortRequestTimeout(std::chrono::milliseconds bound) : m_previous(BRAWReader::requestTimeout())
    {
        BRAWReader::setRequestTimeout(bound);
    }
    ~ShortRequestTimeout() { BRAWReader::setRequestTimeout(m_previous); }
    ShortRequestTimeout(const ShortRequestTimeout &) = delete;
    ShortRequestTimeout &operator=(const ShortRequestTimeout &) = delete;

private:
    std::chrono::milliseconds m_previous;
};

} // namespace ravesk::test
