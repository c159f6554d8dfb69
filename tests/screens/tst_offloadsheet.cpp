#include "GuiTestMain.h"
#include "KeyboardWalk.h"

#include "OffloadFixture.h"

#include "app/AppEnvironment.h"
#include "ui/Indicators.h"
#include "ui/SectionLabel.h"
#include "ui/ToastStack.h"
#include "app/MainWindow.h"
#include "app/RaveskApp.h"
#include "app/RootView.h"
#include "app/ScreenHosts.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "platform/FakeSoundPlayer.h"
#include "platform/FakeVolumeBackend.h"
#include "platform/FakeVolumeEjector.h"
#include "platform/Preferences.h"
#include "screens/InstallScreens.h"
#include "screens/offload/OffloadSheet.h"
#include "screens/offload/OffloadViews.h"
#include "workflow/StationModel.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QAccessible>
#include <algorithm>
#include <QApplication>
#include <QMessageBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The widget of type T that screen readers call `name` (a button by its
// French label, a field or picker by its title).
template<typename T>
T *named(QWidget *root, const QString &name)
{
    for (T *w : root->findChildren<T *>()) {
        if (w->accessibleName() == name)
            return w;
        if constexpr (std::is_base_of_v<QAbstractButton, T>)
            if (w->accessibleName().isEmpty() && w->text() == name)
                return w;
    }
    return nullptr;
}

// The notice titled `title` the stack shows; none when it shows none.
QWidget *toastTitled(ToastStack *toasts, const QString &title)
{
    for (QWidget *card : toasts->cards())
        if (card->accessibleName() == title && card->isVisibleTo(toasts))
            return card;
    return nullptr;
}

QAction *action(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

QStringList items(QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// Every name the accessibility tree gives to an object of `role` under `iface`.
void accessibleNames(QAccessibleInterface *iface, QAccessible::Role role, QStringList &out)
{
    if (!iface)
        return;
    if (iface->role() == role && !iface->state().invisible)
        out.append(iface->text(QAccessible::Name));
    for (int i = 0; i < iface->childCount(); ++i)
        accessibleNames(iface->child(i), role, out);
}

} // namespace

class TestOffloadSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void mountedCardThroughTheSheetEndsVerified();
    void pickersOfferTheirItems_data();
    void pickersOfferTheirItems();
    void sourcesFollowMountsClicksAndTheQueue();
    void fieldsAreUpdatedInPlace();
    void valuesTheControlsCannotShowStayStored();
    void longPathsKeepTheirEnd();
    void presetPopoverAndDeletion();
    void controlsAreReachableByTheirFrenchNames();
    void keyboardShowsItsFocusAndStarts();
    void cardNoticeLeavesTheSheetClear_data();
    void cardNoticeLeavesTheSheetClear();
    void heldCardAndWarningsReadWhole_data();
    void heldCardAndWarningsReadWhole();
    void screenshots();

private:
    void build();
    OffloadSheet *openSheet();

    OffloadApp m_app;
};

void TestOffloadSheet::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestOffloadSheet::init()
{
    m_app.begin();
    build();
}

void TestOffloadSheet::build()
{
    m_app.build();
    filmProduction(m_app.env->store(), *m_app.disks, 30); // the countdown never ends during a test
    QVERIFY(m_app.show());
    QVERIFY(m_app.closeSheet());
}

void TestOffloadSheet::cleanup()
{
    m_app.window.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_app.env->workflows().runningCount() == 0, 20000);
    m_app.end();
}

OffloadSheet *TestOffloadSheet::openSheet()
{
    OffloadSheet *sheet = shownOffloadSheet(*m_app.window);
    if (!sheet)
        return nullptr;
    sheet->activateWindow();
    if (!QTest::qWaitForWindowActive(sheet))
        return nullptr;
    return sheet;
}

