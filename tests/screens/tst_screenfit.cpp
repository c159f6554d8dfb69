#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "OffloadFixture.h"
#include "WholeApp.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/ShellWindows.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/InstallScreens.h"
#include "screens/offload/OffloadSheetModel.h"
#include "ui/ScreenFit.h"
#include "workflow/StationModel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

using namespace ravesk;

namespace {

// The screens the windows open on, each run in a process of its own (the
// scale factor holds for a whole process).
struct ScreenCase
{
    const char *name;
    int width, height;
    const char *scale;   // QT_SCALE_FACTOR
    QSize window;        // the main window's size before the sheets open; empty: as it opens
};

const ScreenCase screenCases[] = {
    {"2560x1600 at 200 %", 2560, 1600, "2", QSize()},
    {"1366x768, window at 1180x700", 1366, 768, "1", QSize(1180, 700)},
    // A full HD screen at 200 %: 960 × 540, below the main window's least size.
    {"1920x1080 at 200 %", 1920, 1080, "2", QSize()},
    // Shorter than every sheet but the smallest: they shrink, then scroll.
    {"1024x600", 1024, 600, "1", QSize()},
};

struct Sheets
{
    const char *name;
    void (Navigation::*show)(bool);
};
const Sheets sheets[] = {
    {"offload", &Navigation::setOffloadShown},     {"report", &Navigation::setReportShown},
    {"schedule", &Navigation::setScheduleShown},   {"project", &Navigation::setProjectShown},
    {"export", &Navigation::setExportShown},       {"verify", &Navigation::setVerifyShown},
    {"journal", &Navigation::setJournalShown},     {"quickEntry", &Navigation::setQuickEntryShown},
};

QString describe(const QRect &r)
{
    return QStringLiteral("%1x%2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The buttons of a window that no scrolling area holds: its header's and
// footer's, which must show whatever the height.
QList<QAbstractButton *> fixedButtons(QWidget *window)
{
    QList<QAbstractButton *> out;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(window))
            continue;
        bool scrolled = false;
        for (QWidget *p = b->parentWidget(); p && p != window; p = p->parentWidget())
            scrolled = scrolled || qobject_cast<QScrollArea *>(p);
        if (!scrolled)
            out.append(b);
    }
    return out;
}

// What a window shows cut: a widget that reaches past the side of one that
// holds it (a pane pushed out of its sheet), a one-line text wider than its
// label, a pane wider than the area that scrolls it (part of a form out of
// sight, to scroll to sideways). Where a scrolling area holds it, its
// viewport is the side.
QStringList cutOff(QWidget *window)
{
    QStringList out;
    for (QScrollArea *area : window->findChildren<QScrollArea *>())
        if (area->isVisibleTo(window) && area->widget() && area->widget()->width() > area->viewport()->width())
            out << QStringLiteral("%1 %2 scrolls sideways: %3 px in %4")
                       .arg(QString::fromLatin1(area->widget()->metaObject()->className()), area->accessibleName())
                       .arg(area->widget()->width())
                       .arg(area->viewport()->width());
    // The scrolling area `w` is the viewport or the content of, if any.
    const auto areaOf = [](const QWidget *w) -> const QAbstractScrollArea * {
        if (const auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w)
            return area;
        const QWidget *port = w->parentWidget();
        const auto *area = port ? qobject_cast<const QAbstractScrollArea *>(port->parentWidget()) : nullptr;
        return area && area->viewport() == port ? area : nullptr;
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->size().isEmpty() || w->isWindow())
            continue;
        const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
        for (QWidget *holder = w->parentWidget(); holder; holder = holder->parentWidget()) {
            const QAbstractScrollArea *area = areaOf(holder);
            // A content that scrolls sideways is not cut.
            if (area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
                break;
            const QWidget *side = area ? area->viewport() : holder;
            const QRect sides(side->mapTo(window, QPoint(0, 0)), side->size());
            if (at.left() < sides.left() || at.right() > sides.right()) {
                out << QStringLiteral("%1 %2 at x %3..%4, past %5..%6")
                           .arg(QString::fromLatin1(w->metaObject()->className()), w->accessibleName())
                           .arg(at.left())
                           .arg(at.right())
                           .arg(sides.left())
                           .arg(sides.right());
                break;
            }
            if (holder == window || area)
                break;
        }
        if (const auto *label = qobject_cast<QLabel *>(w); label && !label->wordWrap() && !label->text().isEmpty()
                                                            && !Qt::mightBeRichText(label->text())) {
            int wide = 0;
            for (const QString &line : label->text().split(QLatin1Char('\n')))
                wide = std::max(wide, QFontMetrics(label->font()).horizontalAdvance(line));
            if (wide > label->contentsRect().width() + 1)
                out << QStringLiteral("« %1 » %2 px in %3").arg(label->text()).arg(wide).arg(label->contentsRect().width());
        }
    }
    return out;
}

} // namespace

