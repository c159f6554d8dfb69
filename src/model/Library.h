#pragma once

#include "model/Project.h"
#include "model/WorkflowPreset.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QUuid>

#include <optional>

namespace ravesk {

namespace json {
struct ReadProgress;
class Repairs;
class Value;
class Writer;
} // namespace json

// The root of the library file.
//
// Reading a file:   std::optional<Library> lib = Library::fromFileData(bytes, &repairs);
//   none when the bytes are not JSON or the root is no object; every other
//   defect is repaired value by value (see model/JsonCoding.h) and told to
//   `repairs` when given.
// Writing a file:   QByteArray bytes = lib.toFileData();
//   pretty-printed JSON; throws LibraryEncodingError (and writes nothing) when
//   a real number somewhere in the library is not finite. toJson() throws the
//   same way for callers that want the JSON tree.
struct Library
{
    QList<Project> projects; // in creation order
    std::optional<QUuid> currentProjectID;
    QList<WorkflowPreset> presets; // shared by all productions

    // Lenient, then moves the per-production presets of older files into
    // `presets` (by name; the production's name becomes their origin when
    // they have none). Fails only when `value` is no JSON object.
    static std::optional<Library> fromJson(const QJsonValue &value);
    static std::optional<Library> decode(const json::Value &value);
    QJsonObject toJson() const;
    void write(json::Writer &writer) const;

    bool operator==(const Library &) const = default;

    // `progress`, when given, hears how far the reading has gone (any
    // thread). `olderForm`, when given, is set when the file held
    // per-production presets of an older version, moved while reading: the
    // library read is then not what the file says word for word.
    static std::optional<Library> fromFileData(const QByteArray &data, json::Repairs *repairs = nullptr,
                                               json::ReadProgress *progress = nullptr, bool *olderForm = nullptr);
    QByteArray toFileData() const;

    // The preset move on its own: empties every production's
    // workflowPresets. Part of fromJson. True when a production held any.
    bool moveProjectPresets();

    // Gives a new identifier to every production, day, card or clip whose
    // identifier an earlier one of the file already has, and tells the
    // listening json::Repairs of each.
    void repairRepeatedIds();

private:
    // The records as the file holds them, presets not moved.
    static std::optional<Library> decodeRecords(const json::Value &value);
};

} // namespace ravesk
