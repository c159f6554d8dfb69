// The rules of the production settings, through the real store in a private
// home: form kit, sheet counters, preset banner, destinations, custom fields,
// presets, production form and list.

#include "SettingsFixture.h"
#include "TestMain.h"

#include "engine/Renamer.h"
#include "model/Fmt.h"
#include "model/Navigation.h"
#include "model/PickerFake.h"
#include "model/TemplateResolver.h"
#include "platform/FakeDisks.h"
#include "screens/settings/DestinationsModel.h"
#include "screens/settings/FieldsModel.h"
#include "screens/settings/FormKitRules.h"
#include "screens/settings/PaneRules.h"
#include "screens/settings/PresetSync.h"
#include "screens/settings/PresetsModel.h"
#include "screens/settings/ProductionFormModel.h"
#include "screens/settings/ProductionListModel.h"
#include "screens/settings/ProjectEdit.h"
#include "screens/settings/ProjectSheetModel.h"
#include "workflow/PresetRules.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace ravesk;
using namespace ravesk::test;

using ProjectChange = std::function<void(Project &)>;
// QTest data columns travel through QVariant, so the function type must be registered as a
// metatype before banner_data and banner can use it.
Q_DECLARE_METATYPE(ProjectChange)

namespace {

// A production set from a preset named "Fiction" with two custom fields.
QUuid followFiction(LibraryStore &store)
{
    // The fields are set before the save because a preset takes its content from the current
    // production at that moment.
    ProjectEdit::edit(store, [](Project &p) { p.customFieldNames = {QStringLiteral("ISO"), QStringLiteral("WB")}; });
    PresetsModel presets(&store);
    // save() returns an empty optional for a blank name, as presetSave checks; "Fiction" is not
    // blank, so it can be dereferenced. Saving also makes the production follow the new preset.
    return *presets.save(QStringLiteral("Fiction"));
}

} // namespace

class TestSettingsModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Several tests install a PickerFake that lives on their own stack. QTest runs cleanup even
    // after a failed check has left the test early, so the next test never meets a pointer to a
    // dead picker.
    void cleanup() { Pick::setPicker(nullptr); }

    // ---- Form kit ---------------------------------------------------------------

    void tokenInsertion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");
        // An underscore is put between text and token unless the text is empty or already ends in
        // a slash or an underscore. "{camera}" plus "{bobine}" gives "{camera}_{bobine}", while
        // "{projet}/" takes "{date}" directly.
        QTest::newRow("empty") << "" << "{bobine}" << "{bobine}";
        QTest::newRow("after slash") << "{projet}/" << "{date}" << "{projet}/{date}";
        QTest::newRow("after underscore") << "{date}_" << "{jour}" << "{date}_{jour}";
        QTest::newRow("after a token") << "{camera}" << "{bobine}" << "{camera}_{bobine}";
        QTest::newRow("after projet") << "{projet}" << "{date}" << "{projet}_{date}";
        // A token already in the text is not refused; it is simply added again.
        QTest::newRow("twice") << "{index}" << "{index}" << "{index}_{index}";
        QTest::newRow("after text") << "RUSHES" << "{date}" << "RUSHES_{date}";
    }
    void tokenInsertion()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        QFETCH(QString, expected);
        QCOMPARE(FormKit::insertToken(text, token), expected);
    }

    void tokenTexts()
    {
        QCOMPARE(FormKit::tokenLabel(QStringLiteral("{bobine}")), QStringLiteral("bobine"));
        QCOMPARE(FormKit::tokenLabel(QStringLiteral("Objectif")), QStringLiteral("Objectif"));
        // Braces are stripped from both ends however many there are, while one inside the text
        // stays: "{{a}b}}" loses two on the left and two on the right.
        QCOMPARE(FormKit::tokenLabel(QStringLiteral("{{a}b}}")), QStringLiteral("a}b"));
        QCOMPARE(FormKit::tokenHelp(QStringLiteral("{bobine}")), QStringLiteral("Ajouter {bobine}"));
        QCOMPARE(FormKit::stepperText(5, QStringLiteral("s")), QStringLiteral("5 s"));
        // Without a unit there must be no trailing space after the number.
        QCOMPARE(FormKit::stepperText(2, QString()), QStringLiteral("2"));
        // The renaming and folder templates accept different tokens, and the order is part of the
        // check.
        QCOMPARE(Renamer::tokens(), QStringList({"{original}", "{bobine}", "{camera}", "{index}", "{date}"}));
        QCOMPARE(TemplateResolver::tokens(),
                 QStringList({"{projet}", "{production}", "{date}", "{jour}", "{camera}", "{bobine}", "{source}"}));
    }

    void stepper_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected"); // -1: the step is not offered
        QTest::newRow("up inside") << 2 << 1 << 3;
        QTest::newRow("down inside") << 2 << -1 << 1;
        QTest::newRow("up at top") << 6 << 1 << -1;
        QTest::newRow("down at bottom") << 1 << -1 << -1;
        // A stored value may lie outside 1 to 6. Stepping further away is not offered, while
        // stepping back lands on the nearest bound: 9 - 1 = 8 becomes 6, and -3 + 1 = -2 becomes
        // 1.
        QTest::newRow("stored above: up") << 9 << 1 << -1;
        QTest::newRow("stored above: down comes in") << 9 << -1 << 6;
        QTest::newRow("stored below: up comes in") << -3 << 1 << 1;
        QTest::newRow("stored below: down") << -3 << -1 << -1;
    }
    void stepper()
    {
        QFETCH(int, value);
        QFETCH(int, delta);
        QFETCH(int, expected);
        const std::optional<int> got = FormKit::stepped(value, delta, 1, 6);
        // -1 can stand for "no step" because every offered result lies between 1 and 6.
        QCOMPARE(got.value_or(-1), expected);
    }

    // Items fill a row from the left and wrap when the next one would pass the width. The measured
    // width counts the spacing after each item and is capped by the proposal: with 400 available,
    // three items give 3 × 106 = 318, and a fourth would end at 418, so it wraps.
    void flowLayout()
    {
        const QSize item(100, 20);
        // Three 100-wide items, spacing 6, proposed 212: two on the first row.
        QCOMPARE(FormKit::measureFlow({item, item, item}, 212, 6), QSize(212, 46));
        // Two items end at 100 + 6 + 100 = 206, within 212; a third would end at 312, so it starts
        // a row at y = 20 + 6 = 26. The total height is therefore 26 + 20 = 46.
        const QList<QPoint> placed = FormKit::placeFlow({item, item, item}, QRect(0, 0, 212, 100), 6);
        QCOMPARE(placed, QList<QPoint>({QPoint(0, 0), QPoint(106, 0), QPoint(0, 26)}));
        // An item ending exactly on the edge stays on its row.
        QCOMPARE(FormKit::placeFlow({item, item}, QRect(10, 5, 206, 50), 6).last(), QPoint(116, 5));
        // A first item wider than the width stays on the first row.
        QCOMPARE(FormKit::measureFlow({QSize(500, 20)}, 212, 6), QSize(212, 20));
        // Wrapping before the first item would only leave an empty row above it, so it stays at
        // the origin even though it overflows.
        QCOMPARE(FormKit::placeFlow({QSize(500, 20)}, QRect(0, 0, 212, 50), 6).first(), QPoint(0, 0));
        // Without a proposal, 400 wide.
        QCOMPARE(FormKit::measureFlow({item, item, item, item}, std::nullopt, 6), QSize(318, 46));
        // With no items the size is zero; the proposed width of 100 is not reported.
        QCOMPARE(FormKit::measureFlow({}, 100, 6), QSize(0, 0));
    }

    // ---- Sheet ----------------------------------------------------------------

    void sheetCounters()
    {
        auto store = freshStore();
        Navigation nav;
        ProjectSheetModel sheet(store.get(), &nav);
        using P = ProjectSheetModel::Pane;
        QCOMPARE(sheet.pane(), P::production);
        QCOMPARE(ProjectSheetModel::panes().size(), 6);
        QCOMPARE(ProjectSheetModel::paneFromRaw(u"fields"), std::optional<P>(P::fields));
        // Raw pane names are matched exactly, case included; an unknown one gives an empty
        // optional and no fallback pane.
        QVERIFY(!ProjectSheetModel::paneFromRaw(u"Fields"));
        // These panes have no counter at all, which differs from a counter showing 0.
        for (P pane : {P::production, P::rules, P::activities})
            QVERIFY(!sheet.counter(pane));

        DestinationConfig off;
        off.enabled = false;
        // Both destinations exist but are switched off. The counter looks at enabled ones only, so
        // it shows 0 in the alert tone until one is turned on.
        ProjectEdit::edit(*store, [&](Project &p) { p.destinations = {off, off}; });
        QCOMPARE(sheet.counter(P::destinations)->value, 0);
        QCOMPARE(sheet.counter(P::destinations)->tone, ProjectSheetModel::Tone::alert);
        DestinationsModel(store.get()).setEnabled(1, true);
        QCOMPARE(sheet.counter(P::destinations)->value, 1);
        QCOMPARE(sheet.counter(P::destinations)->tone, ProjectSheetModel::Tone::normal);

        FieldsModel(store.get()).add(QStringLiteral("ISO"));
        QCOMPARE(sheet.counter(P::fields)->value, 1);
        // The presets counter counts the library's, whichever production is current.
        PresetsModel(store.get()).save(QStringLiteral("Fiction"));
        store->newProject(QStringLiteral("Autre"));
        QCOMPARE(sheet.counter(P::presets)->value, 1);
        // The new production is current and has no custom fields, so this counter falls back to 0
        // while the presets counter keeps its 1.
        QCOMPARE(sheet.counter(P::fields)->value, 0);
        QCOMPARE(sheet.projectName(), QStringLiteral("Autre"));
    }

    void sheetDeletionTarget()
    {
        auto store = freshStore();
        Navigation nav;
        ProjectSheetModel sheet(store.get(), &nav);
        QVERIFY(!sheet.deletionTarget());
        nav.setDeleteRequest(QUuid::createUuid()); // names no production
        QVERIFY(!sheet.deletionTarget());
        nav.setDeleteRequest(store->project().id);
        // The sheet resolves the requested id against the library: an id that matches no
        // production gives no target, as the random one above did.
        QCOMPARE(sheet.deletionTarget()->id, store->project().id);
        sheet.clearDeletionRequest();
        // The request is held by the navigation, so clearing it through the sheet must empty it
        // there too.
        QVERIFY(!nav.deleteRequest());

        nav.setProjectShown(true);
        // Opening the offload also closes the production sheet, so both flags are checked.
        sheet.openOffload();
        QVERIFY(!nav.projectShown());
        QVERIFY(nav.offloadShown());
    }

    // ---- Preset sync banner --------------------------------------------------------

    void banner_data()
    {
        // Each row is one change made to a production that still matches its preset. The banner
        // must show only for settings the preset holds.
        QTest::addColumn<ProjectChange>("change");
        QTest::addColumn<bool>("shows");
        QTest::newRow("unchanged") << ProjectChange([](Project &) {}) << false;
        // For fields, only a missing preset name counts as a difference; extra names and another
        // order do not, hence the three field rows here.
        QTest::newRow("extra custom field") << ProjectChange([](Project &p) { p.customFieldNames.append("Focale"); }) << false;
        QTest::newRow("fields reordered") << ProjectChange([](Project &p) { p.customFieldNames = {"WB", "ISO"}; }) << false;
        QTest::newRow("preset field removed") << ProjectChange([](Project &p) { p.customFieldNames.removeAll("WB"); }) << true;
        // The countdown, the destinations and the looks belong to the production and are not
        // compared with the preset, so these three changes stay silent.
        QTest::newRow("countdown") << ProjectChange([](Project &p) { p.autoStartDelay = 30; }) << false;
        QTest::newRow("destination") << ProjectChange([](Project &p) { p.destinations.append(DestinationConfig()); }) << false;
        QTest::newRow("look") << ProjectChange([](Project &p) { p.looks.append(Look()); }) << false;
        QTest::newRow("algorithm") << ProjectChange([](Project &p) { p.algorithm = HashAlgorithm::md5; }) << true;
        QTest::newRow("copies") << ProjectChange([](Project &p) { p.requiredCopies = 3; }) << true;
        QTest::newRow("auto start") << ProjectChange([](Project &p) { p.autoStart = !p.autoStart; }) << true;
        QTest::newRow("naming") << ProjectChange([](Project &p) { p.namingTemplate += "/x"; }) << true;
        // Workflow options are compared too, down to the nested report options in the next row.
        QTest::newRow("workflow option") << ProjectChange([](Project &p) { p.workflow.ejectAfter = !p.workflow.ejectAfter; }) << true;
        QTest::newRow("report option") << ProjectChange([](Project &p) { p.workflow.report.landscape = !p.workflow.report.landscape; }) << true;
    }
    void banner()
    {
        QFETCH(ProjectChange, change);
        QFETCH(bool, shows);
        auto store = freshStore();
        const QUuid fiction = followFiction(*store);
        // Without this check a banner already showing before the change would make the "true" rows
        // pass for the wrong reason.
        QVERIFY(!PresetSync::bannerPreset(store->library(), store->project()));
        ProjectEdit::edit(*store, change);
        const std::optional<WorkflowPreset> preset = PresetSync::bannerPreset(store->library(), store->project());
        QCOMPARE(bool(preset), shows);
        if (preset) {
            // The banner must name the preset the production follows, so the id is compared and
            // not just the presence of a preset.
            QCOMPARE(preset->id, fiction);
            QCOMPARE(PresetSync::bannerText(preset->name),
                     QStringLiteral("Réglages modifiés par rapport au préréglage « Fiction »."));
            QCOMPARE(PresetSync::saveTitle(preset->name), QStringLiteral("Enregistrer dans « Fiction »"));
        }
    }

    void bannerOfDeletedPreset()
    {
        auto store = freshStore();
        const QUuid fiction = followFiction(*store);
        ProjectEdit::edit(*store, [](Project &p) { p.requiredCopies = 4; });
        // The banner shows while the preset exists, so its absence further down can only come from
        // the deletion.
        QVERIFY(PresetSync::bannerPreset(store->library(), store->project()));
        store->deletePreset(fiction);
        // Deleting a preset does not clear the id in the productions that follow it. The banner
        // has to look the id up in the library and stay hidden when nothing is found.
        QCOMPARE(store->project().presetID, std::optional<QUuid>(fiction));
        QVERIFY(!PresetSync::bannerPreset(store->library(), store->project()));
    }

    void bannerRevertKeepsExtraFields()
    {
        auto store = freshStore();
        const QUuid fiction = followFiction(*store);
        // The edit mixes a setting the preset holds (the copies), two it does not (countdown and
        // destinations) and a field list that lacks both preset names.
        ProjectEdit::edit(*store, [](Project &p) {
            p.requiredCopies = 4;
            p.autoStartDelay = 17;
            p.customFieldNames = {QStringLiteral("Objectif")};
            p.destinations = {DestinationConfig()};
        });
        QVERIFY(PresetSync::bannerPreset(store->library(), store->project()));
        PresetSync::applyPreset(*store, fiction);
        const Project p = store->project();
        // 2 is what the production had when followFiction saved the preset, so the edited 4 is
        // overwritten. The countdown and the destination below keep their edited values.
        QCOMPARE(p.requiredCopies, 2);
        QCOMPARE(p.autoStartDelay, 17);
        QCOMPARE(p.destinations.size(), 1);
        // Applying never drops a field name: the production's own come first, then the missing
        // preset names in the preset's order.
        QCOMPARE(p.customFieldNames, QList<QString>({"Objectif", "ISO", "WB"}));
        QVERIFY(!PresetSync::bannerPreset(store->library(), p));
    }

    void bannerSaveIntoPreset()
    {
        auto store = freshStore();
        const QUuid fiction = followFiction(*store);
        // A copy, so it keeps the old values to compare with once the store's preset is
        // overwritten.
        const WorkflowPreset before = store->library().presets.first();
        ProjectEdit::edit(*store, [](Project &p) {
            // The production is renamed too, because the preset's origin has to follow the current
            // name on saving.
            p.name = QStringLiteral("Tournage B");
            p.algorithm = HashAlgorithm::sha1;
        });
        QVERIFY(PresetSync::bannerPreset(store->library(), store->project()));
        PresetSync::saveIntoPreset(*store, fiction);
        const WorkflowPreset after = store->library().presets.first();
        // Saving into a preset updates it in place: id, name and creation date survive, so
        // productions that follow it keep their link. PresetsModel::save differs: under an
        // existing name it gives a new id.
        QCOMPARE(after.id, before.id);
        QCOMPARE(after.name, before.name);
        QCOMPARE(after.created, before.created);
        QCOMPARE(after.origin, QStringLiteral("Tournage B"));
        QCOMPARE(after.algorithm, HashAlgorithm::sha1);
        QVERIFY(!PresetSync::bannerPreset(store->library(), store->project()));
    }

    // ---- Destinations ------------------------------------------------------------------

    void destinationColours()
    {
        auto store = freshStore();
        QTemporaryDir disks;
        PickerFake picker;
        Pick::setPicker(&picker);
        DestinationsModel model(store.get());
        // The fake hands out these answers one by one, and each add() uses one. Once the list is
        // used up, it behaves like a cancelled picker.
        for (const char *name : {"RAID", "NAVETTE", "BACKUP"})
            picker.folderAnswers.append(disks.filePath(QLatin1String(name)));
        for (int i = 0; i < 3; ++i)
            model.add();
        QCOMPARE(picker.requests.first().message, QStringLiteral("Dossier de destination"));
        QList<DestinationConfig> d = store->project().destinations;
        QCOMPARE(d.size(), 3);
        // The label starts as the last part of the chosen path and can be edited later.
        QCOMPARE(d.at(1).label, QStringLiteral("NAVETTE"));
        QCOMPARE(d.at(1).path, disks.filePath(QStringLiteral("NAVETTE")));
        QVERIFY(d.at(1).enabled);
        QCOMPARE(d.at(2).colorIndex, 2);

        // The new colour is the list's length, not the first free colour.
        model.remove(1);
        picker.folderAnswers.append(disks.filePath(QStringLiteral("QUATRE")));
        model.add();
        d = store->project().destinations;
        // After the removal two entries remain, with colours 0 and 2. The list's length is 2, so
        // the new one gets 2 as well and shares it with its neighbour; taking the first free
        // colour would have given 1.
        QCOMPARE(d.last().colorIndex, 2);
        QCOMPARE(d.at(1).colorIndex, 2);

        // A cancelled picker changes nothing.
        const Library before = store->library();
        // No answers are left in the fake, so both calls below meet a cancelled picker.
        model.add();
        model.changeFolder(0);
        QCOMPARE(store->library().projects.first().destinations, before.projects.first().destinations);

        // Seven in a row: 0 to 6.
        model.remove(0);
        // Three entries remain at this point, and each removal moves the next one up to row 0.
        model.remove(0);
        model.remove(0);
        for (int i = 0; i < 7; ++i) {
            picker.folderAnswers.append(disks.filePath(QString::number(i)));
            model.add();
        }
        d = store->project().destinations;
        // The seventh entry gets 6, past the six colours of the menu: the stored index is not
        // wrapped.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(d.at(i).colorIndex, i);
        // The menu lists six colours, indices 0 to 5, so for a stored index of 6 no title carries
        // the mark.
        QVERIFY(!DestinationsModel::colorMenuTitles(6).join(QString()).contains(QStringLiteral("●")));
        // Titles count from 1 while the stored index counts from 0, so index 1 marks "Couleur 2".
        QCOMPARE(DestinationsModel::colorMenuTitles(1),
                 QStringList({"Couleur 1", "● Couleur 2", "Couleur 3", "Couleur 4", "Couleur 5", "Couleur 6"}));
    }

    void destinationEdits()
    {
        auto store = freshStore();
        QTemporaryDir disks;
        PickerFake picker;
        Pick::setPicker(&picker);
        DestinationsModel model(store.get());
        // The first two answers serve the two add() calls, the third the later changeFolder().
        picker.folderAnswers = {disks.filePath("RAID"), disks.filePath("NAVETTE"), disks.filePath("AILLEURS")};
        model.add();
        model.add();
        // The label, colour and state are moved away from what add() gave, so that a reset during
        // changeFolder() would show.
        model.setLabel(0, QStringLiteral("Plateau"));
        model.setColorIndex(0, 4);
        model.setEnabled(0, false);
        // "Changer…" keeps the name, colour and state.
        model.changeFolder(0);
        DestinationConfig first = store->project().destinations.first();
        QCOMPARE(first.path, disks.filePath("AILLEURS"));
        QCOMPARE(first.label, QStringLiteral("Plateau"));
        QCOMPARE(first.colorIndex, 4);
        QVERIFY(!first.enabled);

        model.move(0, 1);
        QCOMPARE(store->project().destinations.at(1).label, QStringLiteral("Plateau"));
        // Edits of a row that no longer lies in the list write nothing.
        const QList<DestinationConfig> before = store->project().destinations;
        // The list has two rows: neither move has anywhere to go, and rows 5, -1 and 2 do not
        // exist.
        model.move(1, 1);
        model.move(0, -1);
        model.setLabel(5, QStringLiteral("x"));
        model.setEnabled(-1, true);
        model.remove(2);
        QCOMPARE(store->project().destinations, before);
        // An empty name is kept.
        model.setLabel(0, QString());
        // An emptied label does not fall back to the folder's name.
        QCOMPARE(store->project().destinations.first().label, QString());
    }

    // The picker's answer keeps the disk the folder lies on; a new folder
    // forgets the disk of the old one's copies.
    void destinationDiskAtPicking()
    {
        auto store = freshStore();
        PickerFake picker;
        Pick::setPicker(&picker);
        // The model and the test share this fake, so the test can ask it at the end which thread
        // the questions came from.
        auto disks = std::make_shared<FakeDisks>();
        disks->addDrive(QStringLiteral("/srv/NAV"), QStringLiteral("nav"));
        disks->addDrive(QStringLiteral("/data/raid"), QStringLiteral("raid"));
        // A second fake with the same drives supplies the expected identities. Asking the first
        // one from here would be a main-thread question, which the last check forbids.
        FakeDisks same;
        same.addDrive(QStringLiteral("/srv/NAV"), QStringLiteral("nav"));
        same.addDrive(QStringLiteral("/data/raid"), QStringLiteral("raid"));
        DiskIdentity nav = same.identify(QStringLiteral("/srv/NAV"));
        DiskIdentity raid = same.identify(QStringLiteral("/data/raid"));
        // The identity kept in the production carries no reading, so it is cleared from the
        // expected values before they are compared.
        nav.reading.clear();
        raid.reading.clear();
        DestinationsModel model(store.get());
        model.setDisks(disks);
        // The first answer is a folder below the drive at /srv/NAV, so the drive has to be found
        // from a path inside it; the second is a drive's own root.
        picker.folderAnswers = {QStringLiteral("/srv/NAV/Prod"), QStringLiteral("/data/raid")};
        model.add();
        // Read off the main thread, kept once read.
        QTRY_COMPARE(store->project().destinations.first().chosenOn, nav);
        Project p = store->project();
        p.destinations[0].lastCopyOn = nav; // as a verified copy records it
        store->setProject(p);
        model.changeFolder(0);
        // The old disk must be forgotten by the time changeFolder() returns, hence no waiting
        // here; the new folder's identity arrives later and is waited for.
        QVERIFY(!store->project().destinations.first().lastCopyOn);
        QTRY_COMPARE(store->project().destinations.first().chosenOn, raid);
        QVERIFY(!disks->askedOnMainThread());
    }

    void destinationProbe()
    {
        auto store = freshStore();
        QTemporaryDir disks;
        // Only RAID is created. "ABSENT/sous" is missing along with its parent, although the
        // temporary folder above both exists.
        QDir(disks.path()).mkdir(QStringLiteral("RAID"));
        DestinationConfig here;
        here.path = disks.filePath(QStringLiteral("RAID"));
        DestinationConfig gone;
        gone.path = disks.filePath(QStringLiteral("ABSENT/sous"));
        DestinationsModel model(store.get());
        QSignalSpy probed(&model, &DestinationsModel::probed);
        ProjectEdit::edit(*store, [&](Project &p) { p.destinations = {here, gone}; });
        // Readings arrive later, and probe() gives nothing until then, so both are waited for
        // before they are dereferenced.
        QTRY_VERIFY(model.probe(gone.path) && model.probe(here.path));
        QVERIFY(model.probe(here.path)->exists);
        // The -1 makes a missing free size fail the comparison in the same way as an empty disk
        // would.
        QVERIFY(model.probe(here.path)->free.value_or(-1) > 0);
        // A missing folder: "introuvable", and no room read off a parent.
        QVERIFY(!model.probe(gone.path)->exists);
        QVERIFY(!model.probe(gone.path)->free);
        // Once the folder exists again, the next reading shows it.
        QVERIFY(QDir().mkpath(gone.path));
        // refresh() asks for a new reading. The earlier answer stays available until the new one
        // lands, hence the waiting check on exists.
        model.refresh();
        QTRY_VERIFY(model.probe(gone.path)->exists);
        QVERIFY(DestinationsModel::freeText(2'000'000'000).endsWith(QStringLiteral(" libres")));
    }

    // ---- Rules and activities ---------------------------------------------------------------

    void examples()
    {
        auto store = freshStore();
        // An empty template means no renaming, and the example says so. One made only of spaces is
        // not empty: it goes through the renamer, which falls back to the original name without
        // the note.
        QCOMPARE(RulesPaneRules::renameExample(QString(), at(2025, 6, 12)), QStringLiteral("A001C003.mov (inchangé)"));
        QCOMPARE(RulesPaneRules::renameExample(QStringLiteral("   "), at(2025, 6, 12)), QStringLiteral("A001C003.mov"));
        // The sample clip A001C003 gives {bobine} = A001, {camera} = A and {index} = 003, so the
        // pieces join as A001 + _ + A + 003 + _ + 20250612.
        QCOMPARE(RulesPaneRules::renameExample(QStringLiteral("{bobine}_{camera}{index}_{date}"), at(2025, 6, 12)),
                 QStringLiteral("A001_A003_20250612.mov"));

        Project p = store->project();
        // Without a day the example assumes day 1, dated today, so the expected text is built from
        // the current date.
        QCOMPARE(RulesPaneRules::folderExample(p, std::nullopt),
                 QStringLiteral("Nouveau projet/") + Fmt::isoDay(QDateTime::currentDateTime()) + QStringLiteral("_J01/A/A001"));
        ShootDay day;
        day.number = 1;
        day.date = at(2025, 6, 12);
        QCOMPARE(RulesPaneRules::folderExample(p, day), QStringLiteral("Nouveau projet/2025-06-12_J01/A/A001"));
        p.namingTemplate.clear();
        // An empty naming template gives an empty example, not the production's name alone.
        QCOMPARE(RulesPaneRules::folderExample(p, day), QString());
    }

    void lookChoices()
    {
        Project p;
        // "Aucun" is always the first choice, so the first look sits at index 1, not 0.
        QCOMPARE(ActivitiesPaneRules::lookChoices(p).size(), 1);
        QCOMPARE(ActivitiesPaneRules::lookChoices(p).first().title, QStringLiteral("Aucun"));
        QCOMPARE(ActivitiesPaneRules::lookChoiceIndex(p), 0);
        Look look;
        look.name = QStringLiteral("Jour");
        p.looks = {look};
        p.workflow.transcodeLookID = look.id;
        QCOMPARE(ActivitiesPaneRules::lookChoiceIndex(p), 1);
        p.workflow.transcodeLookID = QUuid::createUuid(); // a deleted look
        // An id that matches no look gives -1, meaning nothing selected. Showing "Aucun" instead
        // would hide that the production still stores a look id.
        QCOMPARE(ActivitiesPaneRules::lookChoiceIndex(p), -1);
    }

    // ---- Custom fields --------------------------------------------------------------------

    void fieldAdd()
    {
        auto store = freshStore();
        FieldsModel fields(store.get());
        QCOMPARE(fields.suggestionsLeft().size(), 10);
        // Blanks are trimmed at both ends before the name is stored, tabs and the no-break space
        // included, so the same name typed plainly is then a duplicate.
        QVERIFY(fields.add(QStringLiteral(" \tFocale\u00a0 ")));
        QVERIFY(!fields.add(QStringLiteral("Focale")));
        QVERIFY(!fields.add(QStringLiteral("   ")));
        QVERIFY(fields.add(QStringLiteral("focale"))); // exact comparison
        QVERIFY(fields.add(QStringLiteral("ISO")));
        QCOMPARE(fields.names(), QStringList({"Focale", "focale", "ISO"}));
        QVERIFY(!fields.suggestionsLeft().contains(QStringLiteral("ISO")));
        // Three names were added but only two suggestions went: 10 - 2 = 8, since one of the three
        // is not on the suggestion list.
        QCOMPARE(fields.suggestionsLeft().size(), 8);
        QCOMPARE(FieldsModel::listTitle(3), QStringLiteral("Champs de la production · 3"));
        // With no fields the preview shows two sample names; with more than four it stops at the
        // fourth.
        QCOMPARE(FieldsModel::previewNames({}), QStringList({"Objectif", "Diaph"}));
        QCOMPARE(FieldsModel::previewNames({"a", "b", "c", "d", "e"}), QStringList({"a", "b", "c", "d"}));
        fields.move(0, 1);
        QCOMPARE(fields.names(), QStringList({"focale", "Focale", "ISO"}));
        // The second argument is a step, not a target row: row 2 is the last, so one step down
        // leaves the list and nothing changes.
        fields.move(2, 1);
        QCOMPARE(fields.names(), QStringList({"focale", "Focale", "ISO"}));
    }

    void fieldRename_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QStringList>("names");
        // Every row starts from ISO, Diaph, Focale. The new name takes the old one's place in the
        // list instead of going to the end.
        QTest::newRow("moves in place") << "Diaph" << "  Ouverture " << true << QStringList{"ISO", "Ouverture", "Focale"};
        // Renaming onto a listed field is refused, as it would merge the values of two fields.
        QTest::newRow("onto an existing name") << "Diaph" << "Focale" << false << QStringList{"ISO", "Diaph", "Focale"};
        // The typed name is trimmed before it is compared, so "Diaph " is the same name and counts
        // as no rename.
        QTest::newRow("same name") << "Diaph" << "Diaph " << false << QStringList{"ISO", "Diaph", "Focale"};
        QTest::newRow("blank") << "Diaph" << " \t" << false << QStringList{"ISO", "Diaph", "Focale"};
        QTest::newRow("case counts") << "Diaph" << "diaph" << true << QStringList{"ISO", "diaph", "Focale"};
    }
    void fieldRename()
    {
        QFETCH(QString, from);
        QFETCH(QString, typed);
        QFETCH(bool, renamed);
        QFETCH(QStringList, names);
        auto store = freshStore();
        store->newDay(at(2025, 6, 12));
        const QUuid dayID = *store->project().currentDayID;
        // The three clips cover the three cases: a value, an empty value, and no entry for the
        // field at all.
        store->addCard(cardWith({clipWith({{"Diaph", "2.8"}}), clipWith({{"Diaph", ""}}), clipWith({{"ISO", "800"}})}), dayID);
        ProjectEdit::edit(*store, [](Project &p) { p.customFieldNames = {"ISO", "Diaph", "Focale"}; });
        FieldsModel fields(store.get());
        QCOMPARE(fields.filled(QStringLiteral("Diaph")), 1); // the empty value does not count
        QCOMPARE(fields.rename(from, typed), renamed);
        QCOMPARE(fields.names(), names);
        // Read from the store after the rename, because the check is about what was written to the
        // clips and not only about the field list.
        const QList<Clip> clips = store->project().days.first().cards.first().clips;
        if (renamed) {
            // The clips must carry the trimmed name, so the expected key goes through the same
            // trimming as the typed text.
            const QString to = Fmt::trimBlanks(typed);
            QCOMPARE(clips.at(0).customFields, (QMap<QString, QString>{{to, "2.8"}}));
            // An empty value moves too.
            QCOMPARE(clips.at(1).customFields, (QMap<QString, QString>{{to, ""}}));
            // A clip that had no Diaph entry does not gain an empty one under the new name.
            QCOMPARE(clips.at(2).customFields, (QMap<QString, QString>{{"ISO", "800"}}));
            QCOMPARE(fields.filled(to), 1);
        } else {
            QCOMPARE(clips.at(0).customFields, (QMap<QString, QString>{{"Diaph", "2.8"}}));
        }
    }

    void fieldRenameOverwritesStaleValue()
    {
        auto store = freshStore();
        store->newDay(at(2025, 6, 12));
        // The first clip has values under both names, the second under Focale only; the rename
        // below treats them differently.
        store->addCard(cardWith({clipWith({{"Focale", "35"}, {"Diaph", "4"}}), clipWith({{"Focale", "50"}})}),
                       *store->project().currentDayID);
        ProjectEdit::edit(*store, [](Project &p) { p.customFieldNames = {"Focale", "Diaph"}; });
        FieldsModel fields(store.get());
        QCOMPARE(fields.filled(QStringLiteral("Focale")), 2);
        fields.remove(0); // the values stay in the clips
        QCOMPARE(fields.names(), QStringList({"Diaph"}));
        // The rename is accepted because Focale is no longer a listed field, even though values
        // under that name are still in the clips.
        QVERIFY(fields.rename(QStringLiteral("Diaph"), QStringLiteral("Focale")));
        const QList<Clip> clips = store->project().days.first().cards.first().clips;
        // Diaph's 4 replaces the leftover 35. The second clip had no Diaph value to move, so its
        // old 50 stays.
        QCOMPARE(clips.at(0).customFields, (QMap<QString, QString>{{"Focale", "4"}}));
        QCOMPARE(clips.at(1).customFields, (QMap<QString, QString>{{"Focale", "50"}}));
        // French uses the singular for zero as well as one; the plural starts at 2.
        QCOMPARE(FieldsModel::detailText(0), QStringLiteral("renseigné sur 0 clip"));
        QCOMPARE(FieldsModel::detailText(1), QStringLiteral("renseigné sur 1 clip"));
        QCOMPARE(FieldsModel::detailText(2), QStringLiteral("renseigné sur 2 clips"));
        // Removing then adding again counts the kept values again.
        fields.remove(0);
        fields.add(QStringLiteral("Focale"));
        // The 4 and the 50 left in the clips count again as soon as the name is back in the list.
        QCOMPARE(fields.filled(QStringLiteral("Focale")), 2);
    }

    // ---- Presets ----------------------------------------------------------------------------

    void presetSave()
    {
        auto store = freshStore();
        PresetsModel presets(store.get());
        // A name made only of blanks saves nothing and returns an empty optional; canSave applies
        // the same rule.
        QVERIFY(!presets.save(QStringLiteral(" \t ")));
        QVERIFY(store->library().presets.isEmpty());
        QVERIFY(!PresetsModel::canSave(QStringLiteral("  ")));

        const QUuid fiction = *presets.save(QStringLiteral("  Fiction\t"));
        const QUuid pub = *presets.save(QStringLiteral("Pub"));
        QCOMPARE(store->library().presets.first().name, QStringLiteral("Fiction"));
        // The production follows the preset saved last, so Pub has taken over from Fiction.
        QCOMPARE(store->project().presetID, std::optional<QUuid>(pub));

        // Saving Fiction again: one Fiction, at the end, with a new id, followed.
        ProjectEdit::edit(*store, [](Project &p) { p.requiredCopies = 3; });
        // The trailing space is trimmed before the name is compared, so this replaces the existing
        // Fiction: the old entry goes and a new one is appended.
        const QUuid again = *presets.save(QStringLiteral("Fiction "));
        QVERIFY(again != fiction);
        const QList<WorkflowPreset> list = store->library().presets;
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).name, QStringLiteral("Pub"));
        QCOMPARE(list.at(1).name, QStringLiteral("Fiction"));
        QCOMPARE(list.at(1).id, again);
        QCOMPARE(list.at(1).requiredCopies, 3);
        // The origin is the name of the production that was current at the time of saving.
        QCOMPARE(list.at(1).origin, QStringLiteral("Nouveau projet"));
        QCOMPARE(store->project().presetID, std::optional<QUuid>(again));
        // A sync line exists only for the preset the production follows, so Pub, at index 0, has
        // none.
        const std::optional<PresetsModel::SyncLine> line = PresetsModel::syncLine(list.at(1), store->project());
        QVERIFY(line && line->matches);
        QCOMPARE(line->text, QStringLiteral("Utilisé par Nouveau projet, identique."));
        QVERIFY(!PresetsModel::syncLine(list.at(0), store->project()));

        // The preset holds 3 copies and the production now asks for 1. The link stays, but the
        // text changes from identical to modified.
        ProjectEdit::edit(*store, [](Project &p) { p.requiredCopies = 1; });
        QCOMPARE(PresetsModel::syncLine(store->library().presets.at(1), store->project())->text,
                 QStringLiteral("Utilisé par Nouveau projet, qui a été modifiée depuis."));
    }

    void presetApplyAppendsFields()
    {
        auto store = freshStore();
        PresetsModel presets(store.get());
        ProjectEdit::edit(*store, [](Project &p) { p.customFieldNames = {"ISO", "WB"}; });
        const QUuid id = *presets.save(QStringLiteral("Doc"));
        // Presets belong to the library, so one saved from the first production can be applied to
        // another.
        store->newProject(QStringLiteral("Autre"));
        ProjectEdit::edit(*store, [](Project &p) { p.customFieldNames = {"WB", "Objectif"}; });
        presets.apply(id);
        // WB is in both lists and keeps its place; only ISO is missing and goes to the end.
        QCOMPARE(store->project().customFieldNames, QList<QString>({"WB", "Objectif", "ISO"}));
        QCOMPARE(store->project().presetID, std::optional<QUuid>(id));
    }

    void presetTags_data()
    {
        QTest::addColumn<WorkflowPreset>("preset");
        QTest::addColumn<QStringList>("tags");
        WorkflowPreset bare;
        // Every optional feature is turned off explicitly so that the row does not depend on
        // defaults; what remains are the three tags that always show.
        bare.requiredCopies = 1;
        bare.algorithm = HashAlgorithm::md5;
        bare.verifyMode = VerifyMode::sourceOnly;
        bare.options.writeMHL = false;
        bare.options.verifySource = false;
        bare.options.extractMetadata = false;
        bare.options.transcode = false;
        bare.options.reportAfter = false;
        bare.options.ejectAfter = false;
        QTest::newRow("bare") << bare << QStringList{"1 copies", "MD5", "Checksum source seul"};
        // Copying the bare preset keeps the first three tags the same, so the rest of the list
        // comes only from the options set here.
        WorkflowPreset full = bare;
        full.options.writeMHL = true;
        full.options.verifySource = true;
        full.options.extractMetadata = true;
        full.options.transcode = true;
        full.options.transcodePreset = TranscodePreset::hevc_1080;
        full.options.reportAfter = true;
        // The "all" format is written out in the tag as PDF + HTML + CSV.
        full.options.report.format = ReportFormat::all;
        full.options.ejectAfter = true;
        full.options.renameTemplate = QStringLiteral("{bobine}");
        full.customFields = {"ISO", "WB"};
        QTest::newRow("full") << full
                              << QStringList{"1 copies", "MD5", "Checksum source seul", "ASC MHL", "relecture carte",
                                             "vignettes", "proxys HEVC · 1080p", "rapport PDF + HTML + CSV",
                                             "éjection", "renommage", "2 champs perso"};
        // One field takes the singular "champ", unlike the two of the full row. The copies tag has
        // no such rule and reads "1 copies".
        WorkflowPreset one = bare;
        one.customFields = {"ISO"};
        QTest::newRow("one field") << one << QStringList{"1 copies", "MD5", "Checksum source seul", "1 champ perso"};
    }
    void presetTags()
    {
        QFETCH(WorkflowPreset, preset);
        QFETCH(QStringList, tags);
        QCOMPARE(PresetsModel::summaryTags(preset), tags);
    }

    void presetTexts()
    {
        WorkflowPreset p;
        p.created = at(2025, 6, 12);
        p.origin = QStringLiteral("Fiction");
        QCOMPARE(PresetsModel::subtitle(p), QStringLiteral("créé sur Fiction · 2025-06-12"));
        // Without an origin only the date remains, with no leading separator.
        p.origin.clear();
        QCOMPARE(PresetsModel::subtitle(p), QStringLiteral("2025-06-12"));
        QCOMPARE(PresetsModel::listTitle(0), QStringLiteral("Préréglages · toutes productions · 0"));
        QCOMPARE(PresetsModel::applyTitle(QStringLiteral("Film")), QStringLiteral("Appliquer à Film"));
    }

    // ---- Production form and list -------------------------------------------------------------

    void signature_data()
    {
        QTest::addColumn<QStringList>("dit"); // name, e-mail, phone, location
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("warns");
        // Without a name the other details are ignored and the reminder is shown, even when
        // e-mail, phone and location are filled in.
        QTest::newRow("no DIT") << QStringList{"", "a@b.fr", "06", "Paris"}
                                << "Renseignez le DIT : il signe chaque MHL et chaque rapport." << true;
        QTest::newRow("name only") << QStringList{"Léa", "", "", ""} << "Léa (DIT)" << false;
        // Empty parts are skipped together with their separator, so the missing e-mail leaves no
        // double dot.
        QTest::newRow("no e-mail") << QStringList{"Léa", "", "06 12", "Lyon"} << "Léa (DIT) · 06 12 · Lyon" << false;
        QTest::newRow("all") << QStringList{"Léa", "lea@x.fr", "06", "Lyon"} << "Léa (DIT) · lea@x.fr · 06 · Lyon" << false;
        // The name is tested for being empty, not blank: two spaces pass, and with the space
        // before "(DIT)" the result starts with three.
        QTest::newRow("spaces are a name") << QStringList{"  ", "", "", ""} << "   (DIT)" << false;
    }
    void signature()
    {
        QFETCH(QStringList, dit);
        QFETCH(QString, expected);
        QFETCH(bool, warns);
        Project p;
        p.ditName = dit.at(0);
        p.ditEmail = dit.at(1);
        p.ditPhone = dit.at(2);
        p.location = dit.at(3);
        QCOMPARE(ProductionFormModel::signature(p), expected);
        QCOMPARE(ProductionFormModel::signatureWarns(p), warns);
    }

    void dayFacts()
    {
        auto store = freshStore();
        ProductionFormModel::DayFacts f = ProductionFormModel::dayFacts(*store);
        // With no day yet the day and date show a dash, while cards and volume are real counts of
        // zero.
        QCOMPARE(f.day, QStringLiteral("—"));
        QCOMPARE(f.date, QStringLiteral("—"));
        QCOMPARE(f.cards, QStringLiteral("0"));
        QCOMPARE(f.volume, Fmt::byteCount(0));
        ProductionFormModel::newDay(*store, at(2025, 6, 12));
        f = ProductionFormModel::dayFacts(*store);
        QCOMPARE(f.day, QStringLiteral("J01"));
        QCOMPARE(f.date, Fmt::longDate(at(2025, 6, 12)));
        CardOffload card = cardWith({});
        // The volume comes from the card's own total: this card has no clips, yet the 3 MB show.
        card.totalBytes = 3'000'000;
        store->addCard(card, *store->project().currentDayID);
        f = ProductionFormModel::dayFacts(*store);
        QCOMPARE(f.cards, QStringLiteral("1"));
        QCOMPARE(f.volume, Fmt::byteCount(3'000'000));
        // Days 1, 2 and 5: the next is 6.
        ProjectEdit::edit(*store, [](Project &p) {
            ShootDay two, five;
            two.number = 2;
            five.number = 5;
            p.days << two << five;
            p.currentDayID = QUuid::createUuid(); // names no day: the last one shows
        });
        // The current id matches no day, so the last day in the list is shown, and that one has
        // number 5.
        QCOMPARE(ProductionFormModel::dayFacts(*store).day, QStringLiteral("J05"));
        ProductionFormModel::newDay(*store, at(2025, 6, 20));
        // The new number is the highest plus one, 5 + 1 = 6. Counting the three days would have
        // given 4, and later a duplicate 5.
        QCOMPARE(ProductionFormModel::dayFacts(*store).day, QStringLiteral("J06"));
    }

    void productionList()
    {
        auto store = freshStore();
        Navigation nav;
        ProductionListModel list(store.get(), &nav);
        // The tester follows the model's signals and checks its consistency at each change, so it
        // has to be attached before the edits below.
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(list.index(0).data(ProductionListModel::SummaryRole).toString(), QStringLiteral("0 j · 0 cartes · —"));
        QCOMPARE(list.index(0).data(ProductionListModel::CompanyRole).toString(), QStringLiteral("—"));
        QVERIFY(list.index(0).data(ProductionListModel::CurrentRole).toBool());

        // Three values to tell apart later: newProject() carries over the DIT and the destinations
        // but not the company.
        ProjectEdit::edit(*store, [](Project &p) {
            p.ditName = QStringLiteral("Léa");
            p.destinations = {DestinationConfig()};
            p.production = QStringLiteral("Films du Nord");
        });
        store->newDay(at(2025, 6, 14));
        store->addCard(cardWith({}), *store->project().currentDayID);
        ProjectEdit::edit(*store, [](Project &p) {
            ShootDay earlier;
            earlier.date = at(2025, 6, 1);
            p.days.append(earlier); // last in the list, earlier in time
        });
        // The summary shows the earliest date, 1 June, although that day was appended after 14
        // June.
        QCOMPARE(list.index(0).data(ProductionListModel::SummaryRole).toString(),
                 QStringLiteral("2 j · 1 cartes · 2025-06-01"));
        QCOMPARE(list.index(0).data(ProductionListModel::CompanyRole).toString(), QStringLiteral("Films du Nord"));

        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        list.newProject();
        // Exactly one insertion must be signalled; a model reset would show the same rows but emit
        // no rowsInserted.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(list.rowCount(), 2);
        QCOMPARE(list.index(1).data().toString(), QStringLiteral("Nouvelle production"));
        QVERIFY(list.index(1).data(ProductionListModel::CurrentRole).toBool());
        // The mark has to leave the old row as well as reach the new one.
        QVERIFY(!list.index(0).data(ProductionListModel::CurrentRole).toBool());
        const Project created = store->project();
        QCOMPARE(created.ditName, QStringLiteral("Léa"));
        QCOMPARE(created.destinations.size(), 1);
        QVERIFY(created.production.isEmpty());

        // Opening goes by the production's id, not its row, and makes that production current.
        list.open(list.index(0).data(ProductionListModel::IdRole).toUuid());
        QVERIFY(list.index(0).data(ProductionListModel::CurrentRole).toBool());
        // Asking for a deletion deletes nothing.
        list.requestDeletion(created.id);
        // Only the id is handed to the navigation; ProjectSheetModel::deletionTarget turns it into
        // a production, as sheetDeletionTarget checks.
        QCOMPARE(nav.deleteRequest(), std::optional<QUuid>(created.id));
        QCOMPARE(list.rowCount(), 2);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp and not
// in a header.
RAVESK_TEST_MAIN(TestSettingsModels)
#include "tst_settings_models.moc"