void TestOffloadSheet::mountedCardThroughTheSheetEndsVerified()
{
    Navigation &nav = m_app.env->nav();
    StationModel &station = m_app.env->station();
    WorkflowCenter &center = m_app.env->workflows();
    LibraryStore &store = m_app.env->store();

    // A card mounts: the station arms it and its handler opens the sheet.
    QVERIFY(!nav.offloadShown());
    m_app.mount(QStringLiteral("CARTE_A"));
    QVERIFY(nav.offloadShown());
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    QCOMPARE(sheet->size(), QSize(1040, 672));
    QPushButton *start = named<QPushButton>(sheet, QStringLiteral("Démarrer"));
    QPushButton *enqueue = named<QPushButton>(sheet, QStringLiteral("Mettre en file"));
    QVERIFY(start && enqueue);
    QVERIFY(start->isEnabled() && enqueue->isEnabled());
    QVERIFY(start->isDefault());

    // The ring counts: it ticks, and what it draws changes as time passes.
    CountdownRing *ring = sheet->banner()->ring();
    QVERIFY(ring->isVisible());
    QCOMPARE(ring->size(), QSize(67, 67)); // the 108 px ring at 0.62, in its 70 px frame
    QVERIFY(ring->ticking());
    QVERIFY(!ring->held());
    QVERIFY(named<QPushButton>(sheet, QStringLiteral("Suspendre"))->isVisible());
    const QDateTime deadline = station.armed()->deadline;
    ring->setClock([deadline] { return deadline.addSecs(-25); });
    const QImage early = ring->grab().toImage();
    ring->setClock([deadline] { return deadline.addSecs(-5); });
    QVERIFY(ring->grab().toImage() != early);
    ring->setClock([] { return QDateTime::currentDateTimeUtc(); });

    // Typing in "Bobine" holds the countdown; the field is the same widget,
    // keeps its cursor and shows the roll as the station stored it.
    QLineEdit *roll = sheet->banner()->rollField();
    QCOMPARE(roll->text(), station.armed()->roll);
    roll->setFocus();
    roll->selectAll();
    QTest::keyClicks(roll, QStringLiteral("b007"));
    QCOMPARE(station.armed()->roll, QStringLiteral("B007"));
    QVERIFY(station.armed()->held);
    QVERIFY(!station.countingDown());
    QCOMPARE(sheet->banner()->rollField(), roll);
    QCOMPARE(roll->text(), QStringLiteral("B007"));
    QCOMPARE(roll->cursorPosition(), 4);
    QVERIFY(ring->held());
    QVERIFY(!ring->ticking());
    // Both buttons keep their places; only the one that applies is enabled.
    QVERIFY(named<QPushButton>(sheet, QStringLiteral("Relancer le décompte"))->isEnabled());
    QVERIFY(named<QPushButton>(sheet, QStringLiteral("Suspendre"))->isVisible());
    QVERIFY(!named<QPushButton>(sheet, QStringLiteral("Suspendre"))->isEnabled());
    // The camera keeps two letters, upper-cased.
    QLineEdit *camera = sheet->banner()->cameraField();
    camera->selectAll();
    QTest::keyClicks(camera, QStringLiteral("bcd"));
    QCOMPARE(station.armed()->camera, QStringLiteral("BC"));
    QCOMPARE(camera->text(), QStringLiteral("BC"));
    camera->selectAll();
    QTest::keyClicks(camera, QStringLiteral("a"));
    QCOMPARE(station.armed()->camera, QStringLiteral("A"));
    roll->selectAll();
    QTest::keyClicks(roll, QStringLiteral("b007"));
    QCOMPARE(station.armed()->roll, QStringLiteral("B007"));

    // An option edit: one-off settings, the production untouched, the checks re-run once.
    QSignalSpy rechecks(&station, &StationModel::armedChanged);
    QCheckBox *mhl = named<QCheckBox>(sheet, QStringLiteral("Écrire l'ASC MHL"));
    QVERIFY(mhl && mhl->isChecked());
    mhl->click();
    m_app.settle();
    QCOMPARE(rechecks.size(), 1);
    QVERIFY(center.isOverridden());
    QVERIFY(!center.settings().workflow.writeMHL);
    QVERIFY(store.project().workflow.writeMHL);
    QVERIFY(!mhl->isChecked());
    QVERIFY(named<QPushButton>(sheet, QStringLiteral("Revenir aux réglages de production"))->isVisible());
    QVERIFY(!named<QPushButton>(sheet, QStringLiteral("Modifier les réglages de production…"))->isVisible());
    // The activity list's backup summary follows at once.
    auto *backupRow = named<RowButton>(sheet, QStringLiteral("Sauvegarde"));
    QVERIFY(backupRow);
    QVERIFY(!backupRow->findChild<OffloadParts::ElidedLabel *>()->fullText().endsWith(QStringLiteral("ASC MHL")));
    // The auto-start checkbox writes the production and does not recheck.
    rechecks.clear();
    named<QCheckBox>(sheet, QStringLiteral("Démarrage automatique à l'insertion"))->click();
    QVERIFY(!store.project().autoStart);
    QCOMPARE(rechecks.size(), 0);
    named<QCheckBox>(sheet, QStringLiteral("Démarrage automatique à l'insertion"))->click();
    QVERIFY(store.project().autoStart);

    // Presets: a blank name saves nothing and keeps the popover; a name saves
    // the settings in force; applying one makes one-off settings and rechecks once.
    QMenu *menu = sheet->presetsMenu();
    QVERIFY(!action(menu, QStringLiteral("Supprimer")));
    action(menu, QStringLiteral("Enregistrer les réglages actuels…"))->trigger();
    QLineEdit *name = sheet->presetNameField();
    QVERIFY(name && name->isVisible());
    QTest::keyClicks(name, QStringLiteral("   "));
    named<QPushButton>(name->parentWidget(), QStringLiteral("Enregistrer"))->click();
    QVERIFY(store.library().presets.isEmpty());
    QVERIFY(name->isVisible());
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Sans MHL"));
    named<QPushButton>(name->parentWidget(), QStringLiteral("Enregistrer"))->click();
    QCOMPARE(store.library().presets.size(), 1);
    QCOMPARE(store.library().presets.first().name, QStringLiteral("Sans MHL"));
    QVERIFY(!store.library().presets.first().options.writeMHL);
    QTRY_VERIFY(!sheet->presetNameField());
    QVERIFY(center.isOverridden()); // saving a preset leaves the one-off settings alone
    QVERIFY(action(menu, QStringLiteral("Sans MHL")));
    QVERIFY(action(menu, QStringLiteral("Supprimer")));

    named<QPushButton>(sheet, QStringLiteral("Revenir aux réglages de production"))->click();
    QVERIFY(!center.isOverridden());
    QVERIFY(mhl->isChecked());
    rechecks.clear();
    action(menu, QStringLiteral("Sans MHL"))->trigger();
    m_app.settle();
    QCOMPARE(rechecks.size(), 1);
    QVERIFY(center.isOverridden());
    QVERIFY(!mhl->isChecked());
    QVERIFY(store.project().workflow.writeMHL);
    // Written into the production: the preset's rules, the production's own auto-start.
    named<QPushButton>(sheet, QStringLiteral("Enregistrer dans la production"))->click();
    QVERIFY(!center.isOverridden());
    QVERIFY(!store.project().workflow.writeMHL);
    QVERIFY(store.project().autoStart);
    QVERIFY(named<QPushButton>(sheet, QStringLiteral("Modifier les réglages de production…"))->isVisible());

    // "Démarrer": the run comes first, the sheet closes onto the jobs screen.
    QVERIFY(start->isEnabled());
    start->click();
    QTRY_VERIFY(!station.armed());
    QCOMPARE(nav.mainView(), MainView::jobs);
    QTRY_VERIFY(!m_app.window->root()->openSheet());
    QVERIFY(!nav.offloadShown());
    QVERIFY(!center.runs().isEmpty());
    WorkflowRun *run = center.runs().first();
    QCOMPARE(run->title, QStringLiteral("B007"));

    // The card ends verified in the library file.
    QTRY_VERIFY_WITH_TIMEOUT(!run->isActive(), 20000);
    const QUuid cardID = run->cardID;
    store.saveNow();
    const std::optional<CardOffload> saved = savedCard(cardID);
    QVERIFY(saved);
    QCOMPARE(saved->status, CardStatus::verified);
    QCOMPARE(saved->roll, QStringLiteral("B007"));

    // Opened again with no card armed: the banner tells of that card, and the
    // destinations show the folders it went to.
    nav.setOffloadShown(true);
    sheet = openSheet();
    QVERIFY(sheet);
    QTRY_COMPARE(sheet->findChild<QLabel *>(QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("CARTE_A déchargée · Vérifiée · prête à formater"));
    const auto folders = sheet->findChildren<OffloadParts::ElidedLabel *>(QStringLiteral("folder"));
    QCOMPARE(folders.size(), 2);
    QCOMPARE(folders.at(0)->fullText(), saved->destinationPaths.at(0));
    QCOMPARE(folders.at(1)->fullText(), saved->destinationPaths.at(1));
    QVERIFY(folders.at(0)->fullText().endsWith(QStringLiteral("/A/B007")));
}

void TestOffloadSheet::pickersOfferTheirItems_data()
{
    QTest::addColumn<int>("activity");
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QStringList>("expected");
    const int backup = int(OffloadSheetModel::Activity::backup);
    const int transcode = int(OffloadSheetModel::Activity::transcode);
    const int report = int(OffloadSheetModel::Activity::report);
    QTest::newRow("hash") << backup << QStringLiteral("Empreinte")
                          << QStringList{QStringLiteral("xxHash64"), QStringLiteral("MD5"), QStringLiteral("SHA-1")};
    QTest::newRow("verification") << backup << QStringLiteral("Contrôle")
                                  << QStringList{QStringLiteral("Relecture des copies"),
                                                 QStringLiteral("Checksum source seul")};
    QTest::newRow("existing file") << backup << QStringLiteral("Fichier existant")
                                   << QStringList{QStringLiteral("Identique : ignorer · différent : garder les deux"),
                                                  QStringLiteral("Échec si un fichier existe")};
    QTest::newRow("proxy preset") << transcode << QStringLiteral("Préréglage")
                                  << QStringList{QStringLiteral("ProRes 422 · taille d'origine"),
                                                 QStringLiteral("H.264 · 1080p"), QStringLiteral("HEVC · 1080p"),
                                                 QStringLiteral("H.264 · 720p (dailies légers)")};
    QTest::newRow("look") << transcode << QStringLiteral("Look")
                          << QStringList{QStringLiteral("Aucun"), QStringLiteral("Nuit"), QStringLiteral("Jour")};
    QTest::newRow("report format") << report << QStringLiteral("Format")
                                   << QStringList{QStringLiteral("PDF"), QStringLiteral("HTML"), QStringLiteral("CSV"),
                                                  QStringLiteral("PDF + HTML + CSV")};
    QTest::newRow("report scope") << report << QStringLiteral("Contenu")
                                  << QStringList{QStringLiteral("journée en cours"),
                                                 QStringLiteral("toute la production")};
}

void TestOffloadSheet::pickersOfferTheirItems()
{
    QFETCH(int, activity);
    QFETCH(QString, picker);
    QFETCH(QStringList, expected);
    m_app.setProduction([](Project &p) {
        Look night;
        night.name = QStringLiteral("Nuit");
        Look day;
        day.name = QStringLiteral("Jour");
        p.looks = {night, day};
    });
    m_app.env->nav().setOffloadShown(true);
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    named<RowButton>(sheet, OffloadSheetModel::title(OffloadSheetModel::Activity(activity)))->click();
    QComboBox *combo = named<QComboBox>(sheet, picker);
    QVERIFY(combo);
    QCOMPARE(items(combo), expected);

    // Choosing the item already selected still makes one-off settings.
    QVERIFY(!m_app.env->workflows().isOverridden());
    QVERIFY(combo->currentIndex() >= 0);
    Q_EMIT combo->activated(combo->currentIndex());
    QVERIFY(m_app.env->workflows().isOverridden());
}

void TestOffloadSheet::sourcesFollowMountsClicksAndTheQueue()
{
    StationModel &station = m_app.env->station();
    m_app.mount(QStringLiteral("CARTE_A"));
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    const auto rows = [sheet](const QString &name) {
        int n = 0;
        for (RowButton *row : sheet->findChildren<RowButton *>())
            if (row->accessibleName() == name)
                ++n;
        return n;
    };
    // A card mounted while another is armed waits, and can be armed by a click.
    m_app.mount(QStringLiteral("CARTE_B"));
    QTRY_COMPARE(rows(QStringLiteral("CARTE_B")), 2); // waiting, and available
    QCOMPARE(rows(QStringLiteral("CARTE_A")), 1);     // the armed row only
    QList<RowButton *> available;
    for (RowButton *row : sheet->findChildren<RowButton *>())
        if (row->accessibleName() == QStringLiteral("CARTE_B") && row->focusPolicy() != Qt::NoFocus)
            available.append(row);
    QCOMPARE(available.size(), 1);
    available.first()->click();
    QCOMPARE(station.armed()->source.name, QStringLiteral("CARTE_B"));
    QVERIFY(station.armed()->held);
    QTRY_COMPARE(rows(QStringLiteral("CARTE_A")), 1); // available again
    QCOMPARE(sheet->banner()->rollField()->text(), station.armed()->roll);

    // An unmounted card leaves the list.
    QVERIFY(m_app.station->backend.removeVolume(m_app.cards->path("CARTE_A")));
    QTRY_COMPARE(rows(QStringLiteral("CARTE_A")), 0);

    // "Mettre en file": the card is queued under the production's settings, then taken back out.
    named<QPushButton>(sheet, QStringLiteral("Mettre en file"))->click();
    QCOMPARE(m_app.env->workflows().queue().size(), 1);
    QPushButton *launch = named<QPushButton>(sheet, QStringLiteral("Lancer la file (1)"));
    QVERIFY(launch && launch->isVisible());
    QTRY_VERIFY(named<QPushButton>(sheet, QStringLiteral("Retirer de la file")));
    named<QPushButton>(sheet, QStringLiteral("Retirer de la file"))->click();
    QVERIFY(m_app.env->workflows().queue().isEmpty());
    QVERIFY(!launch->isVisible());
    QTRY_VERIFY(!named<QPushButton>(sheet, QStringLiteral("Retirer de la file")));
}

void TestOffloadSheet::fieldsAreUpdatedInPlace()
{
    m_app.env->nav().setOffloadShown(true);
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);

    // Nothing armed: the empty banner, the start buttons off, no "Retirer la source".
    QVERIFY(!named<QPushButton>(sheet, QStringLiteral("Démarrer"))->isEnabled());
    QVERIFY(!named<QPushButton>(sheet, QStringLiteral("Mettre en file"))->isEnabled());
    QVERIFY(!named<QPushButton>(sheet, QStringLiteral("Retirer la source"))->isVisible());
    QVERIFY(!named<QPushButton>(sheet, QStringLiteral("Revérifier"))->isVisible());

    // Each keystroke in the folder template makes one-off settings; the field
    // stays the same widget with its cursor, and the destination rows follow.
    QLineEdit *naming = named<QLineEdit>(sheet, QStringLiteral("Arborescence"));
    QVERIFY(naming);
    naming->setFocus();
    naming->setCursorPosition(0);
    QTest::keyClicks(naming, QStringLiteral("X/"));
    QCOMPARE(named<QLineEdit>(sheet, QStringLiteral("Arborescence")), naming);
    QCOMPARE(naming->cursorPosition(), 2);
    QVERIFY(m_app.env->workflows().settings().namingTemplate.startsWith(QStringLiteral("X/")));
    QVERIFY(!m_app.env->store().project().namingTemplate.startsWith(QStringLiteral("X/")));
    const auto folders = sheet->findChildren<OffloadParts::ElidedLabel *>(QStringLiteral("folder"));
    QCOMPARE(folders.size(), 2);
    QVERIFY(folders.at(0)->fullText().startsWith(m_app.disks->path("RAID") + QStringLiteral("/X/")));

    // The renaming example: none when empty, shown for a blank template.
    QLineEdit *rename = named<QLineEdit>(sheet, QStringLiteral("Renommage à la copie"));
    rename->setFocus();
    QTest::keyClicks(rename, QStringLiteral("{bobine}_{index}"));
    QVERIFY(sheet->findChildren<QLabel *>().size() > 0);
    bool shown = false;
    for (QLabel *l : sheet->findChildren<QLabel *>())
        if (l->isVisible() && l->text() == QStringLiteral("ex. A001C003.mov → A001_003.mov"))
            shown = true;
    QVERIFY(shown);

    // Unticking a destination: one-off only, and rows keep their widgets.
    auto *firstBox = sheet->findChildren<QCheckBox *>(QStringLiteral("enabled")).at(0);
    firstBox->click();
    QVERIFY(!m_app.env->workflows().settings().destinations.at(0).enabled);
    QVERIFY(m_app.env->store().project().destinations.at(0).enabled);
    QCOMPARE(sheet->findChildren<QCheckBox *>(QStringLiteral("enabled")).at(0), firstBox);
    QCOMPARE(folders.at(0)->fullText(), m_app.disks->path("RAID"));

    // Extra outputs: the second row keeps its own output after the first goes.
    named<RowButton>(sheet, QStringLiteral("Transcodage"))->click();
    named<QPushButton>(sheet, QStringLiteral("Ajouter une sortie"))->click();
    named<QPushButton>(sheet, QStringLiteral("Ajouter une sortie"))->click();
    QList<TranscodeSpecRow *> rows = sheet->findChildren<TranscodeSpecRow *>();
    QCOMPARE(rows.size(), 2);
    QLineEdit *secondFolder = named<QLineEdit>(rows.at(1), QStringLiteral("Dossier de la sortie"));
    secondFolder->selectAll();
    QTest::keyClicks(secondFolder, QStringLiteral("DAILIES"));
    QCOMPARE(m_app.env->workflows().settings().workflow.extraTranscodes.at(1).folder, QStringLiteral("DAILIES"));
    const QUuid secondID = rows.at(1)->id();
    named<QPushButton>(rows.at(0), QStringLiteral("Retirer cette sortie"))->click();
    QTRY_COMPARE(m_app.env->workflows().settings().workflow.extraTranscodes.size(), 1);
    QTRY_COMPARE(sheet->findChildren<TranscodeSpecRow *>().size(), 1);
    TranscodeSpecRow *left = sheet->findChildren<TranscodeSpecRow *>().first();
    QCOMPARE(left->id(), secondID);
    QCOMPARE(named<QLineEdit>(left, QStringLiteral("Dossier de la sortie"))->text(), QStringLiteral("DAILIES"));
}

