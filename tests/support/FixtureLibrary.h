#pragma once

#include "model/Library.h"

#include <QMap>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace ravesk::test {

// A shoot as a screen shows it, for widget tests, screenshots and
// benchmarks: one production "Le Dernier Été" (two destinations, two copies
// required) with `days` shoot days, `cards` cards spread over them (cameras A
// and B in turn, rolls A001, B001, A002, ...) and `clips` clips spread over
// the cards. Clip metadata varies from clip to clip: codecs, durations,
// sizes, scenes and takes, ratings, a circled or rejected flag, and every
// seventh clip short of one verified copy. The last day is the current day.
// Dates are fixed (from 3 March 2026), so screenshots are stable.
struct FixtureShape
{
    int days = 3;
    int cards = 4;
    int clips = 40;
};

Library fixtureLibrary(const FixtureShape &shape = {});

// The smallest shoot a player or a grading test works on: one production
// named `production` with one shoot day, the current one, and one card, roll
// A001, whose copy is `folder`, holding a clip for each of `names` (its file
// name and its path on the card); `dress` fills in what else a test needs on
// each clip. The production and its day are the current ones.
struct OneCardShoot
{
    Library library;
    QUuid cardID;
    QMap<QString, QUuid> ids; // file name to clip identifier

    Project &project() { return library.projects.first(); }
    CardOffload &card() { return project().days.first().cards.first(); }
};

OneCardShoot oneCardShoot(const QString &production, const QString &folder, const QStringList &names,
                          const std::function<void(Clip &)> &dress = {});

} // namespace ravesk::test
