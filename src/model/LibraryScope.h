#pragma once

#include "model/SmartFolder.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace ravesk {

// What the library browser shows: everything, one shoot day, one camera of a
// day, one card, or a smart folder. Never stored in the library file.
class LibraryScope
{
public:
    enum class Kind { all, day, camera, card, smart };

    LibraryScope() = default; // all clips

    static LibraryScope all() { return {}; }
    static LibraryScope day(const QUuid &dayID) { return LibraryScope(Kind::day, dayID); }
    static LibraryScope camera(const QUuid &dayID, const QString &camera)
    {
        LibraryScope s(Kind::camera, dayID);
        s.m_camera = camera;
        return s;
    }
    static LibraryScope card(const QUuid &cardID) { return LibraryScope(Kind::card, cardID); }
    static LibraryScope smart(SmartFolder folder)
    {
        LibraryScope s(Kind::smart, {});
        s.m_folder = folder;
        return s;
    }

    Kind kind() const { return m_kind; }
    // The day of `day` and `camera`, the card of `card`; null otherwise.
    QUuid dayID() const { return m_kind == Kind::day || m_kind == Kind::camera ? m_id : QUuid(); }
    QUuid cardID() const { return m_kind == Kind::card ? m_id : QUuid(); }
    // The camera name of `camera`; empty otherwise.
    QString cameraName() const { return m_camera; }
    // The folder of `smart`.
    SmartFolder folder() const { return m_folder; }

    // Same case with equal payloads; the payload of other cases is never set.
    friend bool operator==(const LibraryScope &a, const LibraryScope &b)
    {
        return a.m_kind == b.m_kind && a.m_id == b.m_id && a.m_camera == b.m_camera && a.m_folder == b.m_folder;
    }

    friend size_t qHash(const LibraryScope &s, size_t seed = 0)
    {
        QtPrivate::QHashCombine combine;
        seed = combine(seed, int(s.m_kind));
        switch (s.m_kind) {
        case Kind::all: break;
        case Kind::day:
        case Kind::card: seed = combine(seed, s.m_id); break;
        case Kind::camera:
            seed = combine(seed, s.m_id);
            seed = combine(seed, s.m_camera);
            break;
        case Kind::smart: seed = combine(seed, rawValue(s.m_folder)); break;
        }
        return seed;
    }

private:
    LibraryScope(Kind kind, const QUuid &id) : m_kind(kind), m_id(id) {}

    Kind m_kind = Kind::all;
    QUuid m_id;
    QString m_camera;
    SmartFolder m_folder = SmartFolder::verifiedToday;
};

} // namespace ravesk