void TestOffloadSheet::valuesTheControlsCannotShowStayStored()
{
    const QUuid gone = QUuid::createUuid();
    m_app.setProduction([gone](Project &p) {
        p.autoStartDelay = 1;
        p.workflow.transcodeLookID = gone;
    });
    m_app.env->nav().setOffloadShown(true);
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    auto *delay = sheet->findChild<OffloadParts::Stepper *>(QStringLiteral("delay"));
    QCOMPARE(delay->label()->text(), QStringLiteral("après 1 s"));
    QVERIFY(!delay->down()->isEnabled());
    QVERIFY(delay->up()->isEnabled());
    named<RowButton>(sheet, QStringLiteral("Transcodage"))->click();
    QCOMPARE(named<QComboBox>(sheet, QStringLiteral("Look"))->currentIndex(), -1);
    QCOMPARE(m_app.env->store().project().autoStartDelay, 1);
    QCOMPARE(m_app.env->store().project().workflow.transcodeLookID, gone);
    QVERIFY(!m_app.env->workflows().isOverridden());

    // The auto-start off: the stepper is off, its label still shows the delay.
    named<QCheckBox>(sheet, QStringLiteral("Démarrage automatique à l'insertion"))->click();
    QVERIFY(!delay->isEnabled());
    QCOMPARE(delay->label()->text(), QStringLiteral("après 1 s"));
}

