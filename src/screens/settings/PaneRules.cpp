/*
 * Computes the example texts and the look choices from a production passed as const, so calling
 * these functions changes no setting. The examples run fixed sample names through the resolver and
 * the renamer. The look index is found by searching the very list lookChoices builds, so both
 * share one order.
 */
#include "screens/settings/PaneRules.h"

#include "engine/Renamer.h"
#include "model/TemplateResolver.h"

namespace ravesk {

QString RulesPaneRules::folderExample(const Project &project, const std::optional<ShootDay> &day)
{
    return TemplateResolver::resolve(project.namingTemplate, project, day, QStringLiteral("A"),
                                     QStringLiteral("A001"), QStringLiteral("A001_XXXX"));
}

QString RulesPaneRules::renameExample(const QString &templateText, const QDateTime &now)
{
    const QString sample = QStringLiteral("A001C003.mov");
    if (templateText.isEmpty())
        return sample + QStringLiteral(" (inchangé)");
    return Renamer::destination(sample, templateText, QStringLiteral("A001"), QStringLiteral("A"), 3, now);
}

QList<ActivitiesPaneRules::LookChoice> ActivitiesPaneRules::lookChoices(const Project &project)
{
    QList<LookChoice> choices{{QStringLiteral("Aucun"), std::nullopt}};
    for (const Look &look : project.looks)
        choices.append({look.name, look.id});
    return choices;
}

int ActivitiesPaneRules::lookChoiceIndex(const Project &project)
{
    const QList<LookChoice> choices = lookChoices(project);
    // An index counts the leading "Aucun" entry: the second look of the production is at 2. If two
    // entries held the same id, the first would win.
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).lookID == project.workflow.transcodeLookID)
            return i;
    return -1;
}

} // namespace ravesk
