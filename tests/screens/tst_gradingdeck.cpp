// The grading deck over a real grade session and player: what each stored
// mode shows, the copy button and its count, the reset that keeps the LUT,
// the LUT menu and its picker, the pipettes and balance without a clip, and
// edits that reach the clip on screen once, after the session's pause, or
// nowhere when no clip is loaded.

#include "GradingEvents.h"
#include "GradingFixture.h"
#include "GuiTestMain.h"

#include "ui/VN.h"
#include "model/PickerFake.h"
#include "platform/Preferences.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/GradingDeck.h"
#include "screens/grading/GradingDeckModel.h"
#include "screens/grading/ParamField.h"
#include "screens/grading/SymbolButton.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace ravesk;
using namespace ravesk::test;

class TestGradingDeck : public QObject
{
    Q_OBJECT

    GradingFixture fx;
    std::unique_ptr<Preferences> prefs;
    QTemporaryDir prefsDir;

    std::unique_ptr<GradingDeck> makeDeck()
    {
        auto deck = std::make_unique<GradingDeck>(
            new GradingDeckModel(*fx.grade, *fx.player, *fx.nav, *fx.store, *prefs));
        deck->resize(1100, 300);
        deck->show();
        return deck;
    }

    static QStringList labels(const QList<ParamField *> &fields)
    {
        QStringList l;
        for (ParamField *f : fields)
            l.append(f->spec().label);
        return l;
    }

    static QStringList titles(const QList<CDLBars *> &bars)
    {
        QStringList t;
        for (CDLBars *b : bars)
            t.append(b->accessibleName());
        return t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(fx.dir.isValid());
        QVERIFY2(hasTool("ffmpeg"), "the ffmpeg tool makes the test clips");
        QVERIFY(fx.makeMedia());
    }

    void init()
    {
        fx.start();
        prefs = std::make_unique<Preferences>(prefsDir.filePath(QStringLiteral("prefs.ini")));
        prefs->remove(GradingDeckModel::modeKey);
    }

    void cleanup()
    {
        fx.stop();
        prefs.reset();
    }

