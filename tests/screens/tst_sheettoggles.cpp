#include "AccessibleTree.h"
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "OffloadFixture.h"

#include "app/AppEnvironment.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/ShellWindows.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/InstallScreens.h"
#include "screens/offload/OffloadSheet.h"
#include "screens/offload/OffloadViews.h"
#include "screens/settings/ProjectSheet.h"
#include "workflow/StationModel.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// A check box or radio button of a place, as a screen reader tells it from
// the others: its role, its name and, among those of the same role and name,
// its rank.
struct Box
{
    QAccessible::Role role;
    QString name;
    int rank = 0;

    QString describe() const
    {
        return (role == QAccessible::RadioButton ? QStringLiteral("bouton radio «") : QStringLiteral("case «")) + name
               + QStringLiteral("»") + (rank ? QStringLiteral(" n° %1").arg(rank + 1) : QString());
    }
};

// The shown, enabled check boxes and radio buttons under `root`, in the
// order a screen reader finds them.
void collect(QAccessibleInterface *a, QList<std::pair<Box, QAccessibleInterface *>> &out)
{
    if (!a || !a->isValid() || a->state().invisible)
        return;
    if ((a->role() == QAccessible::CheckBox || a->role() == QAccessible::RadioButton) && !a->state().disabled) {
        Box box{a->role(), a->text(QAccessible::Name)};
        for (const auto &[seen, _] : std::as_const(out))
            box.rank += seen.role == box.role && seen.name == box.name;
        out.append({box, a});
    }
    for (int i = 0; i < a->childCount(); ++i)
        collect(a->child(i), out);
}

QList<std::pair<Box, QAccessibleInterface *>> boxesUnder(QWidget *root)
{
    QList<std::pair<Box, QAccessibleInterface *>> out;
    collect(QAccessible::queryAccessibleInterface(root), out);
    return out;
}

QAccessibleInterface *find(QWidget *root, const Box &box)
{
    for (const auto &[b, a] : boxesUnder(root))
        if (b.role == box.role && b.name == box.name && b.rank == box.rank)
            return a;
    return nullptr;
}

// Everything a screen reader hears under `root`: names, descriptions and
// values, one line each.
void hear(QAccessibleInterface *a, int depth, QString &text)
{
    if (!a || !a->isValid() || a->state().invisible || depth > 40)
        return;
    text += a->text(QAccessible::Name) + u'\n' + a->text(QAccessible::Description) + u'\n'
            + a->text(QAccessible::Value) + u'\n';
    for (int i = 0; i < a->childCount(); ++i)
        hear(a->child(i), depth + 1, text);
}

QString heard(QAccessibleInterface *a)
{
    QString text;
    hear(a, 0, text);
    return text;
}

template<typename T>
T *named(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>())
        if (w->accessibleName() == name || (w->accessibleName().isEmpty() && w->property("text").toString() == name))
            return w;
    return nullptr;
}

void toggle(QAccessibleInterface *a)
{
    QVERIFY(a->actionInterface());
    QVERIFY2(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()),
             qPrintable(a->actionInterface()->actionNames().join(u',')));
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCoreApplication::processEvents();
}

} // namespace

// A screen reader's toggle on a check box or a radio button of a sheet does
// what a click does: the sheet's model takes the state the control shows.
class TestSheetToggles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void everyBoxOfTheSheetsDoesWhatItShows_data();
    void everyBoxOfTheSheetsDoesWhatItShows();
    void destinationAndSealToggledReachTheRun();

private:
    // Opens `place` (a sheet, and its pane or activity); the window it shows
    // in, none when it does not open.
    QWidget *open(const QString &place);
    void close(const QString &place, QWidget *window);

    OffloadApp m_app;
};

void TestSheetToggles::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestSheetToggles::init()
{
    m_app.begin();
    m_app.build();
    m_app.env->store().setLibrary(fixtureLibrary());
    // A second production, for the list of productions to choose from.
    const QUuid first = m_app.env->store().project().id;
    m_app.env->store().newProject(QStringLiteral("Court métrage"));
    m_app.env->store().switchProject(first);
    filmProduction(m_app.env->store(), *m_app.disks, 30);
    QVERIFY(m_app.show());
    QVERIFY(m_app.closeSheet());
}

