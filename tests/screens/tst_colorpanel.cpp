// The grading side panel: the camera values and the ISO list read from the
// clip's metadata, the RAW settings each control stores, the header without
// a clip of the production; the looks library's imports, renaming,
// duplicates, deletion, the two ways of applying a look, the delayed single
// click, and the ".cube" export checked against OpenColorIO's own reading.

#include "GradingEvents.h"
#include "GradingFixture.h"
#include "GuiTestMain.h"
#include "LookFiles.h"
#include "OcioTools.h"

#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "media/LookBaker.h"
#include "model/PickerFake.h"
#include "screens/grading/ColorPanel.h"
#include "screens/grading/ColorPanelModel.h"
#include "screens/grading/ParamField.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/SymbolButton.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

using namespace ravesk;
using namespace ravesk::test;

// QTest::addColumn and QFETCH carry their values in QVariant, which needs these optional types
// declared as metatypes. The macro has to stand at global scope, ahead of the data functions that
// use the types.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The clip exists in memory only and is never added to the store, which is enough for the model's
// static functions. The path matters too, since the RAW title follows from the file extension.
Clip withMetadata(const QMap<QString, QString> &metadata, const QString &path = QStringLiteral("x.braw"))
{
    Clip clip;
    clip.relativePath = path;
    clip.fileName = path;
    clip.cameraMetadata = metadata;
    return clip;
}

// Keeps the order and the repeats, so one comparison checks both the labels and how the list is
// sorted.
QStringList texts(const QList<ColorPanelModel::IsoItem> &items)
{
    QStringList t;
    for (const auto &i : items)
        t.append(i.text);
    return t;
}

