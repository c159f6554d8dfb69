#pragma once

// Test clips made with the ffmpeg tool at test time, and ffprobe's reading of
// them: the independent view the media readers are checked against.

#include "Tools.h"

#include <QDir>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace ravesk::test {

// Makes several clips at once (the tool's start-up dominates small clips):
// name to ffmpeg arguments; returns name to path, leaving out a clip whose
// making failed after recording a test failure.
inline QMap<QString, QString> makeClips(const QString &folder,
                                        const QMap<QString, QStringList> &clips)
{
    QMap<QString, QString> made;
    std::vector<std::unique_ptr<QProcess>> running;
    for (auto it = clips.cbegin(); it != clips.cend(); ++it) {
        auto p = std::make_unique<QProcess>();
        p->setProperty("name", it.key());
        p->start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                             QStringLiteral("error"), QStringLiteral("-y")}
                     + it.value() + QStringList{QDir(folder).filePath(it.key())});
        running.push_back(std::move(p));
    }
    for (auto &p : running) {
        const QString name = p->property("name").toString();
        if (!p->waitForFinished(120000) || p->exitStatus() != QProcess::NormalExit
            || p->exitCode() != 0) {
            QTest::qFail(qPrintable(QStringLiteral("ffmpeg failed for %1: %2")
                                        .arg(name, QString::fromLocal8Bit(p->readAllStandardError()))),
                         __FILE__, __LINE__);
            continue;
        }
        made.insert(name, QDir(folder).filePath(name));
    }
    return made;
}

// ffprobe's view of several files at once, by path.
inline QMap<QString, QJsonObject> probeAll(const QStringList &paths)
{
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QString &path : paths) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("ffprobe"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
                  QStringLiteral("json"), QStringLiteral("-show_format"),
                  QStringLiteral("-show_streams"), path});
        running.push_back(std::move(p));
    }
    QMap<QString, QJsonObject> views;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        running[i]->waitForFinished(120000);
        views.insert(paths[i], QJsonDocument::fromJson(running[i]->readAllStandardOutput()).object());
    }
    return views;
}

// Mean absolute difference of the colour components of two pictures (a
// huge value when their sizes differ).
inline double distance(const QImage &a, const QImage &b)
{
    const QImage ca = a.convertToFormat(QImage::Format_RGB32);
    const QImage cb = b.convertToFormat(QImage::Format_RGB32);
    if (ca.size() != cb.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < ca.height(); ++y) {
        const QRgb *la = reinterpret_cast<const QRgb *>(ca.constScanLine(y));
        const QRgb *lb = reinterpret_cast<const QRgb *>(cb.constScanLine(y));
        for (int x = 0; x < ca.width(); ++x)
            sum += std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x]))
                   + std::abs(qBlue(la[x]) - qBlue(lb[x]));
    }
    return sum / (3.0 * ca.width() * ca.height());
}

// A rational "30000/1001" as a number; 0 for "0/0".
inline double probeRate(const QJsonValue &value)
{
    const QStringList parts = value.toString().split(u'/');
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

} // namespace ravesk::test
