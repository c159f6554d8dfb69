/*
 * Checks the page navigation state and the file-picker calls with Qt Test. The navigation slots
 * build a Preferences on a fresh ini file, hand it to a Navigation by reference, change page or
 * column, then compare getters, signals and the map stored under "leftByPage". Anything meant to
 * be found in storage is set before the Navigation is built, and the Preferences has to outlive
 * it. The picker slots install a fake behind a process-wide pointer and check how extensions
 * become filter texts.
 */
#include "TestMain.h"

#include "model/Navigation.h"
#include "model/Pick.h"
#include "model/PickerFake.h"
#include "platform/Preferences.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ravesk;

namespace {

// An absent key, or a value that is no map, gives an empty map here, so "nothing stored" needs no
// separate check.
QVariantMap stored(const Preferences &prefs)
{
    return prefs.value(QStringLiteral("leftByPage")).toMap();
}

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The counter gives p1.ini, then p2.ini, so no slot reads what another one stored. The default
    // invalid QVariant leaves the key unset, which is not the same as storing an empty map.
    std::unique_ptr<Preferences> freshPreferences(const QVariant &leftByPage = {})
    {
        static int n = 0;
        auto prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("p%1.ini").arg(++n)));
        if (leftByPage.isValid())
            prefs->setValue(QStringLiteral("leftByPage"), leftByPage);
        return prefs;
    }