void TestOffloadSheet::presetPopoverAndDeletion()
{
    m_app.env->nav().setOffloadShown(true);
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    QMenu *menu = sheet->presetsMenu();

    // Closed by a click outside, the popover keeps the typed name for next time.
    action(menu, QStringLiteral("Enregistrer les réglages actuels…"))->trigger();
    QLineEdit *name = sheet->presetNameField();
    QVERIFY(name);
    QTest::keyClicks(name, QStringLiteral("Pub"));
    name->window()->close();
    QTRY_VERIFY(!sheet->presetNameField());
    QVERIFY(!sheet->model().savingPreset());
    action(menu, QStringLiteral("Enregistrer les réglages actuels…"))->trigger();
    QVERIFY(sheet->presetNameField());
    QCOMPARE(sheet->presetNameField()->text(), QStringLiteral("Pub"));
    QTest::keyClick(sheet->presetNameField(), Qt::Key_Return);
    QCOMPARE(m_app.env->store().library().presets.size(), 1);
    QTRY_VERIFY(!sheet->presetNameField());

    // "Supprimer" asks first: "Annuler" keeps the preset, "Supprimer" removes it.
    const auto answer = [&](const QString &button) {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
                    return b;
            return static_cast<QMessageBox *>(nullptr);
        }()));
        QCOMPARE(box->text(), QStringLiteral("Supprimer le préréglage « Pub » ?"));
        for (QAbstractButton *b : box->buttons())
            if (b->text() == button)
                b->click();
        QTRY_VERIFY(!box->isVisible());
    };
    QMenu *remove = action(menu, QStringLiteral("Supprimer"))->menu();
    QVERIFY(remove);
    action(remove, QStringLiteral("Pub"))->trigger();
    answer(QStringLiteral("Annuler"));
    QCOMPARE(m_app.env->store().library().presets.size(), 1);
    QVERIFY(!sheet->model().presetToDelete());
    remove = action(menu, QStringLiteral("Supprimer"))->menu();
    action(remove, QStringLiteral("Pub"))->trigger();
    answer(QStringLiteral("Supprimer"));
    QVERIFY(m_app.env->store().library().presets.isEmpty());
    QVERIFY(!sheet->model().presetToDelete());
    QVERIFY(!action(menu, QStringLiteral("Supprimer")));
    QVERIFY(!action(menu, QStringLiteral("Pub")));
}

