/*
 * Checks how a workflow preset is applied to a project and when the two still count as matching.
 * One test applies a preset to a project that already has settings of its own and looks at which
 * values were replaced, merged or left alone. The other is driven by a data table: each row starts
 * from a freshly applied project, makes one change and compares the verdict with the expected one.
 */
#include "TestMain.h"

#include "workflow/PresetRules.h"

#include <QTest>

using namespace ravesk;

class TestPresetRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applyCopiesRulesOnly();
    void matches_data();
    void matches();
};

void TestPresetRules::applyCopiesRulesOnly()
{
    WorkflowPreset preset;
    preset.algorithm = HashAlgorithm::md5;
    preset.verifyMode = VerifyMode::sourceOnly;
    preset.requiredCopies = 3;
    preset.namingTemplate = QStringLiteral("{projet}/{bobine}");
    preset.autoStart = false;
    preset.options.transcode = true;
    // Filtre is also in the project's list below and Objectif is not, so the merge meets one
    // duplicate and one new name.
    preset.customFields = {QStringLiteral("Objectif"), QStringLiteral("Filtre")};

    Project p;
    p.customFieldNames = {QStringLiteral("Filtre"), QStringLiteral("Note")};
    DestinationConfig d;
    d.path = QStringLiteral("/Volumes/RAID");
    p.destinations = {d};
    p.autoStartDelay = 12;

    PresetRules::apply(preset, p);
    QCOMPARE(p.presetID, std::optional<QUuid>(preset.id));
    QCOMPARE(p.algorithm, HashAlgorithm::md5);
    QCOMPARE(p.verifyMode, VerifyMode::sourceOnly);
    QCOMPARE(p.requiredCopies, 3);
    QCOMPARE(p.namingTemplate, preset.namingTemplate);
    QCOMPARE(p.autoStart, false);
    QVERIFY(p.workflow == preset.options);
    // The project's own names keep their order, the shared Filtre is not repeated and the new
    // Objectif goes last.
    QCOMPARE(p.customFieldNames, (QList<QString>{"Filtre", "Note", "Objectif"}));
    QCOMPARE(p.destinations, QList<DestinationConfig>{d});
    QCOMPARE(p.autoStartDelay, 12);
    QVERIFY(PresetRules::matches(preset, p));
}

void TestPresetRules::matches_data()
{
    // The key picks a branch in matches(); a key without a branch there would leave the project
    // unchanged.
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("matches");
    QTest::newRow("another countdown still matches") << "delay" << true;
    QTest::newRow("other destinations still match") << "destinations" << true;
    QTest::newRow("extra custom fields still match") << "extraField" << true;
    QTest::newRow("custom fields in another order still match") << "fieldOrder" << true;
    QTest::newRow("a missing custom field") << "missingField" << false;
    QTest::newRow("another checksum") << "algorithm" << false;
    QTest::newRow("another number of copies") << "copies" << false;
    QTest::newRow("one option changed") << "option" << false;
    QTest::newRow("automatic start changed") << "autoStart" << false;
}

void TestPresetRules::matches()
{
    QFETCH(QString, change);
    QFETCH(bool, matches);
    WorkflowPreset preset;
    preset.customFields = {QStringLiteral("Objectif"), QStringLiteral("Filtre")};
    Project p;
    PresetRules::apply(preset, p);
    if (change == "delay") p.autoStartDelay = 30;
    if (change == "destinations") p.destinations.append(DestinationConfig());
    if (change == "extraField") p.customFieldNames.append(QStringLiteral("Note"));
    if (change == "fieldOrder") p.customFieldNames = {QStringLiteral("Filtre"), QStringLiteral("Objectif")};
    if (change == "missingField") p.customFieldNames.removeAll(QStringLiteral("Filtre"));
    if (change == "algorithm") p.algorithm = HashAlgorithm::sha1;
    // This is a real change only while a default preset asks for a number other than 1, because
    // apply has just copied that default.
    if (change == "copies") p.requiredCopies = 1;
    if (change == "option") p.workflow.ejectAfter = true;
    if (change == "autoStart") p.autoStart = false;
    QCOMPARE(PresetRules::matches(preset, p), matches);
}

RAVESK_TEST_MAIN(TestPresetRules)
#include "tst_presetrules.moc"
