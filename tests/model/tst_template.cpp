/*
 * Checks how a folder template and its values become a relative path. Each row of resolve_data()
 * gives a pattern, the values and the expected path; resolve() builds a project and an optional
 * day from them and calls TemplateResolver once. The clock is global to the program, so the test
 * replaces it for that call and puts it back before comparing.
 */
#include "TestMain.h"

#include "model/TemplateResolver.h"
#include "platform/Clock.h"

#include <QTimeZone>

using namespace ravesk;

class TestTemplateResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("dayNumber"); // 0: no day
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QString>("roll");
        QTest::addColumn<QString>("expected");
        const QString def = QStringLiteral("{projet}/{date}_{jour}/{camera}/{bobine}");
        QTest::newRow("default template") << def << "Mon film" << 3 << "A" << "A001"
                                          << "Mon film/2025-03-14_J03/A/A001";
        // Without a day the date comes from the clock, set in resolve(), and the number falls back
        // to 1.
        QTest::newRow("no day: today and J01") << def << "Mon film" << 0 << "A" << "A001"
                                               << "Mon film/2025-06-30_J01/A/A001";
        QTest::newRow("three-digit day") << "{jour}" << "x" << 123 << "A" << "R" << "J123";
        // The slash and the colon each become a hyphen, giving "A-B- test ", and the trailing
        // space is then trimmed.
        QTest::newRow("slash and colon in a value") << "{bobine}" << "x" << 1 << "A" << "A/B: test "
                                                    << "A-B- test";
        // An empty value becomes "_" so that the path keeps its depth. An empty piece written in
        // the pattern itself, as in the next row, is dropped instead.
        QTest::newRow("empty value keeps its level") << "{camera}/{bobine}" << "x" << 1 << "" << "R01" << "_/R01";
        QTest::newRow("empty pieces dropped") << "{camera}//{bobine}/" << "x" << 1 << "A" << "R01" << "A/R01";
        QTest::newRow("dot-dot never escapes") << "../{projet}/./.." << "Film" << 1 << "A" << "R" << "Film";
        // The name ".." makes a whole piece and is dropped. The roll's slashes become hyphens, so
        // "../../etc" ends as the single piece "..-..-etc".
        QTest::newRow("value cannot climb") << "{projet}/{bobine}" << ".." << 1 << "A" << "../../etc"
                                            << "..-..-etc";
        QTest::newRow("blank pieces trimmed") << " {projet} / {camera} " << "  Film  " << 1 << "\tA" << "R"
                                              << "Film/A";
        QTest::newRow("only separators") << " / // " << "x" << 1 << "A" << "R" << "";
        QTest::newRow("tokens are case-sensitive") << "{Projet}/{camera}" << "x" << 1 << "A" << "R"
                                                   << "{Projet}/A";
        QTest::newRow("production and source") << "{production}_{source}" << "x" << 1 << "A" << "R"
                                               << "Prod SA_NO NAME";
    }

    void resolve()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, name);
        QFETCH(int, dayNumber);
        QFETCH(QString, camera);
        QFETCH(QString, roll);
        QFETCH(QString, expected);
        // Late evening UTC on 29 June is already 30 June at the station.
        FakeClock fake(QDateTime(QDate(2025, 6, 29), QTime(22, 30), QTimeZone::utc()));
        setClock(&fake);
        Project project;
        project.name = name;
        project.production = QStringLiteral("Prod SA");
        std::optional<ShootDay> day;
        if (dayNumber > 0) {
            day = ShootDay{};
            day->number = dayNumber;
            // A date far from the fake clock's, so taking the wrong one of the two would show in
            // the path.
            day->date = QDateTime(QDate(2025, 3, 14), QTime(7, 0), QTimeZone("Europe/Paris"));
        }
        const QString got = TemplateResolver::resolve(pattern, project, day, camera, roll, QStringLiteral("NO NAME"));
        // Put back before any check, because a failing QCOMPARE returns at once and would leave
        // the global clock pointing at a destroyed local.
        setClock(nullptr);
        QCOMPARE(got, expected);
        // Compared piece by piece, since "..-..-etc" is a legitimate name that merely contains two
        // dots.
        QVERIFY(!got.split(QLatin1Char('/')).contains(QStringLiteral("..")));
    }
};

RAVESK_TEST_MAIN(TestTemplateResolver)
#include "tst_template.moc"
