#pragma once

#include "TestEnvironment.h"

#include <QGuiApplication>
#include <QTest>

// For the tests that draw text into pictures (burnt-in names and timecodes):
// fonts need a GUI application, on the offscreen platform; otherwise as
// RAVESK_TEST_MAIN.
#define RAVESK_FONT_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        ravesk::test::prepareEnvironment();                                                        \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QGuiApplication app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