void TestOffloadSheet::longPathsKeepTheirEnd()
{
    const QFontMetrics fm(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    const int width = fm.horizontalAdvance(QString(20, QLatin1Char('x')));
    const QString shortPath = QStringLiteral("/media/RAID");
    QCOMPARE(OffloadParts::ElidedLabel::fit(shortPath, fm, width, Qt::ElideLeft, 2), QStringList{shortPath});

    // Two lines: the second ends the path, the first shows what fits before it.
    const QString path = QStringLiteral("/media/dit/RAID/Film/2026-12-14_J01/A/A001");
    const QStringList two = OffloadParts::ElidedLabel::fit(path, fm, width, Qt::ElideLeft, 2);
    QCOMPARE(two.size(), 2);
    QVERIFY(path.endsWith(two.at(1)));
    QVERIFY(fm.horizontalAdvance(two.at(1)) <= width);
    QVERIFY(two.at(0).startsWith(QStringLiteral("…")));
    QVERIFY(path.endsWith(two.at(0).mid(1) + two.at(1)));
    // The lines part between two folders, never inside a name.
    QVERIFY(two.at(0).endsWith(QLatin1Char('/')));

    // A path that fits on two lines fills the first one up to the last
    // folder that fits.
    const QString fitting = path.right(26);
    const QStringList whole = OffloadParts::ElidedLabel::fit(fitting, fm, width, Qt::ElideLeft, 2);
    QCOMPARE(whole, (QStringList{QStringLiteral("Film/2026-12-14_J01/"), QStringLiteral("A/A001")}));
    const QStringList parted =
        OffloadParts::ElidedLabel::fit(QStringLiteral("RAID/Film/2026-12-14_J01/A"), fm, width, Qt::ElideLeft, 2);
    QCOMPARE(parted, (QStringList{QStringLiteral("RAID/Film/"), QStringLiteral("2026-12-14_J01/A")}));

    // Words part at a space: "Dossier : …/Rapports" never breaks inside "Rapports".
    const QString folder = QStringLiteral("Dossier : /home/dit/Rapports");
    const QStringList words = OffloadParts::ElidedLabel::fit(folder, fm, width, Qt::ElideLeft, 2);
    QCOMPARE(words.join(QString()), folder);
    QCOMPARE(words, (QStringList{QStringLiteral("Dossier : /home/dit/"), QStringLiteral("Rapports")}));

    // At every width: each line fits and the text shown ends the path. On
    // two lines, the last one holds as much of the path as fits (one
    // character more would not, unless it starts after a folder), and a path
    // not cut short is shown whole.
    for (int chars = 4; chars <= 48; ++chars) {
        const int w = fm.horizontalAdvance(QString(chars, QLatin1Char('x')));
        const QStringList shown = OffloadParts::ElidedLabel::fit(path, fm, w, Qt::ElideLeft, 2);
        for (const QString &line : shown)
            QVERIFY2(fm.horizontalAdvance(line) <= w, qPrintable(line));
        QString joined = shown.join(QString());
        if (joined.startsWith(QStringLiteral("…")))
            joined.remove(0, 1);
        else
            QCOMPARE(joined, path);
        QVERIFY2(path.endsWith(joined), qPrintable(joined));
        if (shown.size() < 2)
            continue;
        const qsizetype start = path.size() - shown.last().size();
        QVERIFY2(path.at(start - 1) == QLatin1Char('/') || fm.horizontalAdvance(path.mid(start - 1)) > w,
                 qPrintable(shown.last()));
    }

    // One line only: cut at the head.
    const QStringList one = OffloadParts::ElidedLabel::fit(path, fm, width, Qt::ElideLeft, 1);
    QCOMPARE(one.size(), 1);
    QVERIFY(one.at(0).startsWith(QStringLiteral("…")));
    QVERIFY(path.endsWith(one.at(0).mid(1)));

    // A sentence shortened in its middle or at its end is read from its
    // start on two lines, parted at a space, and shortened only where two
    // lines cannot hold it (it was cut in a word on one line: "ne r…nd pas").
    const QString sentence = QStringLiteral("Le dossier des rapports ne répond pas : rien n'a été écrit.");
    for (const Qt::TextElideMode mode : {Qt::ElideMiddle, Qt::ElideRight, Qt::ElideLeft}) {
        // In a room of its own width, it is shown whole.
        const int own = fm.horizontalAdvance(sentence);
        for (int lines : {1, 2})
            QCOMPARE(OffloadParts::ElidedLabel::fit(sentence, fm, own, mode, lines), QStringList{sentence});
        if (mode == Qt::ElideLeft)
            continue;
        const int roomy = fm.horizontalAdvance(sentence.left(sentence.size() / 2 + 6));
        const QStringList read = OffloadParts::ElidedLabel::fit(sentence, fm, roomy, mode, 2);
        QCOMPARE(read.size(), 2);
        QCOMPARE(read.join(QString()), sentence);
        QVERIFY2(read.at(0).endsWith(QLatin1Char(' ')), qPrintable(read.at(0)));
        for (const QString &line : read)
            QVERIFY2(fm.horizontalAdvance(line) <= roomy, qPrintable(line));
        const int narrow = fm.horizontalAdvance(sentence.left(sentence.size() / 3));
        const QStringList cut = OffloadParts::ElidedLabel::fit(sentence, fm, narrow, mode, 2);
        QCOMPARE(cut.size(), 2);
        QVERIFY(sentence.startsWith(cut.at(0)));
        QVERIFY(cut.at(1).contains(QStringLiteral("…")));
        QVERIFY(fm.horizontalAdvance(cut.at(1)) <= narrow);
    }
}

void TestOffloadSheet::controlsAreReachableByTheirFrenchNames()
{
    m_app.mount(QStringLiteral("CARTE_A"));
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    QStringList buttons;
    accessibleNames(QAccessible::queryAccessibleInterface(sheet), QAccessible::Button, buttons);
    for (const char *label : {"Démarrer", "Mettre en file", "Fermer", "Retirer la source", "Suspendre", "Revérifier",
                              "Dossier…", "Gérer les destinations…", "Modifier les réglages de production…",
                              "Sauvegarde", "Éjection", "CARTE_A"})
        QVERIFY2(buttons.contains(QString::fromUtf8(label)), label);
    QStringList boxes;
    accessibleNames(QAccessible::queryAccessibleInterface(sheet), QAccessible::CheckBox, boxes);
    for (const char *label : {"Vérification source", "Transcodage", "Rapport", "Écrire l'ASC MHL",
                              "Démarrage automatique à l'insertion", "RAID", "Navette"})
        QVERIFY2(boxes.contains(QString::fromUtf8(label)), label);
    QStringList fields;
    accessibleNames(QAccessible::queryAccessibleInterface(sheet), QAccessible::EditableText, fields);
    for (const char *label : {"Caméra", "Bobine", "Arborescence", "Renommage à la copie"})
        QVERIFY2(fields.contains(QString::fromUtf8(label)), label);

    // Escape closes the sheet and lowers its flag; the countdown goes on.
    named<RowButton>(sheet, QStringLiteral("Rapport"))->click();
    QVERIFY(named<QComboBox>(sheet, QStringLiteral("Format")));
    QVERIFY(m_app.env->station().countingDown());
    const QPointer<OffloadSheet> first = sheet;
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!m_app.env->nav().offloadShown());
    QVERIFY(m_app.env->station().countingDown());

    // Opened again, the sheet shows the backup options.
    m_app.env->nav().setOffloadShown(true);
    QTRY_VERIFY(!first);
    sheet = openSheet();
    QVERIFY(sheet);
    QVERIFY(named<QComboBox>(sheet, QStringLiteral("Empreinte")));
    QVERIFY(!named<QComboBox>(sheet, QStringLiteral("Format")));
}

