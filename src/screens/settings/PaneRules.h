#pragma once

#include "model/Project.h"
#include "model/ShootDay.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ravesk {

// What the rules and activities panes compute from the production.
namespace RulesPaneRules {

constexpr int copiesLow = 1;
constexpr int copiesHigh = 6;
constexpr int delayLow = 2;
constexpr int delayHigh = 60;

// The folder template resolved on sample values (camera "A", roll "A001",
// source "A001_XXXX") and the production's current day.
QString folderExample(const Project &project, const std::optional<ShootDay> &day);
// The renaming template applied to "A001C003.mov", roll "A001", camera "A",
// index 3, on `now`; "A001C003.mov (inchangé)" for an empty template.
QString renameExample(const QString &templateText, const QDateTime &now);

} // namespace RulesPaneRules

namespace ActivitiesPaneRules {

struct LookChoice
{
    QString title;
    std::optional<QUuid> lookID; // none: "Aucun"
};

// "Aucun", then every look of the production in stored order.
QList<LookChoice> lookChoices(const Project &project);
// The item standing for the stored look; -1 when it names no look of the
// production (the stored value is then left as it is).
int lookChoiceIndex(const Project &project);

} // namespace ActivitiesPaneRules

} // namespace ravesk
