/*
 * Turns a DiskIdentity into JSON and back. decode accepts three shapes (a list of names, an object
 * without a store key, and the full object) and brings each to the same record type. write
 * produces only the full object, so a record read in an older shape takes the new one when it is
 * next written. The two functions must agree on the key names and on the store texts.
 */
#include "model/DiskCoding.h"

#include "model/JsonCoding.h"

namespace ravesk::DiskCoding {

using L = QLatin1StringView;
using Store = DiskIdentity::Store;

namespace {

QString storeText(Store store)
{
    switch (store) {
    case Store::disk: return QStringLiteral("disk");
    case Store::network: return QStringLiteral("network");
    case Store::memory: return QStringLiteral("memory");
    case Store::unknown: break;
    }
    return QStringLiteral("unknown");
}

// Inverse of storeText. Matching is exact, so "Disk" gives unknown just as an unfamiliar text
// does.
Store storeOf(const QString &text)
{
    if (text == QLatin1String("disk"))
        return Store::disk;
    if (text == QLatin1String("network"))
        return Store::network;
    if (text == QLatin1String("memory"))
        return Store::memory;
    return Store::unknown;
}

} // namespace

DiskIdentity decode(const json::Value &value)
{
    if (value.isArray())
        return DiskIdentity::fromNames(json::softListOf<QString>(value));
    if (!value.isObject())
        return {};
    const json::Object o = value.toObject();
    DiskIdentity d;
    // write puts a store key in each object, so its absence is what marks the older shape.
    if (o.value(L("store")).isUndefined()) {
        // Where earlier versions kept a destination's file system: its
        // number, folder and UUID, and nothing of its drives.
        QString uuid;
        json::field(o, L("device"), d.device);
        json::field(o, L("mountRoot"), d.mountRoot);
        json::field(o, L("uuid"), uuid);
        // With none of the three fields present the result is a blank record, without the reason
        // set below.
        if (d.device.isEmpty() && d.mountRoot.isEmpty() && uuid.isEmpty())
            return {};
        if (!uuid.isEmpty())
            d.fileSystem = QStringLiteral("uuid:") + uuid;
        d.why = QStringLiteral("ancien relevé sans nom de disque");
        return d;
    }
    QString store;
    json::field(o, L("store"), store);
    d.store = storeOf(store);
    json::field(o, L("why"), d.why);
    json::field(o, L("type"), d.fileSystemType);
    json::field(o, L("fileSystem"), d.fileSystem);
    json::field(o, L("device"), d.device);
    json::field(o, L("mountRoot"), d.mountRoot);
    json::field(o, L("reading"), d.reading);
    const json::Value drives = o.value(L("drives"));
    if (drives.isArray())
        for (qsizetype i = 0; i < drives.size(); ++i) {
            const json::Value drive = drives.at(i);
            // An entry that is no object is skipped and the others are kept; if that leaves no
            // drive, the check after the loop applies.
            if (!drive.isObject())
                continue;
            const json::Object names = drive.toObject();
            d.drives.append(DriveName{json::softList<QString>(names, L("lasting")),
                                      json::softList<QString>(names, L("transient"))});
        }
    // A disk read as such names its drives; without them it proves nothing.
    if (d.store != Store::unknown && d.store != Store::memory && d.drives.isEmpty()) {
        // A record with store "network" and an empty drives list becomes unknown, yet keeps its
        // type, device and mount root. A reason read from the file is kept over the one set here.
        d.store = Store::unknown;
        if (d.why.isEmpty())
            d.why = QStringLiteral("relevé illisible");
    }
    return d;
}

// Only an empty why is left out. store has to be written even when unknown, or decode would take
// the object for the older shape.
void write(json::Writer &w, const DiskIdentity &d)
{
    w.beginObject();
    json::put(w, L("store"), storeText(d.store));
    if (!d.why.isEmpty())
        json::put(w, L("why"), d.why);
    json::put(w, L("type"), d.fileSystemType);
    json::put(w, L("fileSystem"), d.fileSystem);
    json::put(w, L("device"), d.device);
    json::put(w, L("mountRoot"), d.mountRoot);
    w.key(L("drives"));
    w.beginArray();
    for (const DriveName &drive : d.drives) {
        w.beginObject();
        json::put(w, L("lasting"), drive.lasting);
        json::put(w, L("transient"), drive.transient);
        w.endObject();
    }
    w.endArray();
    json::put(w, L("reading"), d.reading);
    w.endObject();
}

} // namespace ravesk::DiskCoding
