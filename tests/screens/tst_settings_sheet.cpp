// The production settings sheet as a user meets it: the first start, the
// panes' wiring to the store, the deletion sheet over it, and what a stored
// value outside a control's range looks like.
//
// With RAVESK_SCREENSHOT_DIR set, each pane of a fixture library is also
// saved there as a PNG (run under Xvfb with the real fonts to look at them).

#include "SettingsFixture.h"
#include "GuiTestMain.h"

#include "ui/DarkStyle.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNField.h"
#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "model/ToastCenter.h"
#include "screens/settings/DeleteProductionModel.h"
#include "screens/settings/DeleteProductionSheet.h"
#include "screens/settings/DestinationsPane.h"
#include "screens/settings/FieldsModel.h"
#include "screens/settings/FieldsPane.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/PresetsModel.h"
#include "screens/settings/PresetsPane.h"
#include "screens/settings/ProductionForm.h"
#include "screens/settings/ProductionList.h"
#include "screens/settings/ProductionListModel.h"
#include "screens/settings/ProjectEdit.h"
#include "screens/settings/ProjectSheet.h"
#include "screens/settings/SettingsPanes.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QAccessible>
#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

// Drives the production settings sheet against a real store, with a scripted folder picker in
// place of the system dialog. The setup hook gives a test a fresh store and a new set of models
// around it, and openSheet() builds the sheet on them. The tests then click and type in the panes
// and read the result from the store, the navigation flags or the saved library. Direct store
// reads show that a change is written at once, while QTRY_ checks cover what arrives later through
// the event loop. Sheets are local to their test, so they are gone before cleanup() frees the
// models they point to.
class TestSettingsSheet : public QObject
{
    Q_OBJECT

    std::unique_ptr<LibraryStore> store;
    // Owned here and lent as raw pointers to the other models and to the sheet, so these must
    // outlive whatever was built on them.
    std::unique_ptr<AppLog> log;
    std::unique_ptr<ToastCenter> toasts;
    std::unique_ptr<WorkflowCenter> center;
    std::unique_ptr<Navigation> nav;
    // Installed by address through Pick::setPicker(), so it is a plain member that lasts as long
    // as the test object.
    PickerFake picker;

    // Builds the models around the current store, which must already exist because the workflow
    // center receives its pointer. It is also called in mid-test after a restart, where the
    // assignments replace the previous set, so no sheet may still be using the old one.
    void wire()
    {
        log = std::make_unique<AppLog>();
        toasts = std::make_unique<ToastCenter>();
        // Connects the two before the center receives the log, so that messages sent through the
        // log have the toasts at hand from the start.
        log->setToasts(toasts.get());
        center = std::make_unique<WorkflowCenter>(store.get(), log.get());
        nav = std::make_unique<Navigation>();
    }

    // Returns a sheet owned by the caller. It uses open(), which does not block, rather than
    // exec(), so the test goes on driving the sheet from the next line.
    std::unique_ptr<ProjectSheet> openSheet()
    {
        // The flag is raised by hand because no main window is here to do it. Tests later read it
        // to see that the sheet has closed, which would prove nothing if it had been false from
        // the start.
        nav->setProjectShown(true);
        auto sheet = std::make_unique<ProjectSheet>(store.get(), nav.get(), center.get(), log.get());
        sheet->open();
        return sheet;
    }

private Q_SLOTS:
    // Applied once, before a widget exists, so that sizes, colours and text widths are measured in
    // the program's own style.
    void initTestCase() { DarkStyle::apply(); }

    void init()
    {
        // The store comes first: wire() passes its pointer on.
        store = freshStore();
        wire();
        // Drops the answers and requests left by the previous test, since the same picker object
        // serves the whole run.
        picker = PickerFake();
        Pick::setPicker(&picker);
    }

    void cleanup()
    {
        // Runs after a failed check too, so a fake picker never leaks into the next test. The
        // models then go in reverse order of need: the center before the log and store it was
        // given, the log before the toasts it points to, and the store last.
        Pick::setPicker(nullptr);
        center.reset();
        nav.reset();
        log.reset();
        toasts.reset();
        store.reset();
    }

