/*
 * Converts a shoot day and its cards to and from JSON. decode starts from a default day and fills
 * it key by key, refusing only a value that is no object.
 */
#include "model/ShootDay.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<ShootDay> ShootDay::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    ShootDay d;
    json::RecordName record(u"jour", o);
    json::field(o, L("id"), d.id);
    json::field(o, L("number"), d.number, json::Range<int>{1, maxNumber});
    // Named by the stored value, not by d.number: a stored 100000 lies outside 1 to 99999, yet the
    // record still goes by what the JSON holds.
    record.setShown(o.value(L("number")));
    json::field(o, L("date"), d.date);
    json::field(o, L("note"), d.note);
    d.cards = json::softListSpread<CardOffload>(o, L("cards"));
    return d;
}

void ShootDay::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("number"), number);
    json::put(w, L("date"), date);
    json::put(w, L("note"), note);
    // putSpread wants the total of clips and files beside the list: cards with 3 + 5 and 2 + 2
    // give 12.
    qsizetype records = 0;
    for (const CardOffload &card : cards)
        records += card.clips.size() + card.files.size();
    json::putSpread(w, L("cards"), cards, records);
    w.endObject();
}

std::optional<ShootDay> ShootDay::fromJson(const QJsonValue &value)
{
    return json::fromQt<ShootDay>(value);
}

QJsonObject ShootDay::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
