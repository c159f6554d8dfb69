/*
 * Asks the desktop's file manager over the session bus to show files, and opens a folder through
 * fileOpener() when the bus is not connected or the call ends in an error. Callers get their
 * revealer from fileRevealer(), which hands out the installed one or an idle one that does
 * nothing. FileManagerRevealer::reveal() returns before the answer comes, so its fallback may run
 * later, from the event loop.
 */
#include "platform/FileRevealer.h"

#include "platform/FileOpener.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <atomic>

namespace ravesk {

namespace {

class IdleFileRevealer final : public FileRevealer
{
public:
    void reveal(const QStringList &) override {}
};

IdleFileRevealer g_idle;
std::atomic<FileRevealer *> g_revealer{nullptr};

} // namespace

FileRevealer &fileRevealer()
{
    FileRevealer *revealer = g_revealer.load();
    return revealer ? *revealer : g_idle;
}

void setFileRevealer(FileRevealer *revealer)
{
    // Only the pointer is kept, so the revealer must outlive every use made through
    // fileRevealer().
    g_revealer.store(revealer);
}

QString FileManagerRevealer::fallbackFolder(const QStringList &paths)
{
    if (paths.isEmpty())
        return {};
    // Cleaning drops a trailing slash, so "/a/b/" yields "/a" and not "/a/b"; a bare "b.txt" has
    // "." as its parent and is returned itself.
    const QString first = QDir::cleanPath(paths.first());
    const QString parent = QFileInfo(first).path();
    return parent.isEmpty() || parent == QLatin1String(".") ? first : parent;
}

void FileManagerRevealer::reveal(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const QString folder = fallbackFolder(paths);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fileOpener().open(folder);
        return;
    }
    QStringList uris;
    for (const QString &p : paths)
        uris.append(QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: a file manager that is slow to start never holds the
    // main thread. Without one (no service, or an error) the folder opens.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // The folder is captured by value because reveal() has returned by the time the answer, or the
    // error after 5000 ms without one, arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<> reply = *w;
        if (reply.isError())
            fileOpener().open(folder);
        w->deleteLater();
    });
}

} // namespace ravesk
