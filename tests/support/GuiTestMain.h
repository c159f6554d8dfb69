#pragma once

#include "TestEnvironment.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <dlfcn.h>

namespace ravesk::test {

// Behind the main thread guard (main_thread_guard.c, LD_PRELOAD): whether
// the main thread reached the folder of a volume the fake of volumes shows,
// told on the standard error. A card or share that does not answer would
// have held the window that long.
inline bool mainThreadReachedAVolume()
{
    using Hits = int (*)();
    using Last = const char *(*)();
    const auto hits = reinterpret_cast<Hits>(::dlsym(RTLD_DEFAULT, "ravesk_guard_volume_hits"));
    const auto last = reinterpret_cast<Last>(::dlsym(RTLD_DEFAULT, "ravesk_guard_volume_last"));
    if (!hits || hits() == 0)
        return false;
    std::fprintf(stderr, "FAIL!  : the main thread reached the folder of a mounted volume %d time(s), the last: %s\n",
                 hits(), last ? last() : "?");
    return true;
}

} // namespace ravesk::test

// Replaces QTEST_MAIN for widget tests: private home, French locale and the
// offscreen platform before the QApplication exists. Behind the main thread
// guard, a test whose main thread reached a mounted volume fails.
#define RAVESK_TEST_GUI_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ravesk::test::prepareEnvironment();                                                        \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        const int failed = QTest::qExec(&tc, argc, argv);                                          \
        return ravesk::test::mainThreadReachedAVolume() ? 1 : failed;                              \
    }
