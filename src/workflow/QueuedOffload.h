#pragma once

#include "model/Project.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace ravesk {

// A card put in line with the settings in force when it was queued; it is
// checked and started with those settings when the queue is launched.
struct QueuedOffload
{
    QUuid id = QUuid::createUuid();
    QUrl source;
    QString sourceName;
    QString camera;
    QString roll; // trimmed
    bool isVolumeRoot = false;
    std::optional<QString> cameraKind;
    std::optional<qint64> usedBytes;
    Project settings;
    QString settingsLabel;
    std::optional<QString> problem; // why the last launch left it in line
};

} // namespace ravesk