// Tab goes through every control of the sheet and each one shows that it
// has the keyboard (what it draws with the focus differs from what it draws
// without), in the order they are drawn (the destinations before the
// options under them, the other card of the sources before the footer);
// "Démarrer" is among them and Return starts the offload.
void TestOffloadSheet::keyboardShowsItsFocusAndStarts()
{
    // Two cards, one armed from the sheet: the other is a source to choose.
    m_app.setProduction([](Project &p) { p.autoStart = false; });
    m_app.mount(QStringLiteral("CARTE_A"));
    m_app.mount(QStringLiteral("CARTE_B"));
    m_app.env->nav().setOffloadShown(true);
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    if (!m_app.env->station().armed()) {
        QTRY_VERIFY(named<RowButton>(sheet, QStringLiteral("CARTE_A")));
        named<RowButton>(sheet, QStringLiteral("CARTE_A"))->click();
        QTRY_VERIFY(m_app.env->station().armed());
        m_app.settle();
    }
    QTRY_VERIFY(named<RowButton>(sheet, QStringLiteral("CARTE_B")) && named<RowButton>(sheet, QStringLiteral("CARTE_B"))->focusPolicy() & Qt::TabFocus);
    // The row clicked went with the list made again: the keyboard starts
    // on the banner.
    sheet->banner()->cameraField()->setFocus(Qt::TabFocusReason);
    QPushButton *start = named<QPushButton>(sheet, QStringLiteral("Démarrer"));
    QVERIFY(start && start->isEnabled());

    // From the sheet's first control.
    const FocusWalk walk = walkFocus(sheet);
    QVERIFY2(walk.lost.isEmpty(), qPrintable(QStringLiteral("the keyboard is ") + walk.lost));
    const QList<QWidget *> &reached = walk.reached;
    const QStringList &unseen = walk.unseen;
    QVERIFY2(reached.size() > 10, qPrintable(QString::number(reached.size())));
    QVERIFY2(unseen.isEmpty(), qPrintable(QStringLiteral("no focus drawn: ") + unseen.join(QStringLiteral(", "))));
    QVERIFY(reached.contains(start));
    // The order drawn, read round from the header's presets, above the
    // columns (the sources; the banner and the activities; the options)
    // and the footer.
    QList<QWidget *> round = reached;
    const qsizetype presets = round.indexOf(named<QToolButton>(sheet, QStringLiteral("Préréglages")));
    QVERIFY(presets >= 0);
    std::rotate(round.begin(), round.begin() + presets, round.end());
    QStringList order;
    for (QWidget *w : round)
        order.append(QString::fromLatin1(w->metaObject()->className()) + u' ' + w->accessibleName());
    QWidget *conflict = named<QComboBox>(sheet, QStringLiteral("Fichier existant"));
    QWidget *other = named<RowButton>(sheet, QStringLiteral("CARTE_B"));
    QVERIFY(conflict && other);
    for (const char *disk : {"RAID", "Navette"}) {
        const qsizetype box = round.indexOf(named<QCheckBox>(sheet, QString::fromLatin1(disk)));
        QVERIFY2(box >= 0 && box < round.indexOf(conflict), qPrintable(order.join(u'\n')));
    }
    QVERIFY2(round.indexOf(other) >= 0 && round.indexOf(other) < round.indexOf(start), qPrintable(order.join(u'\n')));

    // Return on "Démarrer" starts the offload, as a click does.
    start->setFocus(Qt::TabFocusReason);
    QTest::keyClick(start, Qt::Key_Return);
    QTRY_VERIFY(!m_app.env->workflows().runs().isEmpty());
}

