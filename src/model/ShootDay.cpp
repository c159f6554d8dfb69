#include "model/ShootDay.h"

#include "model/JsonCoding.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<ShootDay> ShootDay::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ShootDay d;
    json::field(o, L("id"), d.id);
    json::field(o, L("number"), d.number);
    json::field(o, L("date"), d.date);
    json::field(o, L("note"), d.note);
    d.cards = json::softList<CardOffload>(o, L("cards"));
    return d;
}

QJsonObject ShootDay::toJson() const
{
    QJsonObject o;
    json::put(o, L("id"), id);
    json::put(o, L("number"), number);
    json::put(o, L("date"), date);
    json::put(o, L("note"), note);
    json::put(o, L("cards"), cards);
    return o;
}

} // namespace ravesk
