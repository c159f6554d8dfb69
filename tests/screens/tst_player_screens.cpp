#include "GuiTestMain.h"
#include "PlayerFixture.h"

#include "app/SegmentTabs.h"
#include "media/ClipActions.h"
#include "model/Look.h"
#include "media/ScopeModel.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerClipStrip.h"
#include "screens/grading/PlayerPicture.h"
#include "screens/grading/PlayerScrubber.h"
#include "screens/grading/PlayerTransport.h"
#include "screens/grading/ScopesPanel.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

using namespace ravesk;
using namespace ravesk::test;

class PlayerScreensTest : public QObject
{
    Q_OBJECT

private:
    PlayerFixture m_fx;
    std::unique_ptr<PlayerArea> m_area;
    int m_viewerRequests = 0;

    void show(bool strip = true)
    {
        m_area = std::make_unique<PlayerArea>(*m_fx.store, *m_fx.nav, *m_fx.player, *m_fx.clips, *m_fx.prefs, strip,
                                              [this] { ++m_viewerRequests; });
        m_area->resize(800, 450 + 8 + (strip ? 30 : 0));
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
    }

    void open(const QString &name)
    {
        ClipActions(*m_fx.store, *m_fx.nav, *m_fx.player).open(m_fx.ids.value(name));
    }

    // The frame the picture widget paints now, read from its own pixels.
    qint64 shownCode() const
    {
        PlayerPicture *picture = m_area->picture();
        return PlayerFixture::readCode(picture->grab().toImage(), picture->pictureRect());
    }

    // After a key: the picture shows the frame the player stands on, and
    // that frame is ffmpeg's frame at that index.
    void checkShownFrame(const char *step)
    {
        const qint64 index = m_fx.player->frameIndex();
        QVERIFY2(index >= 0, step);
        QVERIFY2(shownCode() == index, qPrintable(QStringLiteral("%1: shows %2, player at %3")
                                                       .arg(QLatin1String(step)).arg(shownCode()).arg(index)));
        const double d = distance(m_fx.player->currentFrame(), m_fx.reference.value(index));
        QVERIFY2(d < 3.0, qPrintable(QStringLiteral("%1: frame %2 differs from ffmpeg's by %3")
                                         .arg(QLatin1String(step)).arg(index).arg(d)));
    }

