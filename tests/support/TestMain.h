#pragma once

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QTest>

// Replaces QTEST_GUILESS_MAIN: the private home and the French locale are in
// place before the application object exists.
#define RAVESK_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ravesk::test::prepareEnvironment();                                                        \
        QCoreApplication app(argc, argv);                                                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