    void newUser()
    {
        // The two folders named below are never created inside this directory, so the destinations
        // picked from it are missing ones. The test relies on that further down.
        QTemporaryDir disks;
        // A precondition for the rest: the coral "0" and the big tile are what a production
        // without destinations shows.
        QVERIFY(store->project().destinations.isEmpty());
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        using P = ProjectSheetModel::Pane;
        QCOMPARE(sheet->model()->pane(), P::production);
        QCOMPARE(sheet->paneButton(P::destinations)->counterText(), QStringLiteral("0"));
        QCOMPARE(sheet->paneButton(P::destinations)->counterColor(), VN::coral);
        // A pane with nothing to count shows an empty counter, not "0".
        QVERIFY(sheet->paneButton(P::rules)->counterText().isEmpty());

        // The production is named, keystroke by keystroke.
        auto *form = static_cast<ProductionForm *>(sheet->paneWidget(P::production));
        QLineEdit *title = form->field(QStringLiteral("Titre"))->lineEdit();
        // The new production already has a name, so it is selected for the first key to replace it
        // instead of adding to it.
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Le Grand Bleu"));
        // Read without waiting: the keystrokes must reach the store synchronously.
        QCOMPARE(store->project().name, QStringLiteral("Le Grand Bleu"));
        QCOMPARE(sheet->titleName(), QStringLiteral("Le Grand Bleu"));
        // The store's change comes back to the form while the user types. The field must still
        // hold exactly what was typed, with nothing lost or doubled by that round trip.
        QCOMPARE(title->text(), QStringLiteral("Le Grand Bleu"));
        // A single letter is enough to turn the signature from its placeholder state into "L
        // (DIT)" in the normal colour.
        QTest::keyClicks(form->field(QStringLiteral("DIT"))->lineEdit(), QStringLiteral("L"));
        QCOMPARE(form->signatureText(), QStringLiteral("L (DIT)"));
        QCOMPARE(form->signatureColor(), VN::text2);

        // Two destinations picked.
        sheet->paneButton(P::destinations)->click();
        QCOMPARE(sheet->model()->pane(), P::destinations);
        auto *destinations = static_cast<DestinationsPane *>(sheet->paneWidget(P::destinations));
        // The tile is big while the list is empty and shrinks with the first row, which gives the
        // wait below something to look for.
        QVERIFY(destinations->addTile()->big());
        // One answer serves one click on the tile, in this order: RAID becomes destination 0 and
        // NAVETTE destination 1, as the saved file must show later.
        picker.folderAnswers = {disks.filePath(QStringLiteral("RAID")), disks.filePath(QStringLiteral("NAVETTE"))};
        destinations->addTile()->click();
        // Waits for the first pick to land before clicking again, so that the second answer cannot
        // overtake it.
        QTRY_VERIFY(!destinations->addTile()->big());
        destinations->addTile()->click();
        QTRY_COMPARE(destinations->rows().size(), 2);
        QCOMPARE(sheet->paneButton(P::destinations)->counterText(), QStringLiteral("2"));
        QCOMPARE(sheet->paneButton(P::destinations)->counterColor(), VN::text3);
        // The ends of the list have nowhere to go: with two rows, row 0 cannot move up and row 1
        // cannot move down.
        QVERIFY(!destinations->rows().first()->upButton()->isEnabled());
        QVERIFY(!destinations->rows().last()->downButton()->isEnabled());
        // Missing folders: coral, "introuvable", no free space.
        QTRY_VERIFY(destinations->rows().first()->missingLabel()->isVisibleTo(destinations));
        // isVisibleTo() asks whether the label would show if its pane did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!destinations->rows().first()->freeLabel()->isVisibleTo(destinations));

        // A rule and an activity changed.
        sheet->paneButton(P::rules)->click();
        auto *rules = static_cast<RulesPane *>(sheet->paneWidget(P::rules));
        // A fresh production asks for 2 copies, so one step up gives 3.
        rules->copiesStepper()->upButton()->click();
        QCOMPARE(store->project().requiredCopies, 3);
        QCOMPARE(rules->copiesStepper()->shownText(), QStringLiteral("3"));
        // Token buttons append to the template, and the second one brings its own separator:
        // "{bobine}" and then "{index}" give "{bobine}_{index}", not "{bobine}{index}".
        rules->renameEditor()->tokens()->button(QStringLiteral("{bobine}"))->click();
        rules->renameEditor()->tokens()->button(QStringLiteral("{index}"))->click();
        QCOMPARE(store->project().workflow.renameTemplate, QStringLiteral("{bobine}_{index}"));
        QVERIFY(rules->renameEditor()->example().startsWith(QStringLiteral("A001_003")));
        // Automatic start is on by default, so this click turns it off. The delay stepper is then
        // disabled but goes on showing its stored 5 s, so the value is not lost from view.
        rules->autoStartSwitch()->click();
        QVERIFY(!store->project().autoStart);
        QVERIFY(!rules->delayStepper()->isEnabled());
        QCOMPARE(rules->delayStepper()->shownText(), QStringLiteral("5 s"));

        sheet->paneButton(P::activities)->click();
        auto *activities = static_cast<ActivitiesPane *>(sheet->paneWidget(P::activities));
        activities->switchNamed(QStringLiteral("Éjection"))->click();
        QVERIFY(store->project().workflow.ejectAfter);
        // Proxies off: only their switch; on: the five rows.
        QVERIFY(!activities->proxyRows().first()->isVisibleTo(activities));
        // The rows are hidden, not absent, while proxies are off, which is why proxyRows() could
        // be asked for its first row above.
        activities->switchNamed(QStringLiteral("Proxys"))->click();
        for (SettingRow *row : activities->proxyRows())
            QVERIFY(row->isVisibleTo(activities));

        // Closed by "Terminé".
        sheet->doneButton()->click();
        QVERIFY(!nav->projectShown());
        // Saving happens after the edit, so the file is read once nothing is pending. Without this
        // wait it could still hold an earlier state.
        QTRY_VERIFY(!store->savePending());

        // Reopened: still there, from the file on disk.
        const std::optional<Library> saved = savedLibrary();
        // Stops here when no library could be read, because the optional is dereferenced on the
        // next line.
        QVERIFY(saved);
        const Project &p = saved->projects.first();
        QCOMPARE(p.name, QStringLiteral("Le Grand Bleu"));
        QCOMPARE(p.ditName, QStringLiteral("L"));
        QCOMPARE(p.destinations.size(), 2);
        QCOMPARE(p.destinations.at(0).label, QStringLiteral("RAID"));
        QCOMPARE(p.destinations.at(1).path, disks.filePath(QStringLiteral("NAVETTE")));
        // Colours are handed out in the order of picking: 0 for the first destination and 1 for
        // this one.
        QCOMPARE(p.destinations.at(1).colorIndex, 1);
        QCOMPARE(p.requiredCopies, 3);
        QVERIFY(!p.autoStart);
        QVERIFY(p.workflow.ejectAfter);
        QVERIFY(p.workflow.transcode);
        QCOMPARE(p.workflow.renameTemplate, QStringLiteral("{bobine}_{index}"));

        // Imitates a restart. The sheet and the center point to the store, so they go before it.
        // The new store can only know what was written to disk, and wire() then replaces the log,
        // toasts and navigation, so the values checked below cannot come from memory.
        sheet.reset();
        center.reset();
        store.reset();
        store = std::make_unique<LibraryStore>();
        wire();
        sheet = openSheet();
        // The pane last shown was the activities one. A new sheet starts again on the production
        // pane.
        QCOMPARE(sheet->model()->pane(), P::production);
        QCOMPARE(sheet->titleName(), QStringLiteral("Le Grand Bleu"));
        QCOMPARE(static_cast<ProductionForm *>(sheet->paneWidget(P::production))->field(QStringLiteral("Titre"))->text(),
                 QStringLiteral("Le Grand Bleu"));
        QCOMPARE(static_cast<DestinationsPane *>(sheet->paneWidget(P::destinations))->rows().size(), 2);
    }

