#pragma once

#include "model/CardOffload.h"
#include "model/Project.h"
#include "workflow/PreflightItem.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ravesk {

class VolumeProbe;

// The checks made before a card is offloaded, without copying anything: the
// source is there, enough destinations are active, each one exists, can be
// written, is not on the card, does not share a disk with another and has
// room, the roll has a name, and the card or roll was not offloaded already.
namespace Preflight {

// What the checks read beyond the file system: the library of the current
// production and the runs in progress.
struct Context
{
    // Verified cards of the current production that came from a volume of
    // the same name, in library order.
    QList<CardOffload> previousOffloads;
    // Every card of the current production.
    QList<CardOffload> allCards;
    // An active run has the same source.
    bool sourceBusy = false;
};

QList<PreflightItem> check(const QUrl &source, const QString &sourceName,
                           std::optional<qint64> sourceBytes, const QString &roll,
                           const Project &project, const Context &context,
                           const VolumeProbe &probe);

// The name under which a destination folder is shown: the label of the
// first destination of the production (enabled or not) that holds the
// folder, else the folder's own name.
QString destName(const QUrl &folder, const Project &project);

} // namespace Preflight

} // namespace ravesk
