#pragma once

#include "TestEnvironment.h"

#include <QApplication>
#include <QTest>

// Replaces QTEST_MAIN for widget tests: private home, French locale and the
// offscreen platform before the QApplication exists.
#define RAVESK_TEST_GUI_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ravesk::test::prepareEnvironment();                                                        \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