    void modes_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("bars");
        QTest::addColumn<bool>("lutMenu");
        const QStringList primaryTop{"Temp", "Tint", "Contraste", "Pivot", "Mid/Detail"};
        const QStringList bottom{"Color Boost", "Ombres", "Hautes lum.", "Saturation", "Teinte", "Lum Mix"};
        const QStringList cdlBars{"Slope", "Offset", "Power"};
        const QStringList primaryBars{"Lift", "Gamma", "Gain"};
        QTest::newRow("never written: cdl") << QVariant() << QStringList{"Saturation"} << cdlBars << true;
        QTest::newRow("cdl") << QVariant("cdl") << QStringList{"Saturation"} << cdlBars << true;
        QTest::newRow("prim") << QVariant("prim") << primaryTop + bottom << primaryBars << false;
        QTest::newRow("another text: primaries, no bottom row")
            << QVariant("curves") << primaryTop << primaryBars << false;
        QTest::newRow("case counts") << QVariant("CDL") << primaryTop << primaryBars << false;
    }

    void modes()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, bars);
        QFETCH(bool, lutMenu);
        if (stored.isValid())
            prefs->setValue(GradingDeckModel::modeKey, stored);
        auto deck = makeDeck();
        QCOMPARE(labels(deck->fields()), fields);
        QCOMPARE(titles(deck->barBlocks()), bars);
        QCOMPARE(deck->lutMenu() != nullptr, lutMenu);
        QCOMPARE(deck->bottomRow() != nullptr, stored == QVariant("prim"));
        // The tab of the stored mode is the selected one, if any.
        QCOMPARE(deck->modeTab(0)->accessibleName(), QStringLiteral("CDL"));

        // The fields' ranges and steps as the deck gives them.
        GradingDeckModel *model = deck->model();
        if (stored == QVariant("prim")) {
            const ParamField::Spec temp = deck->fields().at(0)->spec();
            QCOMPARE(temp.range, (ValueRange{-4000, 4000}));
            QCOMPARE(temp.step, 5.0);
            const ParamField::Spec lumMix = deck->fields().last()->spec();
            QCOMPARE(lumMix.neutral, 100.0);
            QCOMPARE(lumMix.digits, 2);
            QCOMPARE(deck->fields().at(8)->spec().strip, ParamField::Strip::rainbow);
        }
        // Changing the mode shows the other layout and leaves the grade alone.
        const CDL before = fx.grade->cdl();
        model->setMode(QStringLiteral("prim"));
        QTRY_COMPARE(titles(deck->barBlocks()), (QStringList{"Lift", "Gamma", "Gain"}));
        QCOMPARE(prefs->value(GradingDeckModel::modeKey).toString(), QStringLiteral("prim"));
        QCOMPARE(fx.grade->cdl(), before);
    }

    void clickingATabStoresTheMode()
    {
        auto deck = makeDeck();
        QVERIFY(QTest::qWaitForWindowExposed(deck.get()));
        QTest::mouseClick(deck->modeTab(1), Qt::LeftButton);
        QCOMPARE(prefs->value(GradingDeckModel::modeKey).toString(), QStringLiteral("prim"));
        QTRY_VERIFY(deck->bottomRow());
        QTest::mouseClick(deck->modeTab(0), Qt::LeftButton);
        QCOMPARE(prefs->value(GradingDeckModel::modeKey).toString(), QStringLiteral("cdl"));
        QTRY_VERIFY(!deck->bottomRow());
    }

    void copyButton_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("one") << 1 << QString();
        QTest::newRow("two") << 2 << "Appliquer aux 2 plans";
        QTest::newRow("three") << 3 << "Appliquer aux 3 plans";
    }

    void copyButton()
    {
        QFETCH(int, selected);
        QFETCH(QString, label);
        auto deck = makeDeck();
        QSet<QUuid> ids;
        for (const QString &name : GradingFixture::clipNames().mid(0, selected))
            ids.insert(fx.ids[name]);
        fx.nav->setSelectedClipIDs(ids);
        QCOMPARE(deck->copyButton()->isVisible(), !label.isEmpty());
        if (label.isEmpty())
            return;
        QCOMPARE(deck->copyButton()->text(), label);

        // It stores the editor's grade on every selected clip, without a
        // clip on the player.
        CDL cdl;
        cdl.slope = {1.1, 1.0, 0.9};
        fx.grade->setCdl(cdl);
        deck->copyButton()->click();
        for (const QUuid &id : ids)
            QCOMPARE(fx.store->clipRef(id)->clip.cdl, std::optional<CDL>(cdl));
    }

    // However narrow the deck (the window at its least size), nothing of
    // the top row is cut: where the row cannot hold the mode's controls they
    // stand in a row of their own, each field whole; the colour strip under
    // every field lies inside it, so no row cuts it.
    void nothingCutAtAnyWidth_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("ownRow");
        QTest::newRow("prim, two clips, window 1180") << "prim" << 879 << 2 << true;
        QTest::newRow("prim, no selection, window 1180") << "prim" << 879 << 0 << true;
        QTest::newRow("prim, two clips, window 1920") << "prim" << 1619 << 2 << false;
        QTest::newRow("cdl, no selection, window 1180") << "cdl" << 879 << 0 << false;
    }

    void nothingCutAtAnyWidth()
    {
        QFETCH(QString, mode);
        QFETCH(int, width);
        QFETCH(int, selected);
        QFETCH(bool, ownRow);
        prefs->setValue(GradingDeckModel::modeKey, mode);
        auto deck = makeDeck();
        QSet<QUuid> ids;
        for (const QString &name : GradingFixture::clipNames().mid(0, selected))
            ids.insert(fx.ids[name]);
        fx.nav->setSelectedClipIDs(ids);
        deck->resize(width, 225);
        QVERIFY(QTest::qWaitForWindowExposed(deck.get()));
        QTRY_COMPARE(deck->modeControlsOwnRow(), ownRow);
        QTRY_VERIFY(deck->layout()->geometry().width() == width);
        QApplication::processEvents();
        const QRect inside = deck->rect();
        const auto whole = [&](QWidget *w) {
            const QRect r(w->mapTo(deck.get(), QPoint(0, 0)), w->size());
            return inside.contains(r) && w->width() >= w->sizeHint().width();
        };
        for (ParamField *f : deck->fields()) {
            QVERIFY2(whole(f), qPrintable(f->spec().label));
            // The strip: 4 px under the value, 3 px high, inside the field.
            QWidget *value = f->findChild<ScrubField *>();
            QVERIFY(value);
            QVERIFY2(value->geometry().bottom() + 1 + 3 + 3 <= f->height(), qPrintable(f->spec().label));
        }
        QVERIFY(whole(deck->modeTab(1)));
        QVERIFY(whole(deck->resetButton()));
        if (selected >= 2) {
            QVERIFY(whole(deck->copyButton()));
            QCOMPARE(deck->copyButton()->text(), QStringLiteral("Appliquer aux 2 plans"));
        }
        if (deck->bottomRow())
            QVERIFY(whole(deck->bottomRow()));
    }

    void editsWithoutAClipCommitNothing()
    {
        auto deck = makeDeck();
        QSignalSpy changes(fx.store.get(), &LibraryStore::clipsChanged);
        QVERIFY(!deck->balanceButton()->isEnabled());
        QVERIFY(!deck->pipette(0)->isEnabled());
        QVERIFY(!deck->pipette(1)->isEnabled());

        // The fields, bars and reset still work on the editor.
        CDLBars *slope = deck->barBlocks().at(0);
        drag(slope->bar(1), QPointF(8, slope->bar(1)->height() / 2.0),
             QPointF(8, slope->bar(1)->height() / 2.0 - 55));
        QVERIFY(fx.grade->cdl().slope[0] > 1.0);
        deck->model()->bind(&Primaries::contrast).set(1.2);
        QCOMPARE(fx.grade->primaries().contrast, 1.2);
        QVERIFY(deck->primariesNote()->isVisible());
        QVERIFY(!fx.grade->commitPending());
        QTest::qWait(150);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(fx.stored("a.mov").cdl, std::nullopt);
    }

    void editsReachTheClipOnceAfterThePause()
    {
        auto deck = makeDeck();
        QVERIFY(fx.open("a.mov"));
        QTRY_VERIFY(deck->balanceButton()->isEnabled());
        QVERIFY(deck->pipette(0)->isEnabled());
        QSignalSpy changes(fx.store.get(), &LibraryStore::clipsChanged);

        // Two writes of one field within the pause commit once, the last.
        fx.grade->setCommitDelayMs(400);
        ValueBinding saturation = deck->model()->saturationBinding();
        saturation.set(1.2);
        saturation.set(1.4);
        QVERIFY(fx.grade->commitPending());
        QTRY_VERIFY(!fx.grade->commitPending());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(fx.stored("a.mov").cdl->saturation, 1.4);

        // A primaries write through the bars of mode "prim".
        deck->model()->setMode(QStringLiteral("prim"));
        QTRY_VERIFY(deck->bottomRow());
        fx.grade->setCommitDelayMs(60);
        CDLBars *gain = deck->barBlocks().at(2);
        drag(gain->wheel(), QPointF(10, 6), QPointF(60, 6));
        QVERIFY(std::abs(fx.grade->primaries().gain[0] - 1.1) < 1e-9);
        QCOMPARE(fx.grade->primaries().gain[1], 1.0);
        QTRY_VERIFY(fx.stored("a.mov").primaries.has_value());
        QVERIFY(std::abs(fx.stored("a.mov").primaries->gain[0] - 1.1) < 1e-9);
        // The amber note belongs to mode "cdl" only.
        QVERIFY(!deck->primariesNote());
    }

    void pipettes()
    {
        auto deck = makeDeck();
        QVERIFY(fx.open("a.mov"));
        QTRY_VERIFY(deck->pipette(0)->isEnabled());
        using T = PlayerModel::PickTarget;
        deck->pipette(0)->click();
        QCOMPARE(fx.player->picker(), std::optional<T>(T::black));
        QCOMPARE(deck->pipette(0)->shownColor(), VN::lime);
        QCOMPARE(deck->pipette(1)->shownColor(), VN::text2);
        // The other pipette switches; the armed one disarms.
        deck->pipette(1)->click();
        QCOMPARE(fx.player->picker(), std::optional<T>(T::white));
        deck->pipette(1)->click();
        QCOMPARE(fx.player->picker(), std::nullopt);
    }

    void resetKeepsTheLut()
    {
        auto deck = makeDeck();
        QCOMPARE(deck->resetButton()->shownOpacity(), 0.4);
        fx.grade->setLutPath(QStringLiteral("/luts/show.cube"));
        CDL cdl;
        cdl.offset = {0.01, 0, 0};
        fx.grade->setCdl(cdl);
        Primaries p = Primaries::identity();
        p.hue = 40;
        fx.grade->setPrimaries(p);
        QCOMPARE(deck->resetButton()->shownOpacity(), 1.0);
        deck->resetButton()->click();
        QCOMPARE(fx.grade->cdl(), CDL{});
        QCOMPARE(fx.grade->primaries(), Primaries::identity());
        QCOMPARE(fx.grade->lutPath(), std::optional<QString>(QStringLiteral("/luts/show.cube")));
        QCOMPARE(deck->resetButton()->shownOpacity(), 0.4);

        // At neutral it still resets and previews: with a clip on screen
        // the commit is scheduled.
        QVERIFY(fx.open("b.mov"));
        fx.grade->loadFromClip();
        QVERIFY(!fx.grade->commitPending());
        deck->resetButton()->click();
        QVERIFY(fx.grade->commitPending());
    }

    void lutMenuAndPicker()
    {
        auto deck = makeDeck();
        QVERIFY(fx.open("a.mov"));
        fx.grade->loadFromClip();
        QCOMPARE(deck->lutMenu()->count(), 1);
        QCOMPARE(deck->lutMenu()->itemText(0), QStringLiteral("Aucune"));

        // Cancelled: nothing added, the preview still runs.
        static_cast<QAbstractButton *>(deck->lutAddButton())->click();
        QCOMPARE(fx.picker.requests.size(), 1);
        QCOMPARE(fx.picker.requests.first().message, QStringLiteral("LUT 3D (.cube)"));
        QCOMPARE(fx.picker.requests.first().extensions, QStringList{"cube"});
        QVERIFY(fx.store->project().luts.isEmpty());
        QVERIFY(fx.grade->commitPending());

        // Two files: both added, the last is the editor's LUT; two names
        // alike from different folders show the same title.
        fx.picker.fileAnswers = {{"/day1/Show.cube", "/day2/Show.cube"}};
        static_cast<QAbstractButton *>(deck->lutAddButton())->click();
        QCOMPARE(fx.store->project().luts, (QStringList{"/day1/Show.cube", "/day2/Show.cube"}));
        QCOMPARE(fx.grade->lutPath(), std::optional<QString>(QStringLiteral("/day2/Show.cube")));
        QCOMPARE(deck->lutMenu()->count(), 3);
        QCOMPARE(deck->lutMenu()->itemText(1), QStringLiteral("Show"));
        QCOMPARE(deck->lutMenu()->itemText(2), QStringLiteral("Show"));
        QCOMPARE(deck->lutMenu()->currentIndex(), 2);

        // A path already there is not added twice and still becomes the LUT.
        fx.picker.fileAnswers = {{"/day1/Show.cube"}};
        static_cast<QAbstractButton *>(deck->lutAddButton())->click();
        QCOMPARE(fx.store->project().luts.size(), 2);
        QCOMPARE(fx.grade->lutPath(), std::optional<QString>(QStringLiteral("/day1/Show.cube")));
        QCOMPARE(deck->lutMenu()->currentIndex(), 1);

        // Choosing "Aucune" in the menu removes the editor's LUT.
        Q_EMIT deck->lutMenu()->activated(0);
        QCOMPARE(fx.grade->lutPath(), std::nullopt);
    }
};

RAVESK_TEST_GUI_MAIN(TestGradingDeck)
#include "tst_gradingdeck.moc"
