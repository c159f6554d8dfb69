#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

// A device's direct-I/O throughput in MB/s (10^6 bytes) measured by fio on a
// file of its file system, at a block size and queue depth; 0 when fio fails.
inline double fioRate(const QString &file, bool write, qint64 blockBytes, int depth, qint64 bytes)
{
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("fio"),
            {QStringLiteral("--name=probe"), QStringLiteral("--filename=") + file,
             QStringLiteral("--size=%1").arg(bytes), QStringLiteral("--rw=") + QLatin1String(write ? "write" : "read"),
             QStringLiteral("--direct=1"), QStringLiteral("--ioengine=") + QLatin1String(depth > 1 ? "io_uring" : "psync"),
             QStringLiteral("--bs=%1").arg(blockBytes), QStringLiteral("--iodepth=%1").arg(depth),
             QStringLiteral("--output-format=terse"), QStringLiteral("--terse-version=3")});
    p.waitForFinished(-1);
    const QList<QByteArray> fields = p.readAllStandardOutput().split(';');
    const int at = write ? 47 : 6; // bandwidth in KiB/s
    return fields.size() > at ? fields.at(at).toDouble() * 1024.0 / 1e6 : 0;
}