void TestOffloadSheet::cardNoticeLeavesTheSheetClear_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("the window's least size") << QSize(1180, 700);
    QTest::newRow("the window's first size") << QSize(1440, 900);
    QTest::newRow("a full-screen window") << QSize(1920, 1080);
}

// The "Carte détectée" notice comes with the sheet it opens: it lies on the
// window where the sheet leaves room, never over the sheet's destination
// list nor any other part of the sheet, for its whole life. Where the window
// leaves no room (its least size), it lies over the sheet, clear of every
// control of it: destinations, "Suspendre" or "Relancer le décompte".
void TestOffloadSheet::cardNoticeLeavesTheSheetClear()
{
    QFETCH(QSize, window);
    m_app.window->resize(window);
    QTRY_COMPARE(m_app.window->size(), window);
    m_app.mount(QStringLiteral("CARTE_A"));
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    ToastStack *toasts = m_app.window->root()->toasts();
    QWidget *notice = nullptr;
    QTRY_VERIFY((notice = [&]() -> QWidget * {
        for (QWidget *card : toasts->cards())
            if (card->accessibleName() == QStringLiteral("Carte détectée"))
                return card;
        return nullptr;
    }()));
    QTRY_COMPARE(notice->height(), notice->sizeHint().height());
    const QList<QWidget *> destinations = sheet->findChildren<QWidget *>(QStringLiteral("destination"));
    QCOMPARE(destinations.size(), 2);
    const auto globalRect = [](QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
    // The titles the sheet is read by: what is being set ("Sauvegarde"),
    // where the copies go, what the checks found, and what its pickers set
    // (a picker's title read with it).
    QList<QLabel *> titles;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("Sauvegarde") || label->text() == SectionLabel::shown(QStringLiteral("Destinations"))
            || label->text() == SectionLabel::shown(QStringLiteral("Contrôle"))
            || label->text() == QStringLiteral("Empreinte") || label->text() == QStringLiteral("Contrôle"))
            titles.append(label);
    // (the activity's name in the list among them)
    QVERIFY(titles.size() >= 5);
    const auto clear = [&] {
        QVERIFY(toasts->isVisible());
        const QRect stack = globalRect(toasts);
        for (QWidget *row : destinations)
            QVERIFY(!stack.intersects(globalRect(row)));
        for (QLabel *title : titles)
            QVERIFY2(!title->isVisible() || !stack.intersects(globalRect(title)),
                     qPrintable(QStringLiteral("the notice covers ") + title->text()));
        if (toasts->window() == sheet) {
            for (const QRect &control : ToastStack::controlsOf(sheet, toasts))
                QVERIFY2(!control.translated(sheet->mapToGlobal(QPoint(0, 0))).intersects(stack),
                         "the notice covers a control of the sheet");
            QVERIFY(globalRect(sheet).contains(stack));
            return;
        }
        QCOMPARE(toasts->window(), m_app.window.get());
        QVERIFY2(!stack.intersects(globalRect(sheet)), "the notice lies over the sheet");
        QVERIFY(globalRect(m_app.window.get()).contains(stack));
    };
    clear();
    if (window == QSize(1180, 700)) {
        QCOMPARE(toasts->window(), static_cast<QWidget *>(sheet));
        // Held, the banner shows "Relancer le décompte": still clear.
        m_app.env->station().hold();
        QAbstractButton *resume = nullptr;
        for (QAbstractButton *b : sheet->findChildren<QAbstractButton *>())
            if (b->text() == QStringLiteral("Relancer le décompte"))
                resume = b;
        QVERIFY(resume);
        QTRY_VERIFY(resume->isVisible());
        QTRY_VERIFY(!globalRect(toasts).intersects(globalRect(resume)));
        clear();
        // Started: the sheet says the card is being offloaded, the notice
        // still lies clear of what the sheet gives to read.
        m_app.env->station().start();
        QTRY_VERIFY(m_app.env->workflows().runningCount() > 0 || !m_app.env->workflows().runs().isEmpty());
        QTRY_VERIFY(std::any_of(titles.cbegin(), titles.cend(), [](QLabel *t) { return t->isVisible(); }));
        toasts->place();
        clear();
        return;
    }
    // The sheet is moved on the window: the notice follows the room left.
    sheet->move(sheet->pos() + QPoint(0, 40));
    QTRY_VERIFY(!globalRect(toasts).intersects(globalRect(sheet)));
    clear();
}

