#pragma once

#include "model/Library.h"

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

} // namespace ravesk::test