// In a child process on one screen: the main window opens inside the
// screen's available area, and so does every sheet, with its footer.
class ScreenFitChild : public QObject
{
    Q_OBJECT

public:
    explicit ScreenFitChild(const ScreenCase &screen) : m_case(screen) {}

private Q_SLOTS:
    void initTestCase()
    {
        RaveskApp::prepareApplication();
        installScreens();
    }

    void windowsAndSheetsOpenInsideTheScreen()
    {
        test::WholeApp app;
        app.begin();
        test::RefusingConfirmation confirmation;
        app.build(&confirmation);
        app.env->store().setLibrary(test::fixtureLibrary());
        // The widest day the production's form shows: one of the longest
        // dates in French.
        Project production = app.env->store().project();
        QVERIFY(!production.days.isEmpty());
        for (ShootDay &day : production.days)
            day.date = QDateTime(QDate(2026, 9, 30), QTime(12, 0));
        app.env->store().setProject(production);
        // As the application opens it: no size given.
        app.window = std::make_unique<MainWindow>(*app.env);
        app.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.window.get()));
        const QRect available = app.window->screen()->availableGeometry();
        std::printf("screen %s, available %s\n", qPrintable(app.window->screen()->name()), qPrintable(describe(available)));
        std::printf("main window %s\n", qPrintable(describe(app.window->frameGeometry())));
        QVERIFY2(available.contains(app.window->frameGeometry()), qPrintable(describe(app.window->frameGeometry())));
        for (QAbstractButton *b : fixedButtons(app.window.get()))
            QVERIFY2(available.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())),
                     qPrintable(b->accessibleName() + b->text() + QStringLiteral(" is off the screen")));

        // The settings and the viewer windows too.
        for (QWidget *w : {app.window->windows().openSettings(), app.window->windows().openViewer()}) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            std::printf("%s window %s\n", qPrintable(w->windowTitle()), qPrintable(describe(w->frameGeometry())));
            QVERIFY2(available.contains(w->frameGeometry()), qPrintable(w->windowTitle()));
            w->close();
        }

        if (!m_case.window.isEmpty()) {
            app.window->resize(m_case.window);
            QTRY_COMPARE(app.window->size(), m_case.window);
        }
        Navigation &nav = app.env->nav();
        for (const Sheets &s : sheets) {
            (nav.*s.show)(true);
            QTRY_VERIFY(app.window->root()->openSheet());
            QDialog *sheet = app.window->root()->openSheet();
            QVERIFY(QTest::qWaitForWindowExposed(sheet));
            const QRect at = sheet->frameGeometry();
            std::printf("sheet %s %s (wanted height %d)\n", s.name, qPrintable(describe(at)), sheet->sizeHint().height());
            QVERIFY2(available.contains(at), qPrintable(QString::fromLatin1(s.name) + QStringLiteral(" at ") + describe(at)));
            for (QAbstractButton *b : fixedButtons(sheet)) {
                const QRect button(b->mapToGlobal(QPoint(0, 0)), b->size());
                QVERIFY2(available.contains(button) && at.contains(button),
                         qPrintable(QString::fromLatin1(s.name) + QStringLiteral(": ") + b->text() + b->accessibleName()
                                    + QStringLiteral(" at ") + describe(button)));
            }
            // Nothing cut: no pane pushed past the sheet's side, no text
            // wider than its label. Read once laid out: a sheet fills in as
            // its workers answer (the report's count of pages grows).
            QStringList cut;
            QTRY_VERIFY2((cut = cutOff(sheet)).isEmpty(),
                         qPrintable(QString::fromLatin1(s.name) + QStringLiteral(" cuts:\n  ")
                                    + cut.join(QStringLiteral("\n  "))));
            // RAVESK_SHOTS=DIR keeps a picture of each sheet, to look at.
            if (const QString shots = qEnvironmentVariable("RAVESK_SHOTS"); !shots.isEmpty())
                sheet->grab().save(QStringLiteral("%1/%2-%3.png").arg(shots, QString::fromLatin1(m_case.name).left(4),
                                                                      QString::fromLatin1(s.name)));
            sheet->reject();
            QTRY_VERIFY(!app.window->root()->openSheet());
        }

        // A card held as another card of a name offloaded before: each line
        // of its checks reads whole in the offload sheet, scrolled to only
        // where the screen leaves the sheet short of its height.
        test::CardTree cards;
        test::earlierCardOfTheName(app.env->store(), QStringLiteral("Untitled"));
        test::mountCard(cards, app.station->backend, QStringLiteral("Untitled"));
        StationModel &station = app.env->station();
        QTRY_VERIFY_WITH_TIMEOUT(station.armed() && !station.armed()->checking, 10000);
        QVERIFY(station.armed()->held);
        OffloadSheet *offload = test::shownOffloadSheet(*app.window);
        QVERIFY(offload);
        QStringList lines;
        for (const PreflightItem &check : OffloadSheetModel::shownChecks(station.armed()->checks))
            lines << check.text;
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [](const QString &l) { return l.contains(QStringLiteral("c'est une autre carte")); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // The sheet is laid out again as each check's line comes in: read it
        // once it has settled.
        bool shortened = false;
        QStringList cut;
        QTRY_VERIFY2((shortened = offload->height() < OffloadSheet::sheetHeight,
                      cut = test::linesCut(offload, lines, !shortened))
                         .isEmpty(),
                     qPrintable(cut.join(QStringLiteral("\n  "))));
        std::printf("held card's sheet %s, %lld check line(s)%s\n", qPrintable(describe(offload->frameGeometry())),
                    qlonglong(lines.size()), shortened ? ", shortened" : "");
        // Its lines come after it opened: it stays inside the screen.
        QVERIFY2(available.contains(offload->frameGeometry()), qPrintable(describe(offload->frameGeometry())));
        if (const QString shots = qEnvironmentVariable("RAVESK_SHOTS"); !shots.isEmpty())
            offload->grab().save(QStringLiteral("%1/%2-held.png").arg(shots, QString::fromLatin1(m_case.name).left(4)));
        QVERIFY(app.station->backend.removeVolume(cards.path("Untitled")));
        QTRY_VERIFY(!station.armed());
        offload->reject();
        QTRY_VERIFY(!app.window->root()->openSheet());
        app.end();
    }