void TestOffloadSheet::heldCardAndWarningsReadWhole_data()
{
    cardNoticeLeavesTheSheetClear_data();
}

// A card named as one offloaded before, with other files, is held: each line
// of its checks reads whole in the sheet's "Contrôle" list, wrapped, with no
// scrolling: the line that says it is another card to its last word, the one
// naming a long path to its end. So do
// the notices that tell not to format a card, on the window or over the sheet.
void TestOffloadSheet::heldCardAndWarningsReadWhole()
{
    QFETCH(QSize, window);
    m_app.window->resize(window);
    QTRY_COMPARE(m_app.window->size(), window);
    earlierCardOfTheName(m_app.env->store(), QStringLiteral("Untitled"));
    // A third folder, not there, on a long path its line names.
    m_app.setProduction([&](Project &p) {
        p.destinations.append(destination(
            QStringLiteral("Archive"),
            m_app.disks->path("Archive")
                + QStringLiteral("/Productions_2026/Le_Dernier_Été/Cartes_originales_du_tournage_principal")));
    });
    m_app.mount(QStringLiteral("Untitled"));
    OffloadSheet *sheet = openSheet();
    QVERIFY(sheet);
    StationModel &station = m_app.env->station();
    QTRY_VERIFY(station.armed() && !station.armed()->checking);
    QVERIFY(station.armed()->held);
    QStringList lines;
    for (const PreflightItem &check : OffloadSheetModel::shownChecks(station.armed()->checks))
        lines << check.text;
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [](const QString &l) { return l.endsWith(QStringLiteral("c'est une autre carte, à décharger "
                                                                                 "comme une nouvelle bobine.")); }),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The list is laid out again as each check's line comes in: read it
    // once it has settled.
    QStringList cut;
    QTRY_VERIFY2((cut = linesCut(sheet, lines, true)).isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));

    // The notices of a card not to format, one after the other: the whole
    // text, wherever the stack finds room for it.
    ToastStack *toasts = m_app.window->root()->toasts();
    const QList<std::pair<QString, QString>> notices = {
        {QStringLiteral("À revoir"), QStringLiteral("A001 : 3 erreur(s). Ne pas formater.")},
        {QStringLiteral("Copies perdues"),
         QStringLiteral("A001 : à revoir — 12 fichier(s) perdent une copie vérifiée sur RAID, Navette et la copie "
                        "de secours du plateau, relue ce matin à 07:42 après le retour du disque. Ne pas formater.")}};
    for (const std::pair<QString, QString> &shown : notices) {
        const QString title = shown.first;
        const QString detail = shown.second;
        m_app.env->log().add(LogEntry::Level::error, detail, title);
        QPointer<QWidget> notice;
        QTRY_VERIFY((notice = toastTitled(toasts, title)));
        // Opened to its full height.
        QTRY_VERIFY(notice && notice->maximumHeight() == QWIDGETSIZE_MAX);
        QTRY_VERIFY(notice && notice->isVisible());
        // Whole or on one line, its words are all there.
        QString words = detail;
        for (QLabel *l : notice->findChildren<QLabel *>())
            if (l->isVisibleTo(notice) && l->text().startsWith(title + QStringLiteral(" · ")))
                words = title + QStringLiteral(" · ") + detail;
        QTRY_VERIFY2(notice && (cut = linesCut(notice, {words}, true)).isEmpty(),
                     qPrintable(cut.join(QLatin1Char('\n'))));
        m_app.env->toasts().dismiss(m_app.env->toasts().toasts().constLast().id);
    }
}

void TestOffloadSheet::screenshots()
{
    const QString dir = qEnvironmentVariable("RAVESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("RAVESK_SCREENSHOT_DIR names no folder");
    QDir().mkpath(dir);
    const auto shoot = [&](const QString &file) {
        QTest::qWait(400);
        QDialog *sheet = m_app.window->root()->openSheet();
        QVERIFY(sheet);
        QPixmap shot = m_app.window->grab();
        QPainter painter(&shot);
        painter.drawPixmap(sheet->mapToGlobal(QPoint(0, 0)) - m_app.window->mapToGlobal(QPoint(0, 0)), sheet->grab());
        painter.end();
        QVERIFY(shot.save(dir + QLatin1Char('/') + file + QStringLiteral(".png")));
        QVERIFY(sheet->grab().save(dir + QLatin1Char('/') + file + QStringLiteral("-sheet.png")));
    };
    m_app.setProduction([](Project &p) { p.autoStartDelay = 12; });
    m_app.env->nav().setOffloadShown(true);
    QVERIFY(openSheet());
    shoot(QStringLiteral("offload-empty"));

    m_app.env->station().setSecondMs(1000);
    m_app.mount(QStringLiteral("A001_CARD"));
    QTest::qWait(1500);
    shoot(QStringLiteral("offload-armed-counting"));

    OffloadSheet *sheet = openSheet();
    QLineEdit *roll = sheet->banner()->rollField();
    roll->selectAll();
    QTest::keyClicks(roll, QStringLiteral("a007"));
    for (QCheckBox *box : sheet->findChildren<QCheckBox *>(QStringLiteral("enabled")))
        box->click();
    named<RowButton>(sheet, QStringLiteral("Rapport"))->click();
    shoot(QStringLiteral("offload-held-error"));
}

RAVESK_TEST_GUI_MAIN(TestOffloadSheet)
#include "tst_offloadsheet.moc"