    void ctrlReturnOnAFreshSheet()
    {
        // Opened and nothing clicked: Ctrl+Return, wherever the focus is (or
        // none), runs "Ouvrir le déchargement".
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        // Focus is only meaningful in the active window, so the question of who has it is asked
        // after activation.
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        auto *form = sheet->paneWidget(ProjectSheetModel::Pane::production);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(!focus || !form->isAncestorOf(focus), "the form starts without the focus");
        // Sent to the widget a real key press would reach: the focused one if there is one,
        // otherwise the sheet itself.
        QTest::keyClick(focus ? focus : sheet.get(), Qt::Key_Return, Qt::ControlModifier);
        // The two flags together show the hand-over: this sheet's flag goes down and the offload
        // sheet's goes up.
        QVERIFY(!nav->projectShown());
        QVERIFY(nav->offloadShown());

        // Also on the keypad's Enter, and from a field of the form.
        nav->setOffloadShown(false);
        // The new sheet is built before the assignment destroys the old one, so both exist for a
        // moment on the same navigation. The offload flag was lowered first, otherwise the next
        // check would pass on the previous shortcut's result.
        sheet = openSheet();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        // Qt reports the keypad key as Key_Enter with its own modifier, distinct from Key_Return,
        // so handling one does not cover the other.
        QTest::keyClick(sheet.get(), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QVERIFY(nav->offloadShown());
        nav->setOffloadShown(false);
        sheet = openSheet();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        QLineEdit *title = static_cast<ProductionForm *>(sheet->paneWidget(ProjectSheetModel::Pane::production))
                               ->field(QStringLiteral("Titre"))
                               ->lineEdit();
        title->setFocus();
        // A line edit handles Return itself, so this checks that with Ctrl held the key gets past
        // the field to the shortcut.
        QTest::keyClick(title, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(nav->offloadShown());

        // Another pane shown: the shortcut belongs to the form only.
        nav->setOffloadShown(false);
        sheet = openSheet();
        QVERIFY(QTest::qWaitForWindowActive(sheet.get()));
        // The form still exists behind the rules pane, so the shortcut has to depend on the pane
        // shown and not on the form being there.
        sheet->paneButton(ProjectSheetModel::Pane::rules)->click();
        QTest::keyClick(sheet.get(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(!nav->offloadShown());
    }

    void storedValuesOutsideTheRanges()
    {
        // Written straight to the store, since the controls would not let a user reach these
        // values: 9 copies, a delay of 1 s and a negative colour index.
        ProjectEdit::edit(*store, [](Project &p) {
            p.requiredCopies = 9;
            p.autoStartDelay = 1;
            DestinationConfig d;
            d.colorIndex = -7;
            d.path = QStringLiteral("/nulle/part");
            p.destinations = {d};
        });
        // Lets the write of these values finish before the spies start, so that what they count
        // comes from showing the sheet.
        QTRY_VERIFY(!store->savePending());
        QSignalSpy changes(store.get(), &LibraryStore::libraryChanged);
        QSignalSpy projectChanges(store.get(), &LibraryStore::projectChanged);
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        auto *rules = static_cast<RulesPane *>(sheet->paneWidget(ProjectSheetModel::Pane::rules));
        // Both panes that hold an odd value are shown in turn: the rules for the copies and the
        // delay, the destinations for the colour index of -7, which must not be used as a list
        // position as it stands.
        sheet->paneButton(ProjectSheetModel::Pane::rules)->click();
        sheet->paneButton(ProjectSheetModel::Pane::destinations)->click();
        // Leaves time for a late write-back through the event loop. A check made at once could
        // miss it.
        QTest::qWait(50);
        QCOMPARE(rules->copiesStepper()->shownText(), QStringLiteral("9"));
        QCOMPARE(rules->delayStepper()->shownText(), QStringLiteral("1 s"));
        // At 9 the value is already past the top, so it can only go down.
        QVERIFY(!rules->copiesStepper()->upButton()->isEnabled());
        QVERIFY(rules->copiesStepper()->downButton()->isEnabled());
        // Showing them wrote nothing.
        QCOMPARE(changes.size(), 0);
        QCOMPARE(projectChanges.size(), 0);
        // Opening the settings must not silently rewrite a library: the stored 9 survives being
        // displayed.
        QCOMPARE(store->project().requiredCopies, 9);
        // One step down comes back inside the range.
        rules->copiesStepper()->downButton()->click();
        // From 9, one step lands on 6 and not on 8, which would still be out of range.
        QCOMPARE(store->project().requiredCopies, 6);
    }

    void fieldsAndPresetsPanes()
    {
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        using P = ProjectSheetModel::Pane;
        auto *fields = static_cast<FieldsPane *>(sheet->paneWidget(P::fields));
        // The spaces around the name are part of the test: "  Focale " must be stored as "Focale".
        QTest::keyClicks(fields->nameField(), QStringLiteral("  Focale "));
        QVERIFY(fields->addButton()->isEnabled());
        fields->addButton()->click();
        QCOMPARE(store->project().customFieldNames, QList<QString>({"Focale"}));
        QVERIFY(fields->nameField()->text().isEmpty());
        QCOMPARE(sheet->paneButton(P::fields)->counterText(), QStringLiteral("1"));
        // A suggestion empties whatever was typed.
        QTest::keyClicks(fields->nameField(), QStringLiteral("x"));
        // Clicking a suggestion adds it directly and discards the "x", which must not become a
        // field of its own.
        fields->suggestionTokens()->button(QStringLiteral("ISO"))->click();
        QCOMPARE(store->project().customFieldNames, QList<QString>({"Focale", "ISO"}));
        QVERIFY(fields->nameField()->text().isEmpty());
        // A suggestion already in use is withdrawn, so the same field cannot be added twice from
        // here.
        QVERIFY(!fields->suggestionTokens()->tokens().contains(QStringLiteral("ISO")));
        // The names are in the store at once but the rows are rebuilt later, hence the wait here
        // and none above.
        QTRY_COMPARE(fields->rows().size(), 2);
        // Rename through the popup.
        fields->openRename(QStringLiteral("Focale"));
        QCOMPARE(fields->renameField()->text(), QStringLiteral("Focale"));
        fields->renameField()->setText(QStringLiteral("Objectif"));
        QTest::keyClick(fields->renameField(), Qt::Key_Return);
        // The renamed field keeps its place: "Objectif" takes index 0 from "Focale" and "ISO"
        // stays second.
        QCOMPARE(store->project().customFieldNames, QList<QString>({"Objectif", "ISO"}));
        QVERIFY(!fields->renamePopup()->isVisible());

        auto *presets = static_cast<PresetsPane *>(sheet->paneWidget(P::presets));
        // Nothing is typed yet, and a preset without a name cannot be saved.
        QVERIFY(!presets->saveButton()->isEnabled());
        QTest::keyClicks(presets->nameField(), QStringLiteral(" Fiction "));
        // Return in the field does the button's work, and the name is trimmed here too: " Fiction
        // " is stored as "Fiction".
        QTest::keyClick(presets->nameField(), Qt::Key_Return);
        QCOMPARE(store->library().presets.size(), 1);
        QCOMPARE(store->library().presets.first().name, QStringLiteral("Fiction"));
        QVERIFY(presets->nameField()->text().isEmpty());
        QCOMPARE(sheet->paneButton(P::presets)->counterText(), QStringLiteral("1"));
        QTRY_COMPARE(presets->rows().size(), 1);
        // Saving also ties the production to its new preset, so the line reads as in use and
        // identical without the preset being applied.
        QCOMPARE(presets->rows().first()->syncText(), QStringLiteral("Utilisé par Nouveau projet, identique."));

        // A rule changed: the banner of the rules pane and the amber sync line.
        auto *rules = static_cast<RulesPane *>(sheet->paneWidget(P::rules));
        // The preset was saved with 2 copies, so going down to 1 makes the production differ from
        // it.
        rules->copiesStepper()->downButton()->click();
        auto *banner = rules->findChild<PresetSyncBanner *>();
        QVERIFY(banner->isVisibleTo(rules));
        QCOMPARE(banner->text(), QStringLiteral("Réglages modifiés par rapport au préréglage « Fiction »."));
        QCOMPARE(presets->rows().first()->syncText(),
                 QStringLiteral("Utilisé par Nouveau projet, qui a été modifiée depuis."));
        // Reverting takes the values back from the preset, 1 copy becoming 2 again, and with no
        // difference left the banner hides.
        banner->revertButton()->click();
        QCOMPARE(store->project().requiredCopies, 2);
        QVERIFY(!banner->isVisibleTo(rules));
    }

    // A long field name gives way to the field's buttons with "…" and its
    // whole name as tooltip, in the list and in the inspector preview.
    void longFieldNamesShortenWithTheirTooltip()
    {
        // Long enough not to fit in a row beside its buttons, which is what forces the shortening.
        const QString longField = QStringLiteral("Remarques de l'assistant caméra sur la mise au point et les objectifs");
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        // The checks below compare real positions and use isVisible(), which need a window that is
        // shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        using P = ProjectSheetModel::Pane;
        // Named while another pane is shown.
        ProjectEdit::edit(*store, [&](Project &p) { p.customFieldNames = {QStringLiteral("ISO"), longField}; });
        QTest::qWait(50);

        sheet->paneButton(P::fields)->click();
        auto *fields = static_cast<FieldsPane *>(sheet->paneWidget(P::fields));
        QTRY_COMPARE(fields->rows().size(), 2);
        // The rows exist by now, but their final widths, and so the shortened text, come with a
        // later layout pass.
        QTest::qWait(50);
        // Whatever shows the name: a plain label or one that shortens.
        const auto showing = [](QWidget *in, const QString &name) -> QWidget * {
            // Returns the first visible match, or null, which the callers check. text() is
            // compared because it holds the whole name even when less of it is drawn.
            for (QWidget *w : in->findChildren<QWidget *>()) {
                if (auto *l = qobject_cast<QLabel *>(w); l && l->text() == name && l->isVisible())
                    return w;
                if (auto *e = qobject_cast<ElidedLabel *>(w); e && e->text() == name && e->isVisible())
                    return w;
            }
            return nullptr;
        };
        // Rows follow the order of the stored names: "ISO" is 0 and the long one is 1.
        SettingRow *row = fields->rows().at(1);
        QWidget *name = showing(row, longField);
        QVERIFY(name);
        QCOMPARE(name->toolTip(), longField);
        auto *shortened = qobject_cast<ElidedLabel *>(name);
        QVERIFY(shortened);
        QVERIFY2(shortened->shownText().endsWith(QStringLiteral("…")), qPrintable(shortened->shownText()));
        // Both rectangles are brought into the row's coordinates, since the label and the buttons
        // may have different parents.
        const QRect label(name->mapTo(row, QPoint(0, 0)), name->size());
        const QRect buttons(row->control()->mapTo(row, QPoint(0, 0)), row->control()->size());
        // QRect::right() is the last column inside the rectangle, so a strict "less than" means
        // that the two share no pixel.
        QVERIFY2(label.right() < buttons.left(),
                 qPrintable(QStringLiteral("name ends at %1, buttons start at %2").arg(label.right()).arg(buttons.left())));
        // A short name reads whole, as do the labels of the other panes (below).
        auto *iso = qobject_cast<ElidedLabel *>(showing(fields->rows().at(0), QStringLiteral("ISO")));
        QVERIFY(iso);
        // Guards against shortening by habit: a name with enough room must not end in "…".
        QCOMPARE(iso->shownText(), QStringLiteral("ISO"));
        // The inspector preview's name column.
        QWidget *preview = nullptr;
        for (ElidedLabel *e : fields->previewNames())
            if (e->text() == longField)
                preview = e;
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        // The name column keeps this width however long the name is, so the fields beside it stay
        // aligned.
        QCOMPARE(preview->width(), 90);
        // Beside its field, never under it.
        for (RoundedBox *field : preview->parentWidget()->findChildren<RoundedBox *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(!field->geometry().intersects(preview->geometry()),
                     qPrintable(QStringLiteral("field at %1, name at %2").arg(field->x()).arg(preview->x())));
        QCOMPARE(preview->toolTip(), longField);
        QVERIFY(static_cast<ElidedLabel *>(preview)->shownText().endsWith(QStringLiteral("…")));

        for (P pane : {P::rules, P::activities}) {
            sheet->paneButton(pane)->click();
            QTest::qWait(20);
            // A hidden row, such as the proxy settings while proxies are off, may never have been
            // laid out, so its shown text would say nothing. Visible labels must read whole.
            for (SettingRow *setting : sheet->paneWidget(pane)->findChildren<SettingRow *>())
                if (setting->isVisible())
                    QCOMPARE(setting->label()->shownText(), setting->label()->text());
        }
    }

    // A preset's line keeps "créé sur", the production's name (shortened in
    // its middle, whole in the tooltip) and the whole day.
    void presetLineKeepsTheProductionAndTheDay()
    {
        const QString origin = QStringLiteral("Les Enfants du Paradis, deuxième équipe, tournage de nuit à Marseille");
        // Renamed before the preset is saved, because the preset records the production's name at
        // that moment as its origin.
        ProjectEdit::edit(*store, [&](Project &p) { p.name = origin; });
        QVERIFY(PresetsModel(store.get()).save(QStringLiteral("Fiction")));
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
        using P = ProjectSheetModel::Pane;

        sheet->paneButton(P::presets)->click();
        auto *presets = static_cast<PresetsPane *>(sheet->paneWidget(P::presets));
        QTRY_COMPARE(presets->rows().size(), 1);
        QTest::qWait(50);
        ElidedLabel *subtitle = presets->rows().first()->subtitle();
        // Taken from the preset and formatted by the program's own function, so the test holds on
        // whatever day it runs.
        const QString day = Fmt::isoDay(store->library().presets.first().created);
        QCOMPARE(subtitle->text(), QStringLiteral("créé sur ") + origin + QStringLiteral(" · ") + day);
        QCOMPARE(subtitle->toolTip(), subtitle->text());
        const QString shown = subtitle->shownText();
        // The four conditions together place the cut: the start and the day are intact, "…" is
        // present, and "Marseille", the end of the name, survives. An ordinary cut at the end
        // would lose both the last word and the day.
        QVERIFY2(shown.startsWith(QStringLiteral("créé sur Les")) && shown.endsWith(QStringLiteral(" · ") + day)
                     && shown.contains(QStringLiteral("…")) && shown.contains(QStringLiteral("Marseille")),
                 qPrintable(shown));
        // Measured with the label's own font: the shortened text must really fit, not just contain
        // "…".
        QVERIFY(subtitle->fontMetrics().horizontalAdvance(shown) <= subtitle->width());
        // The button naming the production leaves the preset's name its room.
        PresetRow *row = presets->rows().first();
        QPushButton *apply = row->applyButton();
        // The button may take at most half of the row, whatever the length of the production's
        // name.
        QVERIFY2(apply->width() <= row->width() / 2, qPrintable(QStringLiteral("%1 of %2").arg(apply->width()).arg(row->width())));
        QVERIFY2(apply->text().startsWith(QStringLiteral("Appliquer à Les")) && apply->text().contains(QStringLiteral("…")),
                 qPrintable(apply->text()));
        // Shortening is for the eye only: the accessible name and the tooltip keep the
        // production's full name.
        QCOMPARE(apply->accessibleName(), QStringLiteral("Appliquer à ") + origin);
        QVERIFY2(apply->toolTip().startsWith(QStringLiteral("Appliquer à ") + origin), qPrintable(apply->toolTip()));

        // However narrow the column, the day stays whole.
        WorkflowPreset preset = store->library().presets.first();
        const QFontMetrics metrics(subtitle->font());
        // At width 0 nothing can fit, so the start and the day take priority over the width. The
        // production's name is the part that gives way.
        for (int width : {0, 40, 160, 260}) {
            const QString fitted = PresetsModel::subtitle(preset, metrics, width);
            QVERIFY2(fitted.startsWith(QStringLiteral("créé sur ")) && fitted.endsWith(QStringLiteral(" · ") + day),
                     qPrintable(fitted));
        }
        QCOMPARE(PresetsModel::subtitle(preset, metrics, 100000), subtitle->text());
        // The preset is a copy, so clearing its origin leaves the store alone. With no production
        // to name, the line is reduced to the day, even at a width of 10.
        preset.origin.clear();
        QCOMPARE(PresetsModel::subtitle(preset, metrics, 10), day);

        // Two presets named alike but for their end stay apart beside the
        // long production's button: the name gives way in its middle, and
        // before the button would squeeze it, the button shortens to
        // "Appliquer à …".
        QVERIFY(PresetsModel(store.get()).save(QStringLiteral("Fiction 2 copies principal avec proxys")));
        QVERIFY(PresetsModel(store.get()).save(QStringLiteral("Fiction 2 copies principal sans proxys")));
        QTRY_COMPARE(presets->rows().size(), 3);
        QTest::qWait(50);
        QStringList shownNames;
        for (PresetRow *each : presets->rows()) {
            ElidedLabel *name = each->nameLabel();
            shownNames << name->shownText();
            // The first 7 characters are "Fiction" in the three names, so the cut never reaches
            // the beginning.
            QVERIFY2(name->shownText().startsWith(name->text().left(7)), qPrintable(name->shownText()));
            QVERIFY2(each->applyButton()->text().startsWith(QStringLiteral("Appliquer à ")),
                     qPrintable(each->applyButton()->text()));
            QVERIFY(each->applyButton()->geometry().left() >= name->geometry().right());
        }
        QVERIFY2(shownNames.contains(QStringLiteral("Fiction")), qPrintable(shownNames.join(u'|')));
        // removeDuplicates() returns how many entries it removed, so 0 means that the three shown
        // names differ from one another.
        QVERIFY2(shownNames.removeDuplicates() == 0, qPrintable(shownNames.join(u'|')));
        for (const QString &shownName : shownNames)
            if (shownName != QStringLiteral("Fiction"))
                QVERIFY2(shownName.endsWith(QStringLiteral("avec proxys")) || shownName.endsWith(QStringLiteral("sans proxys")),
                         qPrintable(shownName));
    }

    void deletionOverTheSheet()
    {
        // The fresh store already holds one production. This second one becomes the current one,
        // and it is the one deleted below, so that the move to the remaining production can be
        // checked.
        store->newProject(QStringLiteral("Film"));
        const QUuid day = store->newDay(at(2025, 6, 12));
        CardOffload card = cardWith({clipWith({}), clipWith({})});
        card.destinationPaths = {QStringLiteral("/tmp/nulle-part")};
        store->addCard(card, day);
        // Kept now, because store->project() will designate another production after the deletion.
        const QUuid film = store->project().id;

        HeldFollowUp held;
        // Must come before schedule(): the follow-up job is caught and kept unfinished, which
        // keeps the card busy until complete() is called.
        held.holdIn(*center);
        center->schedule(card.id, true, std::nullopt, {}, {});
        QTRY_VERIFY(held.job);

        std::unique_ptr<ProjectSheet> sheet = openSheet();
        ProductionList *list = sheet->productionList();
        QTRY_COMPARE(list->rows().size(), 2);
        // Goes through the list's model, as the list does, and the presenter answers at once, so
        // its sheet is read without waiting.
        list->model()->requestDeletion(film);
        DeleteProductionSheet *ask = sheet->deletionPresenter()->sheet();
        QVERIFY(ask);
        QVERIFY(ask->isVisible());
        QVERIFY(!ask->deleteButton()->isEnabled());
        QVERIFY(ask->busyLabel()->isVisibleTo(ask));
        // The run ends: the sheet follows without reopening.
        held.complete();
        // No wait: the end of the run reaches the open sheet within complete() itself.
        QVERIFY(ask->deleteButton()->isEnabled());
        QVERIFY(!ask->busyLabel()->isVisibleTo(ask));
        ask->deleteButton()->click();
        QCOMPARE(store->library().projects.size(), 1);
        // The deleted production was the current one, so the store has to have moved to another.
        QVERIFY(store->project().id != film);
        QVERIFY(!nav->deleteRequest());
        QCOMPARE(toasts->toasts().last().title, QStringLiteral("Production supprimée"));
        // The figure counts cards and not clips: the one card here holds two clips.
        QVERIFY(log->entries().last().text.contains(QStringLiteral("(1 cartes)")));
        QTRY_COMPARE(list->rows().size(), 1);

        // Cancelled: nothing deleted, the request cleared.
        list->model()->requestDeletion(store->project().id);
        // The request is accepted for the last remaining production as well, and cancelling leaves
        // it in place.
        QVERIFY(sheet->deletionPresenter()->sheet());
        sheet->deletionPresenter()->sheet()->cancelButton()->click();
        QVERIFY(!nav->deleteRequest());
        QCOMPARE(store->library().projects.size(), 1);
        // A request naming no production presents nothing.
        nav->setDeleteRequest(QUuid::createUuid());
        // A random identifier matches no production in the library, so there is nothing to ask
        // about.
        QVERIFY(!sheet->deletionPresenter()->sheet());
    }

    // Every control a person can reach is named for screen readers, in
    // French, with its state where it has one.
    void accessibleNames()
    {
        ProjectEdit::edit(*store, [](Project &p) {
            DestinationConfig d;
            d.label = QStringLiteral("RAID");
            d.path = QStringLiteral("/nulle/part");
            // Two rows are wanted, but copying d also copies its identifier, so the second gets a
            // new one on the next line to remain a separate destination.
            p.destinations = {d, d};
            p.destinations[1].id = QUuid::createUuid();
            p.customFieldNames = {QStringLiteral("ISO"), QStringLiteral("WB")};
            // Options and names are filled in so that the controls which appear with them are on
            // screen and get examined.
            p.workflow.reportAfter = true;
            p.workflow.transcode = true;
        });
        PresetsModel(store.get()).save(QStringLiteral("Fiction"));
        std::unique_ptr<ProjectSheet> sheet = openSheet();
        QStringList unnamed;
        // The pane buttons, the production list and "Terminé" stay in place from pane to pane, so
        // they are remembered and examined once.
        QSet<QWidget *> seen;
        for (ProjectSheetModel::Pane pane : ProjectSheetModel::panes()) {
            sheet->paneButton(pane)->click();
            const QList<QWidget *> controls = sheet->findChildren<QWidget *>();
            for (QWidget *w : controls) {
                const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                    || qobject_cast<QComboBox *>(w);
                // Leaves out what a person cannot reach at this moment, and the inner parts of
                // line edits and combo boxes, which belong to the control around them. A control
                // skipped here is not marked as seen, so it is still examined if a later pane
                // shows it.
                if (!control || seen.contains(w) || !w->isVisibleTo(sheet.get()) || !w->isEnabled()
                    || w->focusPolicy() == Qt::NoFocus || qobject_cast<QLineEdit *>(w->parentWidget())
                    || qobject_cast<QComboBox *>(w->parentWidget()))
                    continue;
                seen.insert(w);
                QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
                QVERIFY(a);
                // Unnamed controls are collected with their class and their parent's class, so
                // that one failure lists the whole set instead of stopping at the first.
                if (a->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed.append(QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                                   + w->parentWidget()->metaObject()->className());
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        // Without this floor the test would also pass if the filter let nothing through.
        QVERIFY(seen.size() > 60);
        // The loop leaves its last pane shown, and the selected state is checked on the production
        // one.
        sheet->paneButton(ProjectSheetModel::Pane::production)->click();
        // States: a pane row (a page tab) and a production row say whether
        // they are the selected and the current one.
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(
            sheet->paneButton(ProjectSheetModel::Pane::production));
        QCOMPARE(row->role(), QAccessible::PageTab);
        QVERIFY(row->state().selected);
        // The list holds a single production here, so its first row is the current one and must be
        // reported as checked.
        QVERIFY(QAccessible::queryAccessibleInterface(sheet->productionList()->rows().first())->state().checked);
        QCOMPARE(QAccessible::queryAccessibleInterface(sheet->doneButton())->text(QAccessible::Name),
                 QStringLiteral("Terminé"));
    }

    void screenshots()
    {
        const QString dir = qEnvironmentVariable("RAVESK_SCREENSHOT_DIR");
        // Skips in ordinary runs: the pictures are meant to be looked at, and this test is not
        // needed for the other checks.
        if (dir.isEmpty())
            QSKIP("RAVESK_SCREENSHOT_DIR is not set");
        QDir().mkpath(dir);
        QTemporaryDir disks;
        // This folder really exists, so the first destination can show its free space in the
        // picture.
        QDir(disks.path()).mkdir(QStringLiteral("RAID_PLATEAU"));
        ProjectEdit::edit(*store, [&](Project &p) {
            p.name = QStringLiteral("Le Grand Bleu");
            p.production = QStringLiteral("Films du Large");
            p.location = QStringLiteral("Marseille");
            p.director = QStringLiteral("Anne Roche");
            p.dop = QStringLiteral("Marc Ibert");
            p.ditName = QStringLiteral("Léa Martin");
            p.ditEmail = QStringLiteral("lea@large.fr");
            p.ditPhone = QStringLiteral("06 12 34 56 78");
            DestinationConfig raid;
            raid.label = QStringLiteral("RAID plateau");
            raid.path = disks.filePath(QStringLiteral("RAID_PLATEAU"));
            raid.colorIndex = 0;
            DestinationConfig shuttle;
            shuttle.label = QStringLiteral("Navette");
            shuttle.path = QStringLiteral("/media/navette/RUSHES");
            shuttle.colorIndex = 1;
            shuttle.enabled = false;
            p.destinations = {raid, shuttle};
            p.customFieldNames = {QStringLiteral("Objectif"), QStringLiteral("Diaph"), QStringLiteral("ISO")};
            p.workflow.transcode = true;
        });
        const QUuid day = store->newDay(at(2025, 6, 12));
        // Clip values use the names of the custom fields above. The second clip fills two of them
        // and the first only one.
        CardOffload card = cardWith({clipWith({{"Objectif", "35mm"}}), clipWith({{"Objectif", "50mm"}, {"ISO", "800"}})});
        card.totalBytes = 128'000'000'000;
        card.destinationPaths = {QStringLiteral("/tmp/nulle-part")};
        store->addCard(card, day);
        // Saved with the copies as they stand. Raising them to 3 on the next line makes the
        // production differ from its preset, so the pictures show the modified state.
        PresetsModel(store.get()).save(QStringLiteral("Fiction · 2 copies + proxys"));
        ProjectEdit::edit(*store, [](Project &p) { p.requiredCopies = 3; });
        store->newProject(QStringLiteral("Pub Orangina"));
        // newProject() made the other production current, so the filled one is brought back before
        // the sheet opens.
        store->switchProject(store->library().projects.first().id);

        std::unique_ptr<ProjectSheet> sheet = openSheet();
        for (ProjectSheetModel::Pane pane : ProjectSheetModel::panes()) {
            sheet->paneButton(pane)->click();
            // Gives free space and layout time to arrive, as nothing is checked here that could be
            // waited for instead.
            QTest::qWait(300);
            const QString file = dir + QStringLiteral("/settings-") + ProjectSheetModel::rawValue(pane)
                + QStringLiteral(".png");
            QVERIFY(sheet->grab().save(file));
        }
        // Set directly on the navigation: with the settings sheet open, it is that sheet's
        // presenter that answers.
        nav->setDeleteRequest(store->project().id);
        QTest::qWait(200);
        QVERIFY(sheet->deletionPresenter()->sheet());
        QVERIFY(sheet->deletionPresenter()->sheet()->grab().save(dir + QStringLiteral("/settings-delete.png")));
        // Busy: a follow-up job of its card is still under way.
        HeldFollowUp held;
        // The deletion sheet is already open when the job starts, so it has to turn busy while
        // shown.
        held.holdIn(*center);
        center->schedule(card.id, true, std::nullopt, {}, {});
        QTRY_VERIFY(held.job);
        QTRY_VERIFY(sheet->deletionPresenter()->sheet()->busyLabel()->isVisible());
        QTest::qWait(100);
        QVERIFY(sheet->deletionPresenter()->sheet()->grab().save(dir + QStringLiteral("/settings-delete-busy.png")));
        held.complete();
        // An empty production's destinations.
        sheet->deletionPresenter()->sheet()->reject();
        sheet->productionList()->model()->open(store->library().projects.last().id);
        // ProjectEdit works on the current production, so open() must have made the last one
        // current first. Otherwise the filled production would lose its destinations.
        ProjectEdit::edit(*store, [](Project &p) { p.destinations.clear(); });
        sheet->paneButton(ProjectSheetModel::Pane::destinations)->click();
        QTest::qWait(300);
        QVERIFY(sheet->grab().save(dir + QStringLiteral("/settings-destinations-empty.png")));
    }
};

// The class carries Q_OBJECT inside a .cpp file, so the generated .moc has to be included after
// the class is complete.
RAVESK_TEST_GUI_MAIN(TestSettingsSheet)
#include "tst_settings_sheet.moc"