private:
    ScreenCase m_case;
};

// The rule, then each screen case in a process of its own.
class TestScreenFit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insideKeepsTheFrameOnTheArea_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        const QRect laptop(0, 0, 1366, 768);
        const QRect panel(0, 32, 1920, 1048); // a panel along the top
        QTest::newRow("fits: unchanged") << QRect(10, 20, 800, 600) << QMargins() << laptop << QRect(10, 20, 800, 600);
        QTest::newRow("too large: the area, at its corner")
            << QRect(0, 0, 1440, 900) << QMargins() << laptop << QRect(0, 0, 1366, 768);
        QTest::newRow("the frame counts") << QRect(0, 0, 1440, 900) << QMargins(1, 30, 1, 1) << laptop
                                          << QRect(1, 30, 1364, 737);
        QTest::newRow("runs past the bottom: moved up")
            << QRect(163, 72, 1040, 704) << QMargins() << laptop << QRect(163, 64, 1040, 704);
        QTest::newRow("past the right edge: moved left")
            << QRect(900, 100, 600, 300) << QMargins() << laptop << QRect(766, 100, 600, 300);
        QTest::newRow("under a panel: moved down") << QRect(100, 0, 800, 600) << QMargins() << panel
                                                   << QRect(100, 32, 800, 600);
        QTest::newRow("taller than the area: as tall, at its top")
            << QRect(200, 72, 1040, 700) << QMargins(0, 20, 0, 0) << QRect(0, 0, 1024, 600)
            << QRect(0, 20, 1024, 580);
    }

    void insideKeepsTheFrameOnTheArea()
    {
        QFETCH(QRect, wanted);
        QFETCH(QMargins, frame);
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect got = ScreenFit::inside(wanted, frame, available);
        QCOMPARE(got, expected);
        QVERIFY(available.contains(got.marginsAdded(frame)));
    }

    void windowsFitTheScreen_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(screenCases)); ++i)
            QTest::addRow("%s", screenCases[i].name) << i;
    }

    void windowsFitTheScreen()
    {
        QFETCH(int, index);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--screen"), QString::number(index)});
        QVERIFY(child.waitForFinished(240000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        qInfo().noquote() << output;
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, "the child failed (above)");
    }
};

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--screen") {
        const ScreenCase &screen = screenCases[QByteArray(argv[2]).toInt()];
        QTemporaryFile config(QDir::tempPath() + QStringLiteral("/ravesk-screen-XXXXXX.json"));
        if (!config.open())
            return 1;
        config.write(QStringLiteral(R"({"screens": [{"name": "Écran", "x": 0, "y": 0, "width": %1, "height": %2,
            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                         .arg(screen.width)
                         .arg(screen.height)
                         .toUtf8());
        config.flush();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.fileName().toLocal8Bit());
        qputenv("QT_SCALE_FACTOR", screen.scale);
        ravesk::test::prepareEnvironment();
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        ScreenFitChild tc(screen);
        char *args[] = {argv[0]};
        return QTest::qExec(&tc, 1, args);
    }
    ravesk::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    TestScreenFit tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_screenfit.moc"
