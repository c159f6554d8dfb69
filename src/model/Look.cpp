/*
 * Reads and writes a look as a JSON object and hashes it. The QJson entry points go through the
 * json helpers, so decode and write hold the one field list for each direction, and both must use
 * the same keys.
 */
#include "model/Look.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<Look> Look::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    Look look;
    // Set before the fields are read, so a missing name does not keep the struct's own default,
    // "Nouveau look".
    look.name = QStringLiteral("Look");
    json::RecordName record(u"look", o);
    json::field(o, L("id"), look.id);
    json::field(o, L("name"), look.name);
    record.set(look.name);
    json::field(o, L("cdl"), look.cdl);
    json::field(o, L("lutPath"), look.lutPath);
    json::field(o, L("created"), look.created);
    json::field(o, L("primaries"), look.primaries);
    return look;
}

void Look::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("name"), name);
    json::put(w, L("cdl"), cdl);
    json::put(w, L("lutPath"), lutPath);
    json::put(w, L("created"), created);
    json::put(w, L("primaries"), primaries);
    w.endObject();
}

size_t qHash(const Look &look, size_t seed)
{
    // Takes the same six members as the defaulted operator==, so equal looks hash alike.
    return (RecordHasher(seed) << look.id << look.name << look.cdl << look.lutPath << look.created
                               << look.primaries)
        .result();
}

std::optional<Look> Look::fromJson(const QJsonValue &value)
{
    return json::fromQt<Look>(value);
}

QJsonObject Look::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