    void key(Qt::Key k)
    {
        QTest::keyClick(m_area.get(), k, Qt::NoModifier);
    }
    void letter(char c)
    {
        QTest::keyClick(m_area.get(), c);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_fx.makeMedia(), "the ffmpeg tool makes the test clips and their reference frames");
    }

    void init()
    {
        m_fx.build();
        m_fx.nav->setBurnIn(false); // the burn-in's name chip covers the frame's code
        m_viewerRequests = 0;
    }

    void cleanup()
    {
        m_area.reset();
        m_fx.tearDown();
    }

    // Stepping, shuttle and play / pause from the keyboard, each followed by
    // what the picture paints.
    void keysDriveTheRealPlayer()
    {
        show();
        // Shown with nothing loaded and nothing selected: the first clip of
        // the view.
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("a.mov"));
        QVERIFY(m_area->hasFocus());
        QVERIFY(m_fx.settle(0));
        checkShownFrame("loaded");

        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Right);
        QVERIFY(m_fx.settle(3));
        checkShownFrame("three times right");
        key(Qt::Key_Left);
        QVERIFY(m_fx.settle(2));
        checkShownFrame("left");

        // "l" from a pause plays at 1, then doubles up to 8 and stays there.
        QList<float> rates;
        for (int i = 0; i < 5; ++i) {
            letter('l');
            rates << m_fx.player->rate();
        }
        QCOMPARE(rates, (QList<float>{1, 2, 4, 8, 8}));
        // "K" (capital) pauses as "k" does, on a frame the picture shows.
        QVERIFY(QTest::qWaitFor([&] { return !m_fx.player->prerolling(); }, 30000));
        m_fx.clock.advanceFrames(1, 25);
        QTest::keyClick(m_area.get(), 'K', Qt::ShiftModifier);
        QCOMPARE(m_fx.player->rate(), 0.0f);
        QVERIFY(QTest::qWaitFor([&] { return m_fx.player->frameIndex() >= 2 && shownCode() == m_fx.player->frameIndex(); }, 30000));
        const qint64 paused = m_fx.player->frameIndex();
        QVERIFY(m_fx.settle(paused));
        checkShownFrame("paused by K");

        // Space plays at 1, space pauses.
        key(Qt::Key_Space);
        QCOMPARE(m_fx.player->rate(), 1.0f);
        // The player's clock starts once its first pictures are ready.
        QVERIFY(QTest::qWaitFor([&] { return !m_fx.player->prerolling(); }, 30000));
        m_fx.clock.advanceFrames(5, 25);
        QVERIFY(QTest::qWaitFor([&] { return m_fx.player->frameIndex() >= paused + 4; }, 30000));
        key(Qt::Key_Space);
        QCOMPARE(m_fx.player->rate(), 0.0f);
        QVERIFY(m_fx.settle(m_fx.player->frameIndex()));
        checkShownFrame("played and paused with space");

        // "j" plays backwards at -1 (ProRes decodes every frame alone); "l"
        // then restarts forward play at 1.
        letter('j');
        QCOMPARE(m_fx.player->rate(), -1.0f);
        letter('l');
        QCOMPARE(m_fx.player->rate(), 1.0f);
        letter('k');
        QCOMPARE(m_fx.player->rate(), 0.0f);
        QVERIFY(m_fx.settle(m_fx.player->frameIndex()));
        checkShownFrame("back, forward, paused");

        // The transport's buttons do what the keys do.
        const qint64 before = m_fx.player->frameIndex();
        PlayerTransport *bar = m_area->picture()->transport();
        QVERIFY(bar->isVisible());
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (b->toolTip() == QStringLiteral("Image suivante (→)"))
                QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(13, 13));
        QVERIFY(m_fx.settle(before + 1));
        checkShownFrame("frame forward button");
        QCOMPARE(bar->playButton()->symbol(), QStringLiteral("play.fill"));
        QTest::mouseClick(bar->playButton(), Qt::LeftButton);
        QCOMPARE(m_fx.player->rate(), 1.0f);
        QCOMPARE(bar->playButton()->symbol(), QStringLiteral("pause.fill"));
        QTest::mouseClick(bar->playButton(), Qt::LeftButton);
        QCOMPARE(m_fx.player->rate(), 0.0f);

        // The scrubber seeks where it is clicked, to the end at its right end.
        QTest::mouseClick(m_area->scrubber(), Qt::LeftButton, {}, QPoint(m_area->scrubber()->width() - 1, 4));
        QVERIFY(m_fx.settle(49));
        checkShownFrame("scrubbed to the end");
        QTest::mouseClick(m_area->scrubber(), Qt::LeftButton, {}, QPoint(0, 4));
        QVERIFY(m_fx.settle(0));
        checkShownFrame("scrubbed to the start");
    }

    // Up and down open the neighbouring clips of the view; they do nothing
    // at the ends, nor while the clip is outside the view, where left and
    // right still step.
    void arrowsMoveThroughTheView()
    {
        show();
        QVERIFY(m_fx.settle(0));
        key(Qt::Key_Up);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("a.mov"));
        key(Qt::Key_Down);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("b.mov"));
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{m_fx.ids.value("b.mov")});
        QVERIFY(m_fx.settle(0));
        checkShownFrame("next clip");
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("d.braw"));
        key(Qt::Key_Down);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("d.braw"));
        // The RAW clip without its decoder cannot be shown: the strip still
        // opened it, and the picture says why.
        QVERIFY(!m_area->picture()->current()->isPlayable());

        key(Qt::Key_Up);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("c.mov"));
        QVERIFY(m_fx.settle(0));
        m_fx.nav->setSearch(QStringLiteral("a."));
        QTRY_COMPARE(m_fx.clips->refs().size(), 1);
        key(Qt::Key_Up);
        key(Qt::Key_Down);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("c.mov"));
        key(Qt::Key_Right);
        QVERIFY(m_fx.settle(1));
        checkShownFrame("stepped outside the view");
    }

    void escapeIsTakenOnlyByAnArmedPipette()
    {
        show();
        QVERIFY(m_fx.settleAny());
        QKeyEvent unarmed(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(m_area.get(), &unarmed);
        QVERIFY(!unarmed.isAccepted());

        m_fx.player->setPicker(PlayerModel::PickTarget::white);
        QKeyEvent armed(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(m_area.get(), &armed);
        QVERIFY(armed.isAccepted());
        QVERIFY(!m_fx.player->picker());
    }

    // A pipette click on the black bars does nothing; inside the picture it
    // disarms the pipette before the pick callback gets the point.
    void pipetteClicksInsideThePictureOnly()
    {
        show();
        QVERIFY(m_fx.settleAny());
        m_area->picture()->resize(900, 450); // bars left and right
        QList<std::tuple<PlayerModel::PickTarget, double, double, bool>> picks;
        m_fx.player->onPick = [&](PlayerModel::PickTarget t, double x, double y) {
            picks.append({t, x, y, m_fx.player->picker().has_value()});
        };
        m_fx.player->setPicker(PlayerModel::PickTarget::black);
        const QRectF P = m_area->picture()->pictureRect();
        QCOMPARE(P, QRectF(50, 0, 800, 450));
        QTest::mouseClick(m_area->picture(), Qt::LeftButton, {}, QPoint(20, 200));
        QVERIFY(picks.isEmpty());
        QVERIFY(m_fx.player->picker());
        QTest::mouseClick(m_area->picture(), Qt::LeftButton, {}, QPoint(250, 225));
        QCOMPARE(picks.size(), 1);
        QCOMPARE(std::get<0>(picks[0]), PlayerModel::PickTarget::black);
        QCOMPARE(std::get<1>(picks[0]), 0.25);
        QCOMPARE(std::get<2>(picks[0]), 0.5);
        QVERIFY(!std::get<3>(picks[0]));
        QVERIFY(!m_fx.player->picker());
    }

    // The wipe: the reference (ungraded) picture on the left of the split,
    // the handle dragged past the edge pins the split.
    void wipeShowsTheReferenceLeftOfTheSplit()
    {
        show();
        QVERIFY(m_fx.settle(0));
        PlayerTransport *bar = m_area->picture()->transport();
        QAbstractButton *wipe = nullptr;
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (b->toolTip() == QStringLiteral("Avant / après"))
                wipe = b;
        QVERIFY(wipe);
        QTest::mouseClick(wipe, Qt::LeftButton);
        QVERIFY(m_fx.player->wipe());
        const QRectF P = m_area->picture()->pictureRect();

        // A look without saturation: grey right of the split, the colours of
        // the ungraded picture left of it.
        Look grey;
        grey.name = QStringLiteral("Gris");
        grey.cdl.saturation = 0;
        m_fx.player->setLook(grey, true);
        auto chroma = [](QRgb c) {
            return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
        };
        const QPoint before(int(P.left() + P.width() * 0.3), int(P.center().y()));
        const QPoint after(int(P.left() + P.width() * 0.7), int(P.center().y()));
        QVERIFY(QTest::qWaitFor([&] { return chroma(m_fx.player->currentFrame().pixel(448, 180)) < 8; }, 30000));
        QVERIFY(!m_fx.player->referenceFrame().isNull());
        const QImage split = m_area->picture()->grab().toImage();
        QVERIFY2(chroma(split.pixel(before)) > 60, "the reference shows its colours left of the split");
        QVERIFY2(chroma(split.pixel(after)) < 8, "the graded picture is grey right of the split");
        QCOMPARE(m_fx.player->lookName(), QStringLiteral("Gris"));

        const QPoint handle(int(P.center().x()), int(P.center().y()));
        QTest::mousePress(m_area->picture(), Qt::LeftButton, {}, handle);
        QTest::mouseMove(m_area->picture(), handle + QPoint(30, 0));
        QTest::mouseMove(m_area->picture(), QPoint(int(P.right()) + 40, handle.y()));
        QTest::mouseRelease(m_area->picture(), Qt::LeftButton, {}, QPoint(int(P.right()) + 40, handle.y()));
        QCOMPARE(m_fx.player->wipePosition(), 1.0);
        QTest::mouseClick(wipe, Qt::LeftButton);
        QVERIFY(!m_fx.player->wipe());
    }

    // The transport's toggles and frame-line menu write the navigation; the
    // viewer button asks for the viewer; the bar hides without a clip.
    void transportTogglesAndMenu()
    {
        // An empty view and an empty selection: nothing loads, the bar hides.
        m_fx.nav->setSearch(QStringLiteral("zzz"));
        QTRY_VERIFY(m_fx.clips->refs().isEmpty());
        show(false);
        PlayerTransport *bar = m_area->picture()->transport();
        QVERIFY(!m_fx.player->hasClip());
        QVERIFY(!bar->isVisible());
        m_fx.nav->setSearch(QString());
        open(QStringLiteral("a.mov"));
        QVERIFY(m_fx.settleAny());
        QVERIFY(bar->isVisible());
        QMap<QString, QAbstractButton *> buttons;
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            buttons.insert(b->toolTip(), b);
        QTest::mouseClick(buttons.value("Incrustations"), Qt::LeftButton);
        QVERIFY(m_fx.nav->burnIn());
        QTest::mouseClick(buttons.value("Scopes"), Qt::LeftButton);
        QVERIFY(m_fx.nav->scopesShown());
        QVERIFY(m_area->scopes());
        QCOMPARE(m_area->scopes()->width(), ScopesPanel::panelWidth);
        QTest::mouseClick(buttons.value("Scopes"), Qt::LeftButton);
        QVERIFY(!m_area->scopes());
        QTest::mouseClick(buttons.value("Ouvrir la visionneuse (second écran)"), Qt::LeftButton, {}, QPoint(13, 13));
        QCOMPARE(m_viewerRequests, 1);

        QMenu *menu = bar->frameLineMenu();
        for (QAction *a : menu->actions()) {
            if (a->text() == QLatin1String("2.39:1"))
                a->trigger();
            if (a->text() == QStringLiteral("Zone de sécurité 90 %"))
                a->trigger();
            if (a->text() == QLatin1String("Opaque"))
                a->trigger();
        }
        QCOMPARE(m_fx.nav->frameLine(), FrameLine::r239);
        QVERIFY(m_fx.nav->safeArea());
        QCOMPARE(m_fx.nav->frameMatte(), 1.0);

        // An opaque 2.39 matte hides the picture above the frame line.
        m_fx.nav->setBurnIn(false);
        const QImage shot = m_area->picture()->grab().toImage();
        const QRectF P = m_area->picture()->pictureRect();
        QCOMPARE(qGray(shot.pixel(int(P.center().x()), int(P.top()) + 5)), 0);
        QVERIFY(qGray(shot.pixel(int(P.center().x()), int(P.center().y()))) > 0);

    }

    void clipStripOpensAndMarks()
    {
        m_fx.nav->setLayout(Layout::files);
        show();
        PlayerClipStrip *strip = m_area->clipStrip();
        QVERIFY(strip);
        QCOMPARE(strip->chips().size(), 4);
        QVERIFY(strip->chip(m_fx.ids.value("a.mov"))->current());
        QVERIFY(!strip->chip(m_fx.ids.value("d.braw"))->playable());
        QTest::mouseClick(strip->chip(m_fx.ids.value("c.mov")), Qt::LeftButton);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("c.mov"));
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{m_fx.ids.value("c.mov")});
        QCOMPARE(m_fx.nav->layout(), Layout::qc);
        QVERIFY(strip->chip(m_fx.ids.value("c.mov"))->current());
        QVERIFY(!strip->chip(m_fx.ids.value("a.mov"))->current());
        QVERIFY(m_fx.settle(0));
        checkShownFrame("opened from the strip");
        // A RAW clip without its decoder opens the same way.
        QTest::mouseClick(strip->chip(m_fx.ids.value("d.braw")), Qt::LeftButton);
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("d.braw"));
    }

    // Shown with a clip already loaded, the pane keeps it whatever the
    // selection; shown empty, it loads one of the selected clips.
    void appearingLoadsOnlyWhenNothingIsLoaded()
    {
        m_fx.nav->setSelectedClipIDs({m_fx.ids.value("c.mov")});
        show();
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("c.mov"));
        m_area->hide();
        m_fx.nav->setSelectedClipIDs({m_fx.ids.value("b.mov")});
        m_area->show();
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("c.mov"));
    }

    void gradeStripSelectsOpensAndSteps()
    {
        show(false);
        QVERIFY(m_fx.settle(0));
        GradeStrip strip(*m_fx.grade, *m_fx.store, *m_fx.nav, *m_fx.player, *m_fx.clips);
        strip.resize(800, 56);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        const QList<QUuid> order = {m_fx.ids.value("a.mov"), m_fx.ids.value("b.mov"), m_fx.ids.value("c.mov"),
                                    m_fx.ids.value("d.braw")};
        QCOMPARE(m_fx.grade->order(), order);
        QCOMPARE(strip.thumbs().size(), 4);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("1 / 4"));
        QVERIFY(strip.thumb(order[0])->shown());
        QVERIFY(!strip.pasteButton()->isEnabled());
        QVERIFY(strip.copyButton()->isEnabled());

        // Ctrl-click toggles a clip in the selection, the shown clip stays.
        QTest::mouseClick(strip.thumb(order[2]), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(m_fx.nav->selectedClipIDs(), (QSet<QUuid>{order[0], order[2]}));
        QTest::mouseClick(strip.thumb(order[0]), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{order[2]});
        QCOMPARE(m_fx.player->clipID(), order[0]);
        QVERIFY(strip.thumb(order[0])->shown());
        QVERIFY(strip.thumb(order[2])->selected());

        // A plain click opens; shift-click selects from the clicked clip to
        // the shown one.
        QTest::mouseClick(strip.thumb(order[3]), Qt::LeftButton);
        QCOMPARE(m_fx.player->clipID(), order[3]);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("4 / 4"));
        QTest::mouseClick(strip.thumb(order[1]), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(m_fx.nav->selectedClipIDs(), (QSet<QUuid>{order[1], order[2], order[3]}));
        QCOMPARE(m_fx.player->clipID(), order[3]);

        // Previous and next walk the published order, without wrapping.
        QTest::mouseClick(strip.nextButton(), Qt::LeftButton);
        QCOMPARE(m_fx.player->clipID(), order[3]);
        QTest::mouseClick(strip.previousButton(), Qt::LeftButton);
        QCOMPARE(m_fx.player->clipID(), order[2]);
        QVERIFY(m_fx.settle(0));
        checkShownFrame("previous clip from the grading strip");

        // Copy a grade, then paste it on every clip of the view through the
        // menu's select-all: each clip shows the amber dot.
        CDL warm;
        warm.slope = {1.2, 1.0, 0.9};
        m_fx.grade->setCdl(warm);
        QTest::mouseClick(strip.copyButton(), Qt::LeftButton);
        QVERIFY(strip.pasteButton()->isEnabled());
        QMenu *menu = strip.contextMenu(order[0], &strip);
        QStringList titles;
        for (QAction *a : menu->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"Coller l'étalonnage", "", "Sélectionner tous les plans", "Désélectionner"}));
        menu->actions().at(2)->trigger();
        QCOMPARE(m_fx.nav->selectedClipIDs().size(), 4);
        QTest::mouseClick(strip.pasteButton(), Qt::LeftButton);
        for (const QUuid &id : order)
            QVERIFY(m_fx.store->clipRef(id)->clip.cdl.has_value());
        QTRY_VERIFY(strip.thumb(order[1]) && strip.thumb(order[1])->graded());
        menu->actions().at(3)->trigger();
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{order[2]});
        delete menu;

        // An empty view: the notice, the position – / 0, and an empty order.
        m_fx.nav->setSearch(QStringLiteral("zzz"));
        QTRY_COMPARE(strip.positionLabel()->text(), QStringLiteral("– / 0"));
        QVERIFY(strip.thumbs().isEmpty());
        QVERIFY(m_fx.grade->order().isEmpty());
    }

    // While another page shows, the strips leave the view alone (a scope of a
    // whole feature would be copied and laid out at each search letter), and
    // catch up when they show again.
    void hiddenStripsCatchUpWhenShown()
    {
        show();
        GradeStrip strip(*m_fx.grade, *m_fx.store, *m_fx.nav, *m_fx.player, *m_fx.clips);
        strip.resize(800, 56);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QCOMPARE(m_area->clipStrip()->chips().size(), 4);
        QCOMPARE(strip.thumbs().size(), 4);

        m_area->hide();
        strip.hide();
        QSignalSpy changed(m_fx.clips.get(), &ViewClips::refsChanged);
        m_fx.nav->setSearch(QStringLiteral("b.mov"));
        QVERIFY(changed.wait());
        QCOMPARE(m_fx.clips->rows().size(), 1);
        QCOMPARE(m_area->clipStrip()->chips().size(), 4);
        QCOMPARE(strip.thumbs().size(), 4);

        m_area->show();
        strip.show();
        QCOMPARE(m_area->clipStrip()->chips().size(), 1);
        QVERIFY(m_area->clipStrip()->chip(m_fx.ids.value("b.mov")));
        QCOMPARE(strip.thumbs().size(), 1);
        QCOMPARE(m_fx.grade->order(), QList<QUuid>{m_fx.ids.value("b.mov")});
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("– / 1"));
    }

    // The vectorscope's targets sit where the analysis puts the 75 % bars:
    // each bar's trace lands within one cell of its target's label.
    void vectorscopeTracesLandOnTheirTargets()
    {
        const QList<ScopesPanel::Target> &targets = ScopesPanel::targets();
        QImage bars(240, 135, QImage::Format_RGB32);
        for (int x = 0; x < 240; ++x) {
            const ScopesPanel::Target &t = targets[x / 40];
            const QRgb c = qRgb(qRound(t.red * 255), qRound(t.green * 255), qRound(t.blue * 255));
            for (int y = 0; y < 135; ++y)
                bars.setPixel(x, y, c);
        }
        ScopeModel model;
        model.update(bars, 1);
        const QImage scope = model.vectorscope();
        QVERIFY(!scope.isNull());
        const double S = ScopesPanel::vectorscopeSide;
        const double cell = S / ScopeModel::vectorscopeSize;
        for (const ScopesPanel::Target &t : targets) {
            const QPointF target = ScopesPanel::vectorscopePoint(t.red, t.green, t.blue, S);
            // The nearest lit cell's centre, drawn in the square.
            double best = 1e9;
            for (int row = 0; row < scope.height(); ++row)
                for (int col = 0; col < scope.width(); ++col)
                    if (qAlpha(scope.pixel(col, row)) > 0)
                        best = std::min(best, QLineF(target, QPointF((col + 0.5) * cell, (row + 0.5) * cell)).length());
            QVERIFY2(best <= cell, qPrintable(QStringLiteral("%1: trace %2 px from its target").arg(t.label).arg(best)));
        }
        // The other scale (132 px per unit of colour difference) would put
        // the red target several pixels short of the red trace.
        const ScopesPanel::Target &red = targets[0];
        const double luma = 0.2126 * red.red;
        const QPointF other(75 + 66 * 2 * (red.blue - luma) / 1.8556, 75 - 66 * 2 * (red.red - luma) / 1.5748);
        QVERIFY(QLineF(other, ScopesPanel::vectorscopePoint(red.red, red.green, red.blue, S)).length() > 4);
    }

    // The top scope choice persists; a paused player is analysed again only
    // when its position moves.
    void scopesPanelRefreshesOnChangeAndKeepsItsChoice()
    {
        show(false);
        QVERIFY(m_fx.settle(0));
        {
            ScopesPanel panel(*m_fx.player, *m_fx.prefs);
            QCOMPARE(panel.top(), QStringLiteral("wave"));
            QSignalSpy analysed(&panel.model(), &ScopeModel::waveformChanged);
            panel.tick();
            QCOMPARE(analysed.size(), 1);
            panel.tick();
            QCOMPARE(analysed.size(), 1);
            m_fx.player->step(1);
            QVERIFY(m_fx.settle(1));
            QTRY_VERIFY(m_fx.player->seconds() > 0);
            panel.tick();
            QCOMPARE(analysed.size(), 2);
            panel.tabs()->segments().at(1)->click();
            QCOMPARE(panel.top(), QStringLiteral("parade"));
        }
        ScopesPanel again(*m_fx.player, *m_fx.prefs);
        QCOMPARE(again.top(), QStringLiteral("parade"));
        QVERIFY(again.model().waveform().isNull()); // a new panel starts empty
    }
};

RAVESK_TEST_GUI_MAIN(PlayerScreensTest)
#include "tst_player_screens.moc"