// Library order, repeats included. The import test cuts this list at fixed positions with mid(),
// so it relies on new looks being added at the end.
QStringList names(const QList<Look> &looks)
{
    QStringList n;
    for (const Look &l : looks)
        n.append(l.name);
    return n;
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test function and each data
// row. The store, player and grading session are therefore fresh for every row, while the object
// itself and its temporary folder last for the whole run.
class TestColorPanel : public QObject
{
    Q_OBJECT

    GradingFixture fx;
    // Not emptied between tests: a file written by one test is still there for the next. A test
    // that needs a missing file has to pick a name that no other test writes.
    QTemporaryDir files;

    // The model is built on references to the fixture's objects, so a panel must be gone before
    // fx.stop(). Tests hold it in a local unique_ptr, which is destroyed when the function
    // returns, before cleanup runs.
    std::unique_ptr<ColorPanel> makePanel()
    {
        auto panel = std::make_unique<ColorPanel>(
            new ColorPanelModel(*fx.store, *fx.nav, *fx.player, *fx.log, *fx.grade));
        panel->resize(360, 800);
        // isVisible() is false for any child of a hidden window, so the visibility checks below
        // mean something only on a shown panel.
        panel->show();
        return panel;
    }

    // Takes a copy of the project, appends and hands it back through the store's setter, so looks
    // already in the library stay in front of the new ones.
    void addLooks(const QList<Look> &looks)
    {
        Project project = fx.store->project();
        project.looks += looks;
        fx.store->setProject(project);
    }

    // The slope differs from the neutral 1, 1, 1, so a look that was really loaded or copied can
    // be told from an empty grade.
    static Look named(const QString &name)
    {
        Look look;
        look.name = name;
        look.cdl.slope = {1.1, 1.0, 0.9};
        return look;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in initTestCase makes Qt Test skip the test functions, so a missing
        // ffmpeg shows as one clear failure here rather than as many later ones.
        QVERIFY(fx.dir.isValid());
        QVERIFY2(hasTool("ffmpeg"), "the ffmpeg tool makes the test clips");
        QVERIFY(fx.makeMedia());
    }

    void init()
    {
        // "4300K" is written without a space on purpose: it does not parse, and the RAW editor
        // test relies on the fallback. The tint "3" does parse, and with no ISO list given the
        // default one is offered.
        fx.start({{"x.braw", {{"iso", "800"}, {"white_balance_kelvin", "4300K"}, {"white_balance_tint", "3"}}}});
    }

    // Runs after a failed test as well, so the next one still begins from a stopped fixture.
    void cleanup() { fx.stop(); }

    // ---- Camera values and RAW settings ---------------------------------------------

    void cameraValues_data()
    {
        // An empty optional in the second column means the text counts as no value at all, as if
        // the key were absent.
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        QTest::newRow("plain") << "5600" << std::optional<double>(5600);
        QTest::newRow("with its unit after a space") << "5600 K" << std::optional<double>(5600);
        // The first word has to be a number as a whole. "5600 K" splits into "5600" and "K" and
        // gives 5600, but "4300K" is a single word and gives nothing, not 4300.
        QTest::newRow("unit without a space") << "4300K" << std::optional<double>();
        QTest::newRow("spaces and tabs around") << " \t800\t " << std::optional<double>(800);
        QTest::newRow("fraction") << "-2.5" << std::optional<double>(-2.5);
        QTest::newRow("letters") << "auto" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
        // Qt's number parsing accepts "inf", so a successful conversion is not enough: the value
        // must be finite as well.
        QTest::newRow("infinite") << "inf" << std::optional<double>();
        // A valid, finite double, but far outside what an int can hold, and such a value counts as
        // absent rather than being cut down.
        QTest::newRow("beyond whole numbers") << "1e30" << std::optional<double>();
    }

    void cameraValues()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        const Clip clip = withMetadata({{"white_balance_kelvin", text}});
        QCOMPARE(ColorPanelModel::shot(clip, QStringLiteral("white_balance_kelvin")), value);
        // Unreadable text falls back to 5600, so "4300K" gives 5600. Readable values pass through
        // without any range check: the rows "800" and "-2.5" come back as 800 and -2.5.
        QCOMPARE(ColorPanelModel::cameraKelvin(clip), value.value_or(5600));
        // The clip holds the Kelvin key alone, so any other key must read as absent, and the tint
        // falls back to 0.
        QCOMPARE(ColorPanelModel::shot(clip, QStringLiteral("iso")), std::nullopt);
        QCOMPARE(ColorPanelModel::cameraTint(clip), 0.0);
    }

    // "iso" is the shot value as text, "set" the value chosen by hand and "chosen" the number the
    // menu should stand on, where 0 is the "Caméra" entry.
    void isoItems_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<std::optional<int>>("set");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("chosen");
        // 1250 is missing from 800, 1600, 3200, so it is added and the whole list sorted, which
        // puts it second. Nothing is set by hand, so the shot value is also the chosen one.
        QTest::newRow("the shot value added sorts the list")
            << "800 1600 3200" << "1250" << std::optional<int>()
            << QStringList{"800", "1250 (tourné)", "1600", "3200"} << 1250;
        // With nothing to add there is no sorting: 3200 stays ahead of 800, and the existing 800
        // only gains its mark.
        QTest::newRow("a list holding the shot value keeps its order")
            << "3200 800" << "800" << std::optional<int>() << QStringList{"3200", "800 (tourné)"} << 800;
        // 800.7 becomes 800 before the list is searched. Otherwise it would not match, and the
        // list would gain an entry and be sorted.
        QTest::newRow("the fraction of the shot value is dropped")
            << "3200 800" << "800.7" << std::optional<int>() << QStringList{"3200", "800 (tourné)"} << 800;
        // Words that are not numbers are dropped, repeats are kept and "+800" reads as 800.
        // Without a shot ISO there is no entry to mark, so "Caméra" with the value 0 leads the
        // list.
        QTest::newRow("repeated values and words")
            << "400 iso 400 +800" << "" << std::optional<int>() << QStringList{"Caméra", "400", "400", "800"} << 0;
        QTest::newRow("a value set by hand is chosen")
            << "800 1600" << "800" << std::optional<int>(1600) << QStringList{"800 (tourné)", "1600"} << 1600;
        // Unlike a shot value, a hand-set value that is missing from the list does not sort it:
        // 500 goes after 1600.
        QTest::newRow("a pasted value the camera does not list shows at the end")
            << "800 1600" << "800" << std::optional<int>(500) << QStringList{"800 (tourné)", "1600", "500"} << 500;
    }

    void isoItems()
    {
        QFETCH(QString, list);
        QFETCH(QString, iso);
        QFETCH(std::optional<int>, set);
        QFETCH(QStringList, items);
        QFETCH(int, chosen);
        QMap<QString, QString> metadata{{"iso_list", list}};
        // An empty column means no "iso" key at all, which is not the same input as a key holding
        // an empty text.
        if (!iso.isEmpty())
            metadata.insert(QStringLiteral("iso"), iso);
        const Clip clip = withMetadata(metadata);
        RawSettings raw;
        raw.iso = set;
        QCOMPARE(texts(ColorPanelModel::isoItems(clip, raw)), items);
        QCOMPARE(ColorPanelModel::chosenIso(clip, raw), chosen);
    }

    void isoDefaults()
    {
        // Only letters and no shot ISO: "Caméra" and the 21 defaults.
        const Clip clip = withMetadata({{"iso_list", "auto native"}});
        const QList<ColorPanelModel::IsoItem> items = ColorPanelModel::isoItems(clip, {});
        // A list without a single number counts as no list: 21 defaults plus "Caméra" in front
        // make 22. Positions are thus shifted by one, and the last default, 12800, is at 21.
        QCOMPARE(items.size(), 22);
        QCOMPARE(items.first(), (ColorPanelModel::IsoItem{QStringLiteral("Caméra"), 0}));
        QCOMPARE(ColorPanelModel::defaultIsos().size(), 21);
        QCOMPARE(items.at(20).text, QStringLiteral("8000"));
        QCOMPARE(items.at(21).text, QStringLiteral("12800"));
        QCOMPARE(ColorPanelModel::chosenIso(clip, {}), 0);
        // No list at all, a shot ISO outside the defaults: added and sorted.
        const QList<int> choices = ColorPanelModel::isoChoices(withMetadata({{"iso", "1250"}}));
        // Again 22, but for another reason: 21 defaults plus the shot value 1250, with no "Caméra"
        // entry. Sorted in, it comes right after 1000.
        QCOMPARE(choices.size(), 22);
        QCOMPARE(choices.at(choices.indexOf(1250) - 1), 1000);
    }

    void choosingAnIso()
    {
        const Clip clip = withMetadata({{"iso", "800"}, {"iso_list", "800 1600"}});
        RawSettings raw;
        raw.iso = 1600;
        raw.kelvin = 5000;
        // Choosing the shot value clears the override instead of storing 800, so the clip goes
        // back to following its camera. The Kelvin set earlier must survive, as choosing an ISO
        // touches no other field.
        QCOMPARE(ColorPanelModel::choosingIso(clip, raw, 800).iso, std::nullopt);
        QCOMPARE(ColorPanelModel::choosingIso(clip, raw, 800).kelvin, std::optional<int>(5000));
        // 0 is the value of the "Caméra" entry and means no override, so it is never stored as an
        // ISO.
        QCOMPARE(ColorPanelModel::choosingIso(clip, raw, 0).iso, std::nullopt);
        QCOMPARE(ColorPanelModel::choosingIso(clip, {}, 1600).iso, std::optional<int>(1600));
    }

    // Each row gives what the control sends and the summary of what is then stored, so the
    // rounding and the emptying are checked together.
    void storedSettings_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("summary");
        // An exposure this close to 0 is stored as no exposure. The limit lies above 0.004 and no
        // higher than 0.005, as the row for 0.005 shows.
        QTest::newRow("exposure near 0 empties it") << "exposure" << 0.004 << "";
        // Exposure is kept to a tenth with halves going away from zero: 0.25 becomes 0.3 and -0.25
        // becomes -0.3, so both directions behave alike.
        QTest::newRow("exposure 0.25 stores 0.3") << "exposure" << 0.25 << "+0.3 IL";
        QTest::newRow("exposure -0.25 stores -0.3") << "exposure" << -0.25 << "-0.3 IL";
        // The double nearest to 0.35 lies slightly below it, so rounding its exact value to one
        // decimal would give 0.3. The expected result follows what was typed, 0.4.
        QTest::newRow("exposure 0.35 typed stores 0.4") << "exposure" << 0.35 << "+0.4 IL";
        // The nearness to 0 is judged before the rounding to a tenth. 0.005 passes and stays a set
        // value, even though the summary can only show it as +0.0.
        QTest::newRow("exposure 0.005 is kept") << "exposure" << 0.005 << "+0.0 IL";
        QTest::newRow("Kelvin to the whole number") << "kelvin" << 5600.5 << "5601 K";
        // Kelvin is not emptied when it equals the camera value, unlike an ISO, which is. A set
        // 5600 shows in the summary and keeps the plan marked as modified.
        QTest::newRow("Kelvin at the camera value still counts") << "kelvin" << 5600.0 << "5600 K";
        QTest::newRow("tint, half away from zero") << "tint" << -2.5 << "teinte -3";
    }

    void storedSettings()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(QString, summary);
        // Starts from empty settings, so the summary can hold nothing but the one field under
        // test.
        RawSettings raw;
        if (field == QLatin1String("exposure"))
            raw = ColorPanelModel::withExposure(raw, value);
        else if (field == QLatin1String("kelvin"))
            raw = ColorPanelModel::withKelvin(raw, value);
        else
            raw = ColorPanelModel::withTint(raw, value);
        QCOMPARE(raw.summary(), summary);
        // An empty summary is what tells untouched settings from modified ones, so a value that
        // rounds away to nothing must also give the sentence about the camera's values.
        QCOMPARE(ColorPanelModel::statusLine(raw),
                 summary.isEmpty() ? QStringLiteral("Valeurs de la caméra. Repris par les proxys.")
                                   : QStringLiteral("Modifié : ") + summary + QStringLiteral(". Enregistré sur le plan."));
    }

    void rawTitles()
    {
        // The metadata is empty, so the maker's name can come only from the extension. The model
        // returns it in mixed case, and the panel's heading shows it in capitals.
        QCOMPARE(ColorPanelModel::rawTitle(withMetadata({}, QStringLiteral("A001.R3D"))), QStringLiteral("RAW · RED"));
        QCOMPARE(ColorPanelModel::rawTitle(withMetadata({}, QStringLiteral("A001.braw"))),
                 QStringLiteral("RAW · Blackmagic"));
    }

    void rawEditorOnTheClip()
    {
        auto panel = makePanel();
        // With nothing on the player there is no RAW editor at all, rather than a disabled one.
        // Code calling rawEditor() has to expect null.
        QVERIFY(!panel->rawEditor());
        QCOMPARE(panel->clipLabel()->text(), QStringLiteral("Aucun clip"));
        QCOMPARE(panel->lookLabel()->text(), QStringLiteral("image d'origine"));

        QVERIFY(fx.open("x.braw"));
        // The editor appears some time after the clip is opened, so this waits. The accessors for
        // its fields and buttons are used only after that.
        QTRY_VERIFY(panel->rawEditor());
        QCOMPARE(panel->clipLabel()->text(), QStringLiteral("x.braw"));
        QCOMPARE(panel->rawTitle()->text(), QStringLiteral("RAW · BLACKMAGIC"));
        QCOMPARE(panel->decodeBadge()->text(), QStringLiteral("Processeur"));
        // The button is enabled only while at least one setting differs from an empty RawSettings,
        // so it starts disabled.
        QVERIFY(!panel->asShotButton()->isEnabled());
        QCOMPARE(panel->statusLine()->text(), QStringLiteral("Valeurs de la caméra. Repris par les proxys."));
        QCOMPARE(panel->isoMenu()->currentText(), QStringLiteral("800 (tourné)"));

        // "4300K" counts as absent: the Kelvin field shows 5600, its neutral.
        ParamField *kelvin = panel->rawFields().at(0);
        // The fields come in a fixed order: 0 is Kelvin, 1 tint and 2 exposure. Their neutral is
        // the clip's own camera value, so it changes from clip to clip.
        QCOMPARE(kelvin->spec().neutral, 5600.0);
        QCOMPARE(kelvin->field()->shownText(), QStringLiteral("5600"));
        QVERIFY(kelvin->field()->looksNeutral());
        QCOMPARE(panel->rawFields().at(1)->spec().neutral, 3.0);

        // Kelvin typed at the camera value is stored all the same.
        kelvin->field()->beginEditing();
        kelvin->field()->editor()->setText(QStringLiteral("5600"));
        QTest::keyClick(kelvin->field()->editor(), Qt::Key_Return);
        // The session holds the new value at once, hence a plain comparison. The clip in the store
        // follows only after a pause, hence the waiting comparison further down.
        QCOMPARE(fx.grade->raw().kelvin, std::optional<int>(5600));
        QCOMPARE(panel->statusLine()->text(), QStringLiteral("Modifié : 5600 K. Enregistré sur le plan."));
        QVERIFY(panel->asShotButton()->isEnabled());
        // ... and reaches the clip after the session's pause.
        QTRY_COMPARE(fx.stored("x.braw").raw, std::optional<RawSettings>(fx.grade->raw()));

        // An ISO chosen, then the shot one again: the ISO empties.
        const int i1600 = panel->isoMenu()->findText(QStringLiteral("1600"));
        // findText() gives -1 when the entry is missing, and 0 is the first entry, which 1600
        // cannot be in the default list.
        QVERIFY(i1600 > 0);
        // activated is the signal for a choice made by the user, and setting the index from code
        // does not send it. Emitting it by hand leaves the menu's own index alone, so the text
        // checked next shows that the panel refreshed the menu from the stored settings.
        Q_EMIT panel->isoMenu()->activated(i1600);
        QCOMPARE(fx.grade->raw().iso, std::optional<int>(1600));
        QCOMPARE(panel->isoMenu()->currentText(), QStringLiteral("1600"));
        Q_EMIT panel->isoMenu()->activated(panel->isoMenu()->findText(QStringLiteral("800 (tourné)")));
        QCOMPARE(fx.grade->raw().iso, std::nullopt);
        // Emptying the ISO must leave the Kelvin typed earlier in place.
        QCOMPARE(fx.grade->raw().kelvin, std::optional<int>(5600));

        // Exposure typed with a French decimal.
        ScrubField *exposure = panel->rawFields().at(2)->field();
        exposure->beginEditing();
        exposure->editor()->setText(QStringLiteral("0,25"));
        QTest::keyClick(exposure->editor(), Qt::Key_Return);
        // The comma is read as the decimal sign, giving 0.25, which is then stored to the tenth as
        // 0.3.
        QCOMPARE(fx.grade->raw().exposure, std::optional<double>(0.3));

        // "Tel que tourné" empties all four and is disabled again.
        panel->asShotButton()->click();
        QCOMPARE(fx.grade->raw(), RawSettings{});
        QVERIFY(!panel->asShotButton()->isEnabled());
        // The store ends up with no RAW settings, not with an empty RawSettings, so a reset clip
        // is the same as one never touched.
        QTRY_COMPARE(fx.stored("x.braw").raw, std::nullopt);
    }

    // In the right column at its narrowest and default widths, the RAW
    // editor fits: nothing runs past the panel's right edge, no button is
    // narrower than its text; a title cut short shows whole in its tooltip.
    void rawEditorFitsTheColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest") << 270;
        QTest::newRow("default") << 300;
        QTest::newRow("wide") << 420;
    }

    void rawEditorFitsTheColumn()
    {
        QFETCH(int, width);
        auto panel = makePanel();
        panel->resize(width, 800);
        QVERIFY(fx.open("x.braw"));
        QTRY_VERIFY(panel->rawEditor());
        // Lets the pending layout and resize events run, since sizes measured before that would
        // belong to the earlier width.
        QTest::qWait(0);
        auto *scroll = panel->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QWidget *viewport = scroll->viewport();
        // A content widget wider than the viewport would push controls past the right edge, so
        // this is checked before the single buttons.
        QVERIFY2(scroll->widget()->width() <= viewport->width(),
                 qPrintable(QStringLiteral("content %1 in %2").arg(scroll->widget()->width()).arg(viewport->width())));
        for (QPushButton *button : {panel->asShotButton(), panel->importButton()}) {
            const QRect r(button->mapTo(viewport, QPoint(0, 0)), button->size());
            // QRect::right() is left + width - 1, the last pixel inside. In a viewport 270 wide
            // the limit is 262, so a button may end at 261 at most, which leaves a margin at the
            // edge.
            QVERIFY2(r.right() < viewport->width() - 8,
                     qPrintable(button->text() + QStringLiteral(" ends at ") + QString::number(r.right())));
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
        auto *title = panel->rawEditor()->findChild<SectionLabel *>();
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("RAW · BLACKMAGIC"));
        // text() returns the full title at each width, so the size hint has to tell whether it is
        // cut on screen. The tooltip must be there exactly when it is cut, and at 420 the title
        // has to fit.
        const bool whole = title->width() >= title->sizeHint().width();
        QCOMPARE(title->toolTip(), whole ? QString() : title->text());
        if (width >= 420)
            QVERIFY(whole);
    }

    void cameraKelvinOutsideTheRange()
    {
        // Replaces the clip's metadata by restarting the fixture. It has to happen before
        // makePanel(), as a panel made earlier would refer to the objects of the stopped fixture.
        // Without an "iso" key or a tint, only the Kelvin value is under test.
        fx.stop();
        fx.start({{"x.braw", {{"white_balance_kelvin", "12000"}}}});
        auto panel = makePanel();
        QVERIFY(fx.open("x.braw"));
        QTRY_VERIFY(panel->rawEditor());
        ScrubField *kelvin = panel->rawFields().at(0)->field();
        // The camera's own value is shown as it is, not limited to the field's range, and counts
        // as neutral.
        QCOMPARE(kelvin->shownText(), QStringLiteral("12000"));
        QVERIFY(kelvin->looksNeutral());
        // The first drag brings the value inside the range.
        drag(kelvin, QPointF(30, 10), QPointF(33, 10));
        // A drag of 3 pixels to the right starts from 12000, yet what gets stored is the top of
        // the range, 10000.
        QCOMPARE(fx.grade->raw().kelvin, std::optional<int>(10000));
    }

    void clipOutsideTheProduction()
    {
        auto panel = makePanel();
        // The card is a real one from the store, but the clip was just built here and belongs to
        // no card, so looking it up in the production finds nothing.
        CardOffload card = *fx.store->card(fx.cardID);
        Clip stranger = withMetadata({{"iso", "800"}});
        fx.player->load(card, stranger, std::nullopt);
        // The negative checks below would also pass before anything is loaded. Waiting until the
        // player reports a RAW clip proves that the panel had a clip to refuse.
        QTRY_VERIFY(fx.player->isRaw());
        QCOMPARE(panel->clipLabel()->text(), QStringLiteral("Aucun clip"));
        QVERIFY(!panel->rawEditor());
        // The looks stay usable.
        QVERIFY(panel->newLookButton()->isEnabled());
        QVERIFY(panel->importButton()->isEnabled());
    }

    void headerSwitches()
    {
        auto panel = makePanel();
        // The two switches keep their state in different places, the wipe in the player and the
        // scopes in the navigation. The button colours only mirror it, so each click is checked on
        // both sides.
        QCOMPARE(panel->wipeButton()->shownColor(), VN::text2);
        panel->wipeButton()->click();
        QVERIFY(fx.player->wipe());
        QCOMPARE(panel->wipeButton()->shownColor(), VN::lime);
        panel->scopesButton()->click();
        QVERIFY(fx.nav->scopesShown());
        QCOMPARE(panel->scopesButton()->shownColor(), VN::lime);
        panel->scopesButton()->click();
        QVERIFY(!fx.nav->scopesShown());
    }

    // ---- Looks library ------------------------------------------------------------------

    void emptyLibrary()
    {
        auto panel = makePanel();
        QCOMPARE(panel->libraryTitle()->text(), QStringLiteral("LOOKS · 0"));
        QVERIFY(panel->emptyText()->isVisible());
        QCOMPARE(panel->emptyText()->text(), QStringLiteral("Enregistrez un réglage ou importez une CDL du chef op."));
        // The update button belongs to a look being edited, and here there is none.
        QVERIFY(!panel->updateButton()->isVisible());
    }

    // The library grows through the whole test, and the positions depend on it: 3 looks, then 6,
    // then 8, then 11. Adding an import in the middle shifts every later mid().
    void imports()
    {
        auto panel = makePanel();
        ColorPanelModel *model = panel->model();
        const QString ccc = writeCCCWithoutIds(files.path());
        const QString two = writeCDLWithEmptyIds(files.path(), QStringLiteral("Jour 2.cdl"), 2);
        const QString one = writeCDLWithEmptyIds(files.path(), QStringLiteral("Seul.cdl"), 1);
        const QString cube = writeCube(files.path());

        // A CCC without ids: "CC1", "CC2", "CC3", one toast for 3.
        fx.picker.fileAnswers = {{ccc}};
        // The picker is a fake that replies from fileAnswers, so the answer has to be in place
        // before the click.
        panel->importButton()->click();
        QCOMPARE(fx.picker.requests.first().message, QStringLiteral("Looks : .cdl, .ccc ou .cube"));
        QCOMPARE(fx.picker.requests.first().extensions, (QStringList{"cdl", "ccc", "cc", "cube"}));
        QCOMPARE(names(model->looks()), (QStringList{"CC1", "CC2", "CC3"}));
        QCOMPARE(fx.toastTexts(), QStringList{"Looks: 3 look(s) importé(s)."});
        QCOMPARE(fx.entries(LogEntry::Level::ok).size(), 1);
        QCOMPARE(model->looks().first().cdl.saturation, 0.9);
        QVERIFY(!model->looks().first().lutPath);

        // Empty ids: the file's name, with the position when there are two.
        fx.clearToasts();
        // The return value counts looks, not files: two from the first file and one from the
        // second make 3, announced by a single toast.
        QCOMPARE(model->importFiles({two, one}), 3);
        QCOMPARE(names(model->looks()).mid(3), (QStringList{"Jour 2 1", "Jour 2 2", "Seul"}));
        QCOMPARE(fx.toastTexts(), QStringList{"Looks: 3 look(s) importé(s)."});

        // The same cube twice: two looks, one path in the production.
        fx.clearToasts();
        QCOMPARE(model->importFiles({cube, cube}), 2);
        QCOMPARE(names(model->looks()).mid(6), (QStringList{"Warm", "Warm"}));
        // Looks may share a LUT. The production lists its path once, however many looks point at
        // it.
        QCOMPARE(fx.store->project().luts, QStringList{cube});
        QCOMPARE(model->looks().last().lutPath, std::optional<QString>(cube));
        // A cube brings no CDL values, so its look carries a neutral CDL and the LUT path alone.
        QCOMPARE(model->looks().last().cdl, CDL{});

        // A cube and a CCC of two, chosen together: three looks, one toast.
        fx.clearToasts();
        fx.picker.fileAnswers = {{cube, writeCCC(files.path())}};
        // The answer set above is one reply holding two files, not two replies, so this single
        // click imports both.
        panel->importButton()->click();
        QCOMPARE(model->looks().size(), 11);
        // Position 8 is the look of the cube, which was first in the selection, so the two from
        // the CCC start at 9.
        QCOMPARE(names(model->looks()).mid(9), (QStringList{"A001C003", "A001C004"}));
        QCOMPARE(fx.toastTexts(), QStringList{"Looks: 3 look(s) importé(s)."});
        QCOMPARE(panel->rows().size(), 11);
        QCOMPARE(panel->libraryTitle()->text(), QStringLiteral("LOOKS · 11"));
        QVERIFY(!panel->emptyText()->isVisible());

        // Unreadable, missing or empty files add nothing and say nothing.
        fx.clearToasts();
        // The log already holds entries from the imports above, so only the difference can show
        // that a failed import writes nothing.
        const int before = fx.log->entries().size();
        const QString junk = writeText(files.path(), QStringLiteral("junk.cdl"), QStringLiteral("not xml"));
        QCOMPARE(model->importFiles({junk, files.filePath(QStringLiteral("missing.ccc"))}), 0);
        QCOMPARE(model->importFiles({}), 0);
        QCOMPARE(model->looks().size(), 11);
        QCOMPARE(fx.log->entries().size(), before);
        QVERIFY(fx.toasts->toasts().isEmpty());
    }

    void renameDuplicateDelete()
    {
        auto panel = makePanel();
        ColorPanelModel *model = panel->model();
        Look look = named(QStringLiteral("Nuit"));
        look.created = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
        addLooks({look, named(QStringLiteral("Jour"))});

        // Duplicate: at the end, " copie", same date, not edited.
        LookRow *row = panel->row(look.id);
        // Calls the menu's action directly, without opening the menu, which would wait for input.
        for (const auto &[title, action] : row->menuItems())
            if (title == QStringLiteral("Dupliquer"))
                action();
        QCOMPARE(names(model->looks()), (QStringList{"Nuit", "Jour", "Nuit copie"}));
        QCOMPARE(model->looks().last().created, look.created);
        QCOMPARE(model->looks().last().cdl, look.cdl);
        // The copy needs an identifier of its own, because rows, renaming and clips all find a
        // look by its id.
        QVERIFY(model->looks().last().id != look.id);
        QCOMPARE(model->editingLookID(), std::nullopt);

        // The menu's items in order, with the separator.
        QStringList titles;
        for (const auto &item : row->menuItems())
            titles.append(item.first);
        // The separator is an item with an empty title, so code that goes through the list must
        // not take every entry for a command.
        QCOMPARE(titles, (QStringList{"Appliquer à la sélection", "Renommer", "Dupliquer", "Exporter en .cube…", "",
                                      "Supprimer"}));

        // Rename: the field opens with the name; blank keeps it.
        row = panel->row(look.id);
        model->startRename(look.id);
        QTRY_VERIFY(row->renameField()->isVisible());
        QCOMPARE(row->renameField()->text(), QStringLiteral("Nuit"));
        // A name of spaces and tabs only counts as blank: Return closes the field and the old name
        // stays.
        row->renameField()->setText(QStringLiteral("  \t"));
        QTest::keyClick(row->renameField(), Qt::Key_Return);
        QCOMPARE(model->look(look.id)->name, QStringLiteral("Nuit"));
        QCOMPARE(model->renaming(), std::nullopt);
        QVERIFY(!panel->row(look.id)->renameField()->isVisible());
        // A leading space is stored as typed.
        model->startRename(look.id);
        row = panel->row(look.id);
        row->renameField()->setText(QStringLiteral(" Nuit américaine"));
        QTest::keyClick(row->renameField(), Qt::Key_Return);
        // Only a fully blank name is refused and nothing is trimmed, which is why the update label
        // below has two spaces after the opening quote.
        QCOMPARE(model->look(look.id)->name, QStringLiteral(" Nuit américaine"));

        // Deleting the look being edited: no update button, no highlight;
        // clips keep its identifier.
        fx.grade->select(*model->look(look.id));
        QCOMPARE(model->updateLabel(), std::optional<QString>(QStringLiteral("Mettre à jour «  Nuit américaine »")));
        QVERIFY(panel->updateButton()->isVisible());
        // Gives a.mov the look before it is deleted, so that the effect of the deletion on a clip
        // using it can be checked.
        fx.grade->applyLook(*model->look(look.id), {fx.ids["a.mov"]});
        model->remove(look.id);
        QCOMPARE(model->editingLookID(), std::nullopt);
        QVERIFY(!panel->updateButton()->isVisible());
        QVERIFY(!panel->row(look.id));
        // Deleting a look does not touch the clips. A clip's lookID may therefore name a look that
        // the library no longer holds, and model->look() has to be checked before use.
        QCOMPARE(fx.stored("a.mov").lookID, std::optional<QUuid>(look.id));
        QCOMPARE(names(model->looks()), (QStringList{"Jour", "Nuit copie"}));
    }

    void applyingLooks()
    {
        auto panel = makePanel();
        ColorPanelModel *model = panel->model();
        const Look look = named(QStringLiteral("Nuit"));
        addLooks({look});

        // Nothing selected, nothing on the player: no clip changes.
        QSignalSpy changes(fx.store.get(), &LibraryStore::clipsChanged);
        // With no selection and no clip on the player the list of targets is empty, and both ways
        // of applying must then leave the store alone, as the signal count shows.
        QVERIFY(model->doubleClickTargets().isEmpty());
        model->applyByDoubleClick(look.id);
        model->applyToSelection(look.id);
        QCOMPARE(changes.count(), 0);

        // A clip on the player but none selected: the menu item changes
        // nothing, the double click applies to the shown clip.
        QVERIFY(fx.open("a.mov"));
        // Cleared explicitly, so that the clip on the player is the only candidate and the two
        // ways of applying can be told apart.
        fx.nav->setSelectedClipIDs({});
        model->applyToSelection(look.id);
        // The count still runs from the start of the test, so opening a clip and clearing the
        // selection have not changed any clip either.
        QCOMPARE(changes.count(), 0);
        model->applyByDoubleClick(look.id);
        QCOMPARE(fx.stored("a.mov").lookID, std::optional<QUuid>(look.id));

        // With a selection both apply to the selection only, and the clip's
        // own grade goes.
        CDL own;
        own.power = {1.2, 1.2, 1.2};
        // Written straight to the store, so b.mov has a grade of its own before the look arrives.
        // Applying the look has to empty it, leaving the clip with the look alone.
        fx.store->updateClip(fx.cardID, fx.ids["b.mov"], [&](Clip &c) { c.cdl = own; });
        fx.nav->setSelectedClipIDs({fx.ids["b.mov"], fx.ids["c.mov"]});
        model->applyToSelection(look.id);
        QCOMPARE(fx.stored("b.mov").lookID, std::optional<QUuid>(look.id));
        QCOMPARE(fx.stored("b.mov").cdl, std::nullopt);
        QCOMPARE(fx.stored("c.mov").lookID, std::optional<QUuid>(look.id));
        // a.mov is still on the player and keeps the look from the double click, though it is not
        // in the selection, so the header goes on showing that name.
        QCOMPARE(fx.player->lookName(), QStringLiteral("Nuit"));
        QCOMPARE(panel->lookLabel()->text(), QStringLiteral("Nuit"));
    }

    // The header over a narrow column: a long look name (and clip name) ends
    // in "…" before the wipe and scopes buttons, the whole in its tooltip.
    void headerNamesFitTheColumn()
    {
        auto panel = makePanel();
        panel->resize(300, 800);
        // The shortening depends on real widths, which are settled only once the window is laid
        // out and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        const QString longName =
            QStringLiteral("Nuit américaine — bleu profond désaturé, version validée par la chef opératrice");
        const Look look = named(longName);
        addLooks({look});
        QVERIFY(fx.open("a.mov"));
        fx.nav->setSelectedClipIDs({});
        panel->model()->applyByDoubleClick(look.id);
        QTRY_COMPARE(fx.player->lookName(), longName);
        QLabel *label = panel->lookLabel();
        QTRY_VERIFY2(label->text().endsWith(QStringLiteral("…")), qPrintable(label->text()));
        // Without its last character, the "…", the shown text must be an exact beginning of the
        // name, so it is cut at the end and not in the middle.
        QVERIFY(longName.startsWith(label->text().chopped(1)));
        QCOMPARE(label->toolTip(), longName);
        QCOMPARE(label->accessibleName(), longName);
        const QRect shown(label->mapTo(panel.get(), QPoint(0, 0)), label->size());
        // Measures the drawn text from the label's left edge, as the label's own width does not
        // tell where the text ends.
        QVERIFY2(shown.left() + label->fontMetrics().horizontalAdvance(label->text()) <= panel->width(),
                 qPrintable(label->text()));
        // A short name stays whole.
        const Look shortLook = named(QStringLiteral("Nuit"));
        addLooks({shortLook});
        panel->model()->applyByDoubleClick(shortLook.id);
        QTRY_COMPARE(label->text(), QStringLiteral("Nuit"));
        // The tooltip must go away again once the name fits, otherwise the long name of the
        // previous look would linger.
        QCOMPARE(label->toolTip(), QString());
    }

    // The first click of a double click does not select the look: selecting
    // would preview it and store it on the clip on screen, which is not among
    // the clips the double click applies the look to.
    void doubleClickDoesNotSelect()
    {
        auto panel = makePanel();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        const Look look = named(QStringLiteral("Nuit"));
        addLooks({look});
        QVERIFY(fx.open("a.mov"));
        fx.grade->loadFromClip();
        // The selected clip differs from the one on screen, so a look stored by the first click
        // would show on a.mov, while the double click should reach b.mov only.
        fx.nav->setSelectedClipIDs({fx.ids["b.mov"]});

        LookRow *row = panel->row(look.id);
        doubleClick(row, QPointF(20, 10));
        QVERIFY(!row->selectPending());
        // Waits past the system's double click interval, with 150 ms to spare. A delayed selection
        // that had not been cancelled would have fired by then, and the checks below would catch
        // it.
        QTest::qWait(QApplication::doubleClickInterval() + 150);
        QCOMPARE(fx.grade->editingLookID(), std::nullopt);
        QVERIFY(!fx.grade->commitPending());
        QCOMPARE(fx.stored("b.mov").lookID, std::optional<QUuid>(look.id));
        QCOMPARE(fx.stored("a.mov").lookID, std::nullopt);

        // A single click selects it once the interval has passed.
        click(row, QPointF(20, 10));
        // Right after the click the selection is only pending and the session is unchanged. It
        // must stay so until the interval has passed, since a second click could still come.
        QVERIFY(row->selectPending());
        QCOMPARE(fx.grade->editingLookID(), std::nullopt);
        QTRY_COMPARE(fx.grade->editingLookID(), std::optional<QUuid>(look.id));
        QCOMPARE(fx.grade->cdl(), look.cdl);
        QVERIFY(row->nameLabel()->font().weight() == QFont::DemiBold);
    }

    void saveAndUpdate()
    {
        auto panel = makePanel();
        ColorPanelModel *model = panel->model();
        QVERIFY(fx.open("a.mov"));
        CDL cdl;
        cdl.slope = {1.2, 1.0, 0.8};
        fx.grade->setCdl(cdl);
        panel->newLookButton()->click();
        QCOMPARE(model->looks().size(), 1);
        // A copy, not a reference: the look in the library changes below, while this one keeps the
        // id used to find it again.
        const Look saved = model->looks().first();
        QCOMPARE(saved.name, QStringLiteral("Look 12_3"));
        QCOMPARE(saved.cdl, cdl);
        // Its row opens the rename field with the generated name.
        QCOMPARE(model->renaming(), std::optional<QUuid>(saved.id));
        QCOMPARE(panel->row(saved.id)->renameField()->text(), QStringLiteral("Look 12_3"));
        // Saving also makes the new look the one being edited, so the update button is offered at
        // once with its name.
        QCOMPARE(panel->updateButton()->text(), QStringLiteral("Mettre à jour « Look 12_3 »"));

        cdl.saturation = 0.7;
        fx.grade->setCdl(cdl);
        panel->updateButton()->click();
        // Updating overwrites the grade of the look found by its id. The name stays, and so does
        // its place in the library.
        QCOMPARE(model->look(saved.id)->cdl.saturation, 0.7);
        QCOMPARE(model->look(saved.id)->name, QStringLiteral("Look 12_3"));

        // A long name: the button still says what it does and which look it
        // overwrites (its beginning and end, the whole in its tooltip), and
        // the row's name ends in "…" rather than being cut mid-word.
        const QString longName = QStringLiteral("Nuit américaine extérieur parking sodium, version étalonneur finale");
        model->startRename(saved.id);
        QTRY_VERIFY(panel->row(saved.id)->renameField()->isVisible());
        panel->row(saved.id)->renameField()->setText(longName);
        QTest::keyClick(panel->row(saved.id)->renameField(), Qt::Key_Return);
        QCOMPARE(model->look(saved.id)->name, longName);
        QTRY_VERIFY(panel->updateButton()->isVisible());
        const QPushButton *update = panel->updateButton();
        const QString label = update->text();
        // Only the name is shortened, and in its middle: the words in front, the quotes and both
        // ends of the name remain, so two long names that begin alike can still be told apart.
        QVERIFY2(label.startsWith(QStringLiteral("Mettre à jour « Nuit")) && label.endsWith(QStringLiteral("finale »"))
                     && label.contains(QStringLiteral("…")),
                 qPrintable(label));
        QVERIFY2(update->fontMetrics().horizontalAdvance(label) < panel->width(), qPrintable(label));
        QCOMPARE(update->toolTip(), QStringLiteral("Mettre à jour « ") + longName + QStringLiteral(" »"));
        QCOMPARE(update->accessibleName(), update->toolTip());
        QLabel *name = panel->row(saved.id)->nameLabel();
        QTRY_VERIFY(name->isVisible());
        QVERIFY2(name->text().endsWith(QStringLiteral("…")) && name->text().startsWith(QStringLiteral("Nuit américaine")),
                 qPrintable(name->text()));
        // The shortened text has to fit the label's real width, so nothing is clipped after the
        // "…".
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
        QCOMPARE(name->toolTip(), longName);
        // With no room at all, or less than the fixed words need, the label still begins with them
        // in full: only the name gives way.
        for (int width : {0, 60, 200})
            QVERIFY(ColorPanelModel::updateLabel(longName, update->fontMetrics(), width)
                        .startsWith(QStringLiteral("Mettre à jour « ")));
        // Puts the short name back, which the last check of this test expects.
        model->startRename(saved.id);
        panel->row(saved.id)->renameField()->setText(QStringLiteral("Look 12_3"));
        QTest::keyClick(panel->row(saved.id)->renameField(), Qt::Key_Return);

        // Leaving the grading page ends the renaming without a new name.
        panel->hide();
        QCOMPARE(model->renaming(), std::nullopt);
        QCOMPARE(model->newName(), QString());
        QCOMPARE(model->look(saved.id)->name, QStringLiteral("Look 12_3"));
    }

    void exportWarnsAboutMidDetail()
    {
        auto panel = makePanel();
        ColorPanelModel *model = panel->model();
        Look look = named(QStringLiteral("Détail"));
        // Mid/Detail has no place in a LUT, which is what should raise the warning. The LUT path
        // names a file that is never written, so the same export also covers a missing LUT.
        look.primaries.midDetail = 20;
        look.lutPath = files.filePath(QStringLiteral("gone.cube"));
        addLooks({look});
        QStringList proposed;
        const QString target = files.filePath(QStringLiteral("detail.cube"));
        // The callback stands in for the save dialog: it receives the proposed file name and
        // returns the chosen path, or nothing when the user cancels.
        model->setSavePanel([&](const QString &name) -> std::optional<QString> {
            proposed.append(name);
            return target;
        });
        // Neither the Mid/Detail warning nor the missing LUT makes the export fail: the result is
        // still true.
        QVERIFY(model->exportCube(look.id));
        QCOMPARE(proposed, QStringList{"Détail.cube"});
        const QList<LogEntry> warnings = fx.entries(LogEntry::Level::warn);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().text,
                 QStringLiteral("« Détail » : Mid/Detail ne passe pas dans une LUT, il n'est pas dans le .cube."));
        // The missing LUT is left out without a word; the file is written.
        QVERIFY(fx.entries(LogEntry::Level::error).isEmpty());
        // Loading the file back shows that it is a complete cube and not just a created file. 33
        // steps per channel make 33 × 33 × 33 = 35937 entries.
        QCOMPARE(LUTCube::load(target).dimension, 33);
        QVERIFY(fx.toasts->toasts().isEmpty());

        // Cancelled: nothing written.
        model->setSavePanel([](const QString &) { return std::nullopt; });
        // Cancelling returns false just like a failure but logs no error. The count of exactly one
        // error further down covers this attempt as well.
        QVERIFY(!model->exportCube(look.id));

        // A folder that cannot be written: the error line.
        model->setSavePanel([](const QString &) { return std::optional<QString>("/proc/ravesk/none.cube"); });
        // Nothing can be created under /proc, not even by root, so the write fails whichever user
        // runs the tests.
        QVERIFY(!model->exportCube(look.id));
        const QList<LogEntry> errors = fx.entries(LogEntry::Level::error);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().text.startsWith(QStringLiteral("Export .cube impossible : ")));
    }

    // The exported file, read by OpenColorIO, gives the grade we bake.
    void exportMatchesOpenColorIO()
    {
        // A missing tool skips the test instead of failing it, since the comparison needs
        // OpenColorIO's own program.
        if (!hasTool(QStringLiteral("ociobakelut")))
            QSKIP("ociobakelut (Debian package opencolorio-tools) is not installed: scripts/install-deps installs it");
        auto panel = makePanel();
        ColorPanelModel *model = panel->model();
        Look look = named(QStringLiteral("Chaud"));
        // The values differ between the channels, so swapped channels or a wrong axis order in the
        // file would show. Mid/Detail is left at its default, because the file could not carry it
        // and the comparison would no longer be a fair one.
        look.cdl.offset = {0.02, 0, -0.01};
        look.cdl.power = {0.95, 1.0, 1.1};
        look.cdl.saturation = 0.9;
        look.primaries.contrast = 1.1;
        look.primaries.gain = {1.05, 1.0, 1.0, 0.97};
        look.lutPath = writeCube(files.path(), QStringLiteral("Warm LUT.cube"));
        addLooks({look});
        const QString target = files.filePath(QStringLiteral("Chaud.cube"));
        model->setSavePanel([&](const QString &) { return std::optional<QString>(target); });
        QVERIFY(model->exportCube(look.id));

        // Baked in memory from the same inputs, without going through the exported file. Both
        // sides use 33 steps, like the export, so they are compared at the same grid points.
        const LUTCube ours = LookBaker::bake(look.cdl, look.primaries, LUTCube::load(*look.lutPath), look.name, 33);
        const std::optional<LUTCube> theirs = ocioBake(files.path(), {QStringLiteral("--lut"), target}, 33);
        QVERIFY(theirs);
        const double worst = largestDifference(ours, *theirs);
        qInfo("largest difference from OpenColorIO's reading: %g", worst);
        // The tolerance leaves room for the rounding of numbers written as text. It is far below
        // what can be seen: one step of an 8-bit channel is 1/255, about 0.004.
        QVERIFY2(worst <= 1e-5, qPrintable(QString::number(worst)));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end, once the class is complete.
RAVESK_TEST_GUI_MAIN(TestColorPanel)
#include "tst_colorpanel.moc"
