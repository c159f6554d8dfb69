#pragma once

// A small shoot for the inspector's tests: one production of one day with two
// cards, each with clips named as the test asks, over the real store.

#include "model/AppPaths.h"
#include "model/Library.h"
#include "model/LibraryStore.h"

#include <QDir>

#include <initializer_list>

namespace ravesk::test {

inline Clip namedClip(const QString &name)
{
    Clip clip;
    clip.fileName = name;
    clip.relativePath = QStringLiteral("CLIPS/") + name;
    return clip;
}

// Cards "A001" (clips `a`) and "B001" (clips `b`) on one day of production
// "Tournage" (two copies required); it is the current production.
inline Library inspectorLibrary(std::initializer_list<const char *> a, std::initializer_list<const char *> b = {})
{
    Project p;
    p.name = QStringLiteral("Tournage");
    p.requiredCopies = 2;
    ShootDay day;
    CardOffload ca, cb;
    ca.roll = QStringLiteral("A001");
    ca.camera = QStringLiteral("A");
    cb.roll = QStringLiteral("B001");
    cb.camera = QStringLiteral("B");
    for (const char *n : a)
        ca.clips.append(namedClip(QString::fromUtf8(n)));
    for (const char *n : b)
        cb.clips.append(namedClip(QString::fromUtf8(n)));
    day.cards = {ca, cb};
    p.days = {day};
    p.currentDayID = day.id;
    Library lib;
    lib.projects = {p};
    lib.currentProjectID = p.id;
    return lib;
}

// The first clip of the current production with that file name.
inline ClipRef clipNamed(const LibraryStore &store, const QString &name)
{
    for (const ClipRef &ref : store.clipRefs(LibraryScope()))
        if (ref.clip.fileName == name)
            return ref;
    qFatal("no clip %s", qPrintable(name));
}

inline QUuid idOf(const LibraryStore &store, const QString &name) { return clipNamed(store, name).clip.id; }

inline Clip clipOf(const LibraryStore &store, const QString &name) { return clipNamed(store, name).clip; }

inline void changeClip(LibraryStore &store, const QString &name, const std::function<void(Clip &)> &change)
{
    const ClipRef ref = clipNamed(store, name);
    store.updateClip(ref.cardID, ref.clip.id, change);
}

inline void changeCard(LibraryStore &store, const QString &clipName, const std::function<void(CardOffload &)> &change)
{
    store.updateCard(clipNamed(store, clipName).cardID, change);
}

} // namespace ravesk::test
