/*
 * Reads, writes and hashes one extra proxy output. decode gives up the whole spec when a required
 * key can't be read, so an output is not made with a default preset or folder in place of the
 * stored one. The defaulted equality takes up a new field by itself, but decode, write and qHash
 * each need it added.
 */
#include "model/TranscodeSpec.h"

#include "model/JsonCoding.h"
#include "model/RecordHash.h"

namespace ravesk {

using L = QLatin1StringView;

std::optional<TranscodeSpec> TranscodeSpec::decode(const json::Value &value)
{
    if (!value.isObject())
        return std::nullopt;
    const json::Object o = value.toObject();
    TranscodeSpec t;
    // Only lookID goes through requireOptional, since having no look is a valid state.
    if (!json::require(o, L("id"), t.id) || !json::require(o, L("preset"), t.preset)
        || !json::requireOptional(o, L("lookID"), t.lookID)
        || !json::require(o, L("burnIn"), t.burnIn) || !json::require(o, L("folder"), t.folder))
        return std::nullopt;
    return t;
}

void TranscodeSpec::write(json::Writer &w) const
{
    w.beginObject();
    json::put(w, L("id"), id);
    json::put(w, L("preset"), preset);
    json::put(w, L("lookID"), lookID);
    json::put(w, L("burnIn"), burnIn);
    json::put(w, L("folder"), folder);
    w.endObject();
}

size_t qHash(const TranscodeSpec &t, size_t seed)
{
    return (RecordHasher(seed) << t.id << t.preset << t.lookID << t.burnIn << t.folder).result();
}

std::optional<TranscodeSpec> TranscodeSpec::fromJson(const QJsonValue &value)
{
    return json::fromQt<TranscodeSpec>(value);
}

QJsonObject TranscodeSpec::toJson() const
{
    return json::toQt(*this);
}

} // namespace ravesk
