#include "screens/library/ClipGroup.h"

#include "model/CardOffload.h"

#include "ui/VN.h"
#include "app/ViewClips.h"
#include "model/LibraryStore.h"
#include "reports/ReportBuilder.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace ravesk {

namespace {

QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// What grouping needs of a card, looked up once per card of the input.
struct CardFacts
{
    const CardOffload *card = nullptr;
    int day = -1; // index in the production's days; -1 when in none
};

} // namespace

QString ClipGroup::statusWord(CardStatus status)
{
    return ReportBuilder::statusLabel(status);
}

QList<ClipGroupIndex> ClipGroupIndex::make(const ClipRows &refs, const QString &mode, const LibraryStore &store,
                                           CardCopyCounts *counts)
{
    const Project project = store.project();
    enum class By { card, day, camera };
    const By by = mode == QLatin1String("day") ? By::day : mode == QLatin1String("camera") ? By::camera : By::card;

    // Each card of the production with the first day holding it; a card of
    // another production is found by the store's own search.
    QHash<QUuid, CardFacts> facts;
    for (int d = 0; d < project.days.size(); ++d)
        for (const CardOffload &c : project.days.at(d).cards)
            if (!facts.contains(c.id))
                facts.insert(c.id, CardFacts{&c, d});
    std::vector<std::unique_ptr<CardOffload>> elsewhere;
    auto factsOf = [&](const QUuid &cardID) -> const CardFacts & {
        auto it = facts.find(cardID);
        if (it == facts.end()) {
            CardFacts f;
            if (std::optional<CardOffload> c = store.card(cardID)) {
                elsewhere.push_back(std::make_unique<CardOffload>(std::move(*c)));
                f.card = elsewhere.back().get();
            }
            it = facts.insert(cardID, f);
        }
        return *it;
    };

    QList<ClipGroupIndex> groups;
    QHash<QString, int> position;
    // Cards and days give the same key to all their clips: remember the
    // group of the last card seen, so a run of clips of one card costs one
    // lookup.
    QUuid lastCard;
    int lastGroup = -1;
    for (int i = 0; i < refs.size(); ++i) {
        const ClipItem &ref = refs.at(i);
        if (lastGroup >= 0 && ref.cardID == lastCard) {
            groups[lastGroup].members.append(i);
            continue;
        }
        const CardFacts &f = factsOf(ref.cardID);
        const ShootDay *day = f.day >= 0 ? &project.days.at(f.day) : nullptr;
        QString key;
        switch (by) {
        case By::day: key = day ? uuidText(day->id) : QStringLiteral("?"); break;
        case By::camera: key = f.card ? f.card->camera : QStringLiteral("?"); break;
        case By::card: key = uuidText(ref.cardID); break;
        }
        int g = position.value(key, -1);
        if (g < 0) {
            ClipGroupIndex group;
            group.id = key;
            switch (by) {
            case By::day:
                group.title = day ? LibraryStore::dayTitle(*day) : QStringLiteral("Sans jour");
                group.detail = QString::number(day ? day->cards.size() : 0) + QStringLiteral(" carte(s)");
                break;
            case By::camera:
                group.title = QStringLiteral("Caméra ") + (f.card ? f.card->camera : QStringLiteral("?"));
                group.detail = f.card ? f.card->cameraKind : QString();
                break;
            case By::card:
                group.title = f.card ? f.card->roll : QStringLiteral("Carte");
                if (f.card) {
                    QStringList parts;
                    if (!f.card->volumeName.isEmpty())
                        parts.append(f.card->volumeName);
                    if (day)
                        parts.append(LibraryStore::dayTitle(*day));
                    // The copies the card has by the rule, as its report and
                    // the status bar count them, not the folders written.
                    parts.append(QString::number(counts ? counts->of(*f.card) : f.card->copies())
                                 + QStringLiteral(" copie(s)"));
                    parts.append(ClipGroup::statusWord(f.card->status));
                    parts.removeAll(QString());
                    group.detail = parts.join(QStringLiteral(" · "));
                }
                break;
            }
            group.color = VN::text3;
            g = int(groups.size());
            groups.append(group);
            position.insert(key, g);
        }
        groups[g].members.append(i);
        lastCard = ref.cardID;
        lastGroup = g;
    }

    for (ClipGroupIndex &group : groups) {
        group.color = VN::lime;
        for (int i : std::as_const(group.members)) {
            if (refs.at(i).clip->verifiedCopies < project.requiredCopies) {
                group.color = VN::amber;
                break;
            }
        }
        // A card's header tells its own verdict first: a copy that failed or
        // stopped is never shown as safe because its remaining clips are.
        if (by == By::card && !group.members.isEmpty()) {
            const CardOffload *card = factsOf(refs.at(group.members.first()).cardID).card;
            if (card && card->status != CardStatus::verified && card->status != CardStatus::running)
                group.color = VN::coral;
        }
    }
    if (counts)
        counts->settle();
    return groups;
}

QList<ClipGroup> ClipGroup::make(const QList<ClipRef> &refs, const QString &mode, const LibraryStore &store)
{
    QList<ClipGroup> out;
    for (const ClipGroupIndex &index : ClipGroupIndex::make(ClipRows::of(refs), mode, store)) {
        ClipGroup group{index.id, index.title, index.detail, {}, index.color};
        group.refs.reserve(index.members.size());
        for (int i : index.members)
            group.refs.append(refs.at(i));
        out.append(std::move(group));
    }
    return out;
}

} // namespace ravesk