void TestSheetToggles::cleanup()
{
    m_app.window.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_app.env->workflows().runningCount() == 0, 20000);
    m_app.end();
}

QWidget *TestSheetToggles::open(const QString &place)
{
    Navigation &nav = m_app.env->nav();
    RootView *root = m_app.window->root();
    const QString sheet = place.section(QStringLiteral(", "), 0, 0);
    const QString part = place.section(QStringLiteral(", "), 1);
    if (sheet == QStringLiteral("réglages")) {
        QWidget *window = m_app.window->windows().openSettings();
        return QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
    if (sheet == QStringLiteral("déchargement"))
        nav.setOffloadShown(true);
    else if (sheet == QLatin1String("export"))
        nav.setExportShown(true);
    else if (sheet == QLatin1String("production"))
        nav.setProjectShown(true);
    else if (sheet == QLatin1String("planification"))
        nav.setScheduleShown(true);
    else if (sheet == QLatin1String("rapport"))
        nav.setReportShown(true);
    if (!QTest::qWaitFor([root] { return root->openSheet() && root->openSheet()->isVisible(); })) {
        qWarning("%s: no sheet opened (%d, %s)", qPrintable(place), int(nav.offloadShown()),
                 root->openSheet() ? root->openSheet()->metaObject()->className() : "none");
        return nullptr;
    }
    QDialog *shown = root->openSheet();
    if (!QTest::qWaitForWindowExposed(shown))
        return nullptr;
    if (sheet == QStringLiteral("déchargement") && !part.isEmpty()) {
        auto *row = named<RowButton>(shown, part);
        if (!row) {
            qWarning("%s: no row", qPrintable(place));
            return nullptr;
        }
        row->click();
    } else if (auto *project = qobject_cast<ProjectSheet *>(shown); project && !part.isEmpty()) {
        static const QHash<QString, ProjectSheetModel::Pane> panes{
            {QStringLiteral("destinations"), ProjectSheetModel::Pane::destinations},
            {QStringLiteral("règles"), ProjectSheetModel::Pane::rules},
            {QStringLiteral("activités"), ProjectSheetModel::Pane::activities},
        };
        project->paneButton(panes.value(part))->click();
    }
    QCoreApplication::processEvents();
    return shown;
}

void TestSheetToggles::close(const QString &place, QWidget *window)
{
    if (place.startsWith(QStringLiteral("réglages"))) {
        window->close();
        QTRY_VERIFY(!window->isVisible());
        return;
    }
    QVERIFY(m_app.closeSheet());
}

void TestSheetToggles::everyBoxOfTheSheetsDoesWhatItShows_data()
{
    // Each place of the sheets that holds check boxes or radio buttons, and
    // the least number of them it shows.
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("least");
    QTest::newRow("offload sheet, backup") << "déchargement, Sauvegarde" << 8;
    QTest::newRow("offload sheet, proxies") << "déchargement, Transcodage" << 8;
    QTest::newRow("offload sheet, report") << "déchargement, Rapport" << 9;
    QTest::newRow("export sheet") << "export" << 7;
    QTest::newRow("production sheet, productions") << "production" << 2;
    QTest::newRow("production sheet, destinations") << "production, destinations" << 2;
    QTest::newRow("production sheet, rules") << "production, règles" << 2;
    QTest::newRow("production sheet, activities") << "production, activités" << 5;
    QTest::newRow("report sheet") << "rapport" << 3;
    QTest::newRow("settings window") << "réglages" << 3;
}

// Each check box and radio button of the place, in turn, toggled as a screen
// reader does, then the same done with clicks: the sheet says the same, and
// the production and the settings in force are the same (its model took the
// state the control shows); a radio button is the one ticked of its group.
void TestSheetToggles::everyBoxOfTheSheetsDoesWhatItShows()
{
    QFETCH(QString, place);
    QFETCH(int, least);
    QWidget *window = open(place);
    QVERIFY2(window, qPrintable(place));
    QList<Box> boxes;
    for (const auto &[box, _] : boxesUnder(window))
        boxes.append(box);
    QVERIFY2(boxes.size() >= least, qPrintable(QString::number(boxes.size())));

    // What the sheet says and what it changed: every text a screen reader
    // hears under the window (but the disks' free space, which moves with
    // whatever else writes to them, and the report's page count, laid out
    // on a worker a moment after each change, and is heard empty while it
    // is), the production and the settings in force.
    const auto state = [&]() -> QString {
        QCoreApplication::processEvents();
        QStringList lines = heard(QAccessible::queryAccessibleInterface(window)).split(u'\n');
        static const QRegularExpression pages(QStringLiteral("^\\d+ pages?…?$"));
        lines.removeIf([](const QString &line) {
            return line.trimmed().isEmpty() || line.contains(QStringLiteral(" libres")) || pages.match(line).hasMatch();
        });
        return lines.join(u'\n') + u'\n'
               + QString::fromUtf8(QJsonDocument(m_app.env->store().project().toJson()).toJson())
               + QString::fromUtf8(QJsonDocument(m_app.env->workflows().settings().toJson()).toJson());
    };
    const auto click = [&](const Box &box) {
        QAccessibleInterface *a = find(window, box);
        auto *button = a ? qobject_cast<QAbstractButton *>(a->object()) : nullptr;
        if (!button)
            return false;
        button->click();
        return true;
    };
    // The radio button of `box`'s group ticked now.
    const auto tickedBeside = [&](const Box &box) -> std::optional<Box> {
        QAccessibleInterface *a = find(window, box);
        QAccessibleInterface *group = a ? a->parent() : nullptr;
        for (int i = 0; group && i < group->childCount(); ++i)
            if (QAccessibleInterface *c = group->child(i); c && c->role() == QAccessible::RadioButton && c->state().checked)
                for (const auto &[b, other] : boxesUnder(window))
                    if (other->object() == c->object())
                        return b;
        return std::nullopt;
    };

    QStringList faults;
    for (const Box &box : std::as_const(boxes)) {
        QAccessibleInterface *control = find(window, box);
        if (!control)
            continue; // gone with an earlier choice
        const QString what = box.describe();
        const bool before = control->state().checked;
        // A radio button already chosen stays chosen: another one is tried.
        if (box.role == QAccessible::RadioButton && before)
            continue;
        // The list of productions beside each pane is tried once, beside
        // the production's own.
        if (box.role == QAccessible::RadioButton && place.startsWith(QLatin1String("production, ")))
            continue;
        const std::optional<Box> previous =
            box.role == QAccessible::RadioButton ? tickedBeside(box) : std::optional<Box>{};
        // Back as it was: a click on the box, or on the radio button ticked before.
        const auto undo = [&] { return previous ? click(*previous) : click(box); };

        // What a click does, then undone.
        QVERIFY2(click(box), qPrintable(what));
        const QString clicked = state();
        QVERIFY2(undo(), qPrintable(what));
        QCoreApplication::processEvents();

        // The same asked by a screen reader: the sheet comes to say and to
        // hold the same (some of it is drawn on a worker: its text follows).
        control = find(window, box);
        QVERIFY2(control, qPrintable(what));
        toggle(control);
        if (QTest::currentTestFailed())
            return;
        QString toggled;
        if (!QTest::qWaitFor([&] { return (toggled = state()) == clicked; })) {
            // The first line that differs, to say what the action missed.
            const QStringList a = toggled.split(u'\n'), b = clicked.split(u'\n');
            qsizetype i = 0;
            while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
                ++i;
            faults.append(what + QStringLiteral(" : l'action ne fait pas ce que fait un clic (« %1 » au lieu de « %2 »)")
                                     .arg(a.value(i).trimmed(), b.value(i).trimmed()));
        }
        control = find(window, box);
        if (!control || bool(control->state().checked) == before)
            faults.append(what + QStringLiteral(" : l'action ne change pas la case"));
        if (box.role == QAccessible::RadioButton) {
            int ticked = 0;
            QAccessibleInterface *group = control ? control->parent() : nullptr;
            for (int i = 0; group && i < group->childCount(); ++i)
                if (QAccessibleInterface *c = group->child(i))
                    ticked += c->role() == QAccessible::RadioButton && c->state().checked;
            if (ticked != 1)
                faults.append(what + QStringLiteral(" : %1 boutons cochés dans le groupe").arg(ticked));
        }
        // What the sheet tells of the choice.
        if (box.name == QStringLiteral("Final Cut Pro XML")) {
            auto *preview = window->findChild<QPlainTextEdit *>();
            if (!preview || !preview->toPlainText().contains(QLatin1String("<fcpxml")))
                faults.append(what + QStringLiteral(" : l'aperçu ne montre pas le FCPXML"));
        } else if (place == QLatin1String("production") && box.role == QAccessible::RadioButton) {
            const QString current = m_app.env->store().project().name;
            if (current != box.name)
                faults.append(what + QStringLiteral(" : la production ouverte reste ") + current);
        }
    }
    close(place, window);
    QVERIFY2(faults.isEmpty(), qPrintable(place + QStringLiteral(" :\n") + faults.join(u'\n')));
}

// A screen-reader user ticks the second disk and the seal: the sheet says the
// copy goes to two disks and is sealed, the run copies to both, and each copy
// holds its seal.
void TestSheetToggles::destinationAndSealToggledReachTheRun()
{
    LibraryStore &store = m_app.env->store();
    m_app.setProduction([](Project &p) {
        p.autoStart = false;
        p.destinations[1].enabled = false;
        p.workflow.writeMHL = false;
        p.workflow.verifySource = false;
        p.workflow.extractMetadata = false;
        p.workflow.transcode = false;
        p.workflow.reportAfter = false;
        p.workflow.ejectAfter = false;
    });
    m_app.mount(QStringLiteral("CARTE_A"));
    QWidget *sheet = open(QStringLiteral("déchargement, Sauvegarde"));
    QVERIFY(sheet);
    QVERIFY(m_app.env->station().armed());
    auto *backup = named<RowButton>(sheet, QStringLiteral("Sauvegarde"));
    QVERIFY(backup);
    const auto backupSays = [backup] { return heard(QAccessible::queryAccessibleInterface(backup)); };
    QVERIFY2(backupSays().contains(QStringLiteral("1 destination")), qPrintable(backupSays()));
    QVERIFY(heard(QAccessible::queryAccessibleInterface(sheet)).contains(QStringLiteral("1 destination(s) pour 2")));

    for (const QString &name : {QStringLiteral("Navette"), QStringLiteral("Écrire l'ASC MHL")}) {
        QAccessibleInterface *box = find(sheet, Box{QAccessible::CheckBox, name});
        QVERIFY2(box, qPrintable(name));
        QVERIFY(!box->state().checked);
        toggle(box);
        QVERIFY(find(sheet, Box{QAccessible::CheckBox, name})->state().checked);
    }
    m_app.settle();
    QTRY_VERIFY2(backupSays().contains(QStringLiteral("2 destinations")), qPrintable(backupSays()));
    QVERIFY2(backupSays().contains(QStringLiteral("ASC MHL")), qPrintable(backupSays()));
    QTRY_VERIFY(!heard(QAccessible::queryAccessibleInterface(sheet)).contains(QStringLiteral("destination(s) pour")));

    QPushButton *start = named<QPushButton>(sheet, QStringLiteral("Démarrer"));
    QVERIFY(start && start->isEnabled());
    start->click();
    QTRY_VERIFY(!m_app.env->workflows().runs().isEmpty());
    WorkflowRun *run = m_app.env->workflows().runs().first();
    QCOMPARE(run->request.destinations.size(), 2);
    QVERIFY(run->request.writeMHL);
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 30000);
    QVERIFY(run->safeToFormat());
    for (const QString &folder : std::as_const(run->request.destinations))
        QVERIFY2(QDir(folder + QStringLiteral("/ascmhl")).exists(), qPrintable(folder));
    Q_UNUSED(store);
}

RAVESK_TEST_GUI_MAIN(TestSheetToggles)
#include "tst_sheettoggles.moc"