private Q_SLOTS:
    void startsOnFilesWithTheColumnShownWhateverIsStored()
    {
        // The stored false is for the very page the window starts on: it must not hide the column
        // at launch, and the first departure from files overwrites it.
        auto prefs = freshPreferences(QVariantMap{{QStringLiteral("files"), false}});
        Navigation nav(*prefs);
        QCOMPARE(nav.layout(), Layout::files);
        QVERIFY(nav.leftShown());
        nav.setLayout(Layout::manage);
        QVERIFY(nav.leftShown());
        nav.setLayout(Layout::files);
        // Leaving files stored its state at that moment (shown).
        QVERIFY(nav.leftShown());
    }

    void eachPageKeepsItsColumn()
    {
        auto prefs = freshPreferences();
        Navigation nav(*prefs);
        nav.setLayout(Layout::color);
        // Color has nothing stored yet and starts hidden, whereas qc and manage start shown.
        QVERIFY(!nav.leftShown()); // first visit to color
        nav.setLayout(Layout::qc);
        QVERIFY(nav.leftShown());
        nav.setLayout(Layout::manage);
        nav.setLeftShown(false);
        nav.setLayout(Layout::files);
        QVERIFY(nav.leftShown());
        nav.setLayout(Layout::manage);
        QVERIFY(!nav.leftShown());
        // Color is in the map although its column was never set by hand: leaving a page is enough
        // to record it.
        const QVariantMap map = stored(*prefs);
        QCOMPARE(map.value(QStringLiteral("manage")), QVariant(false));
        QCOMPARE(map.value(QStringLiteral("files")), QVariant(true));
        QCOMPARE(map.value(QStringLiteral("color")), QVariant(false));

        // A later launch restores them at the first change of page.
        prefs->sync();
        // A second Navigation on the same Preferences plays the next launch. It starts on files,
        // so the hidden column of manage shows up after the change of page.
        Navigation again(*prefs);
        again.setLayout(Layout::manage);
        QVERIFY(!again.leftShown());
    }

    void samePageChangesNothing()
    {
        auto prefs = freshPreferences();
        Navigation nav(*prefs);
        QSignalSpy layoutSpy(&nav, &Navigation::layoutChanged);
        QSignalSpy written(prefs.get(), &Preferences::changed);
        nav.setLayout(Layout::files);
        QCOMPARE(layoutSpy.size(), 0);
        QCOMPARE(written.size(), 0);
        // Assigning the column its own value still stores it.
        nav.setLeftShown(true);
        QCOMPARE(written.size(), 1);
    }

    void malformedStoredMapIsIgnoredWhole()
    {
        auto prefs = freshPreferences(QVariantMap{{QStringLiteral("manage"), false},
                                                  {QStringLiteral("qc"), QStringLiteral("non")}});
        // The text "non" is no boolean, and it costs the valid manage entry too: manage then shows
        // its column instead of the stored false.
        Navigation nav(*prefs);
        QVERIFY(nav.leftByPage().isEmpty());
        nav.setLayout(Layout::manage);
        QVERIFY(nav.leftShown());

        auto text = freshPreferences(QStringLiteral("files=false"));
        Navigation other(*text);
        QVERIFY(other.leftByPage().isEmpty());
    }

    void publishedProperties()
    {
        auto prefs = freshPreferences();
        Navigation nav(*prefs);
        QCOMPARE(nav.frameMatte(), 0.5);
        QVERIFY(nav.burnIn());
        QVERIFY(nav.rightShown());
        QCOMPARE(nav.scope(), LibraryScope::all());
        // Two equal scopes in a row give one signal. The delete request goes from none to an
        // identifier and back to none, which makes two.
        QSignalSpy scope(&nav, &Navigation::scopeChanged);
        QSignalSpy request(&nav, &Navigation::deleteRequestChanged);
        nav.setScope(LibraryScope::smart(SmartFolder::circled));
        nav.setScope(LibraryScope::smart(SmartFolder::circled));
        const QUuid id = QUuid::createUuid();
        nav.setDeleteRequest(id);
        nav.setDeleteRequest(std::nullopt);
        QCOMPARE(scope.size(), 1);
        QCOMPARE(request.size(), 2);
    }

    void enumerations()
    {
        QCOMPARE(allCases<Layout>(), (QList<Layout>{Layout::files, Layout::manage, Layout::qc, Layout::color}));
        QCOMPARE(title(Layout::color), QStringLiteral("Étalonnage"));
        QCOMPARE(enumFromRaw<Layout>(u"qc"), std::optional(Layout::qc));
        QCOMPARE(enumFromRaw<Layout>(u"QC"), std::nullopt);
        QCOMPARE(title(InspectorTab::user), QStringLiteral("Utilisateur"));
        QCOMPARE(allCases<FrameLine>().size(), 6);
        QCOMPARE(label(FrameLine::r169), QStringLiteral("16:9"));
        QCOMPARE(aspectRatio(FrameLine::none), std::nullopt);
        QCOMPARE(*aspectRatio(FrameLine::r43), 4.0 / 3.0);
    }

    void pickersAnswerThroughTheInstalledPanel()
    {
        QCOMPARE(Pick::folder(QStringLiteral("Choisir")), std::nullopt); // none installed
        PickerFake fake;
        Pick::setPicker(&fake);
        // Answers are queues, one entry per call. The single folder answer serves the first call
        // and the second finds none; the single file answer holds two paths, and the next call
        // gets an empty list.
        fake.folderAnswers = {QStringLiteral("/media/RAID")};
        fake.fileAnswers = {{QStringLiteral("/luts/a.cube"), QStringLiteral("/luts/b.cube")}};
        QCOMPARE(Pick::folder(QStringLiteral("Dossier de destination")), std::optional(QStringLiteral("/media/RAID")));
        QCOMPARE(Pick::folder(QStringLiteral("Encore")), std::nullopt); // cancelled
        QCOMPARE(Pick::files(QStringLiteral("LUT"), {QStringLiteral("cube")}).size(), 2);
        QVERIFY(Pick::files(QStringLiteral("LUT"), {QStringLiteral("cube")}).isEmpty());
        // Two folder calls and two file calls reached the fake; the call made before it was
        // installed did not. Index 2 is therefore the first file call.
        QCOMPARE(fake.requests.size(), 4);
        QCOMPARE(fake.requests.at(2).extensions, QStringList{QStringLiteral("cube")});
        Pick::setPicker(nullptr);
    }

    // The pickers' filters are French and named after the format.
    void nameFiltersOfExtensions_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QStringList>("filters");
        QTest::newRow("none") << QStringList{} << QStringList{"Tous les fichiers (*)"};
        QTest::newRow("ale") << QStringList{"ale"} << QStringList{"Fichier ALE (*.ale)"};
        QTest::newRow("edl") << QStringList{"edl"} << QStringList{"Fichier EDL (*.edl)"};
        QTest::newRow("fcpxml") << QStringList{"fcpxml"} << QStringList{"Fichier FCPXML (*.fcpxml)"};
        QTest::newRow("csv") << QStringList{"csv"} << QStringList{"Fichier CSV (*.csv)"};
        QTest::newRow("pdf") << QStringList{"pdf"} << QStringList{"Fichier PDF (*.pdf)"};
        QTest::newRow("html") << QStringList{"html"} << QStringList{"Fichier HTML (*.html *.htm)"};
        QTest::newRow("lut") << QStringList{"cube"} << QStringList{"Fichier LUT (*.cube)"};
        QTest::newRow("ccc is a CDL") << QStringList{"ccc"} << QStringList{"Fichier CDL (*.cdl *.ccc)"};
        // The dot and the letter case are dropped before the format is looked up, and cdl and ccc
        // share one format, so either yields both patterns.
        QTest::newRow("dot and case") << QStringList{".CDL"} << QStringList{"Fichier CDL (*.cdl *.ccc)"};
        QTest::newRow("unknown") << QStringList{"zzqq"} << QStringList{"Fichier ZZQQ (*.zzqq)"};
        // Several extensions give one filter accepting all of them first, then one per format: cdl
        // and ccc fold into a single CDL line, so three extensions make three filters.
        QTest::newRow("looks") << QStringList{"cdl", "ccc", "cube"}
                               << QStringList{"Formats acceptés (*.cdl *.ccc *.cube)", "Fichier CDL (*.cdl *.ccc)",
                                              "Fichier LUT (*.cube)"};
    }

    void nameFiltersOfExtensions()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QStringList, filters);
        QCOMPARE(Pick::nameFilters(extensions), filters);
    }
};

RAVESK_TEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
