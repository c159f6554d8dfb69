#include "GuiTestMain.h"
#include "PlayerFixture.h"
#include "StripLooks.h"

#include "ui/SegmentTabs.h"
#include "ui/VN.h"
#include "media/ClipActions.h"
#include "media/RawSource.h"
#include "model/Look.h"
#include "model/MediaSupport.h"
#include "media/ScopeModel.h"
#include "screens/grading/ClipStripView.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerClipStrip.h"
#include "screens/grading/PlayerPicture.h"
#include "screens/grading/PlayerRules.h"
#include "screens/grading/PlayerScrubber.h"
#include "screens/grading/PlayerTransport.h"
#include "screens/grading/ScopesPanel.h"
#include "screens/grading/ViewerWindow.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>

#include <condition_variable>
#include <mutex>

using namespace ravesk;
using namespace ravesk::test;

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *w) { w->installEventFilter(this); }
    int count = 0;
    QRegion region; // what was repainted since the last reset

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            region += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// A RAW clip whose decoder delivers frame 0 at once and holds every later
// frame until it is let go: the player's decoder stays busy meanwhile.
struct HeldRawDecoder
{
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;

    PlayerModel::RawOpener opener()
    {
        return [this](const QString &) {
            auto source = std::make_shared<RawSource>();
            source->frameCount = 250;
            source->frameRate = 25;
            source->frame = [this](uint64_t index, RawSource::Quality, const std::optional<RawSettings> &,
                                   RawError *) {
                if (index > 0) {
                    std::unique_lock lock(mutex);
                    released.wait(lock, [this] { return open; });
                }
                QImage frame(64, 36, QImage::Format_RGB32);
                frame.fill(QColor(int(index % 256), 128, 128));
                return frame;
            };
            return std::make_unique<RawPlayback>(source);
        };
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
    }
};

// Whether a picture holds a pixel within a few levels of a colour.
bool holds(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 6 && std::abs(c.green() - colour.green()) <= 6
                && std::abs(c.blue() - colour.blue()) <= 6)
                return true;
        }
    return false;
}

// Whether a part of a picture holds anything brighter than a dark grey.
bool lit(const QImage &image, const QRect &part)
{
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (qGray(image.pixel(x, y)) > 80)
                return true;
    return false;
}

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

    // At the window's least size with the scopes shown, the picture is
    // narrow: the transport bar stays within it, whole, giving up first its
    // dividers, then the viewer button and the frame-lines menu (both in the
    // menus); the scopes share the panel's height, one under the other.
    void transportAndScopesFitASmallPane()
    {
        show(false);
        open(QStringLiteral("a.mov"));
        QVERIFY(m_fx.settleAny());
        PlayerTransport *bar = m_area->picture()->transport();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->fitWidth(2000), 0);
        m_fx.nav->setScopesShown(true);
        QVERIFY(m_area->scopes());
        m_area->resize(358 + ScopesPanel::panelWidth, 290);
        QTRY_VERIFY(m_area->picture()->width() <= 360);
        QTRY_VERIFY(bar->width() <= m_area->picture()->width() - 16);
        const QRect inPicture(bar->mapTo(m_area->picture(), QPoint(0, 0)), bar->size());
        QVERIFY(m_area->picture()->rect().contains(inPicture));
        QVERIFY(bar->width() >= bar->sizeHint().width());
        QMap<QString, QAbstractButton *> shown;
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (b->isVisibleTo(bar))
                shown.insert(b->toolTip(), b);
        for (const char *kept : {"Image précédente (←)", "Lecture / pause (espace)", "Image suivante (→)", "Scopes"})
            QVERIFY2(shown.contains(QString::fromUtf8(kept)), kept);

        // The three scopes, one under the other inside the panel.
        ScopesPanel *scopes = m_area->scopes();
        QTRY_VERIFY(scopes->height() <= 300);
        QWidget *wave = scopes->findChild<QWidget *>(QStringLiteral("graticule"));
        QWidget *vector = scopes->findChild<QWidget *>(QStringLiteral("vectorscope"));
        QWidget *histogram = scopes->findChild<QWidget *>(QStringLiteral("histogram"));
        QTRY_VERIFY(wave->geometry().bottom() < vector->geometry().top()
                    && vector->geometry().bottom() < histogram->geometry().top()
                    && histogram->geometry().bottom() < scopes->height());
        QCOMPARE(vector->width(), vector->height());

        QAbstractButton *viewer = nullptr;
        for (QAbstractButton *b : bar->findChildren<QAbstractButton *>())
            if (b->toolTip() == QStringLiteral("Ouvrir la visionneuse (second écran)"))
                viewer = b;
        QVERIFY(viewer && !viewer->isVisibleTo(bar));
        // Wide again: the whole bar comes back.
        m_area->resize(1600, 700);
        QTRY_VERIFY(viewer->isVisibleTo(bar));
    }

    void scopeHeights()
    {
        const ScopesPanel::Heights tall = ScopesPanel::heights(800, 24);
        QCOMPARE(tall.graticule, 140);
        QCOMPARE(tall.vectorscope, ScopesPanel::vectorscopeSide);
        QCOMPARE(tall.histogram, 56);
        for (int height : {380, 290, 200}) {
            const ScopesPanel::Heights h = ScopesPanel::heights(height, 24);
            QVERIFY2(16 + 24 + 24 + h.graticule + h.vectorscope + h.histogram <= height, qPrintable(QString::number(height)));
            QVERIFY(h.vectorscope < ScopesPanel::vectorscopeSide && h.vectorscope > 0);
        }
    }

    void clipStripOpensAndMarks()
    {
        m_fx.nav->setLayout(Layout::files);
        show();
        PlayerClipStrip *strip = m_area->clipStrip();
        QVERIFY(strip);
        ClipStripView *chips = strip->view();
        const auto chipAt = [&](const char *name) { return chips->itemRect(chips->indexOf(m_fx.ids.value(name))); };
        QCOMPARE(chips->rows().size(), 4);
        QCOMPARE(chips->current(), chips->indexOf(m_fx.ids.value("a.mov")));
        QVERIFY(near(StripShot(*chips, m_fx.ids.value("a.mov")).fill(), VN::select));
        // The RAW clip's name is dimmed beside a playable one's.
        QVERIFY(StripShot(*chips, m_fx.ids.value("d.braw")).brightestName()
                < StripShot(*chips, m_fx.ids.value("b.mov")).brightestName() - 20);
        QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, chipAt("c.mov").center());
        QCOMPARE(m_fx.player->clipID(), m_fx.ids.value("c.mov"));
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{m_fx.ids.value("c.mov")});
        QCOMPARE(m_fx.nav->layout(), Layout::qc);
        QCOMPARE(chips->current(), chips->indexOf(m_fx.ids.value("c.mov")));
        QVERIFY(near(StripShot(*chips, m_fx.ids.value("c.mov")).fill(), VN::select));
        QVERIFY(near(StripShot(*chips, m_fx.ids.value("a.mov")).fill(), VN::card));
        QVERIFY(m_fx.settle(0));
        checkShownFrame("opened from the strip");
        // A RAW clip without its decoder opens the same way.
        QTest::mouseClick(chips->viewport(), Qt::LeftButton, {}, chipAt("d.braw").center());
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
        ClipStripView *thumbs = strip.view();
        const auto thumbAt = [&](const QUuid &id) { return thumbs->itemRect(thumbs->indexOf(id)).center(); };
        QCOMPARE(thumbs->rows().size(), 4);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("1 / 4"));
        QCOMPARE(thumbs->current(), 0);
        QVERIFY(near(StripShot(*thumbs, order[0]).border(), shownBorder));
        QVERIFY(!strip.pasteButton()->isEnabled());
        QVERIFY(strip.copyButton()->isEnabled());

        // Ctrl-click toggles a clip in the selection, the shown clip stays.
        QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, Qt::ControlModifier, thumbAt(order[2]));
        QCOMPARE(m_fx.nav->selectedClipIDs(), (QSet<QUuid>{order[0], order[2]}));
        QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier, thumbAt(order[0]));
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{order[2]});
        QCOMPARE(m_fx.player->clipID(), order[0]);
        QCOMPARE(thumbs->current(), 0);
        QVERIFY(near(StripShot(*thumbs, order[0]).border(), shownBorder));
        QVERIFY(near(StripShot(*thumbs, order[2]).border(), VN::select));
        QVERIFY(near(StripShot(*thumbs, order[1]).border(), VN::stroke));

        // A plain click opens; shift-click selects from the clicked clip to
        // the shown one.
        QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, {}, thumbAt(order[3]));
        QCOMPARE(m_fx.player->clipID(), order[3]);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("4 / 4"));
        QTest::mouseClick(thumbs->viewport(), Qt::LeftButton, Qt::ShiftModifier, thumbAt(order[1]));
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
        QTRY_VERIFY(near(StripShot(*thumbs, order[1]).dot(), VN::amber));
        menu->actions().at(3)->trigger();
        QCOMPARE(m_fx.nav->selectedClipIDs(), QSet<QUuid>{order[2]});
        delete menu;

        // An empty view: the notice, the position – / 0, and an empty order.
        m_fx.nav->setSearch(QStringLiteral("zzz"));
        QTRY_COMPARE(strip.positionLabel()->text(), QStringLiteral("– / 0"));
        QVERIFY(thumbs->rows().isEmpty());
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
        QCOMPARE(m_area->clipStrip()->view()->rows().size(), 4);
        QCOMPARE(strip.view()->rows().size(), 4);

        m_area->hide();
        strip.hide();
        QSignalSpy changed(m_fx.clips.get(), &ViewClips::refsChanged);
        m_fx.nav->setSearch(QStringLiteral("b.mov"));
        QVERIFY(changed.wait());
        QCOMPARE(m_fx.clips->rows().size(), 1);
        QCOMPARE(m_area->clipStrip()->view()->rows().size(), 4);
        QCOMPARE(strip.view()->rows().size(), 4);

        m_area->show();
        strip.show();
        QCOMPARE(m_area->clipStrip()->view()->rows().size(), 1);
        QCOMPARE(m_area->clipStrip()->view()->indexOf(m_fx.ids.value("b.mov")), 0);
        QCOMPARE(strip.view()->rows().size(), 1);
        QCOMPARE(m_fx.grade->order(), QList<QUuid>{m_fx.ids.value("b.mov")});
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("– / 1"));
    }

    // The clip shown opened again (a click on it in the library) keeps the
    // length its decoder read, though its record has none: the position bar
    // still shows where the player stands and still seeks.
    void reopeningTheShownClipKeepsThePositionBar()
    {
        show();
        QVERIFY(m_fx.settle(0));
        QTRY_COMPARE(m_fx.player->duration(), 2.0);
        open("a.mov");
        QCOMPARE(m_fx.player->duration(), 2.0);
        PlayerScrubber *scrubber = m_area->scrubber();
        QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 2, 4));
        QVERIFY(m_fx.settle(25));
        checkShownFrame("scrubbed to the middle after opening the clip again");
        QTRY_COMPARE(m_fx.player->fraction(), 0.5);
        // While it plays too.
        m_fx.player->play(1);
        open("a.mov");
        QCOMPARE(m_fx.player->rate(), 1.0f);
        QTest::mouseClick(scrubber, Qt::LeftButton, {}, QPoint(scrubber->width() / 4, 4));
        QVERIFY(QTest::qWaitFor([&] { return !m_fx.player->prerolling(); }, 30000));
        m_fx.clock.advanceFrames(2, 25);
        QVERIFY2(QTest::qWaitFor([&] { return m_fx.player->frameIndex() >= 14 && m_fx.player->frameIndex() <= 16; },
                                 30000),
                 qPrintable(QString::number(m_fx.player->frameIndex())));
        m_fx.player->play(0);
    }

    // A clip that cannot be opened says why on the picture, in the design
    // system's colours, and tells screen readers; the scopes drop the traces
    // of the clip shown before. Once the file is back, opening it shows it.
    void aClipThatCannotBeShownSaysWhy()
    {
        m_fx.nav->setScopesShown(true);
        show();
        QVERIFY(m_fx.settle(0));
        ScopesPanel *scopes = m_area->scopes();
        QVERIFY(scopes);
        QTRY_VERIFY(!scopes->model().waveform().isNull());

        const QString path = m_fx.dir.filePath(QStringLiteral("b.mov"));
        const QString away = m_fx.dir.filePath(QStringLiteral("b.away"));
        QVERIFY(QFile::rename(path, away));
        open("b.mov");
        QTRY_VERIFY_WITH_TIMEOUT(!m_fx.player->errorMessage().isEmpty(), 60000);
        QVERIFY(m_fx.player->errorMessage().contains(QStringLiteral("« b.mov » est introuvable")));
        const QImage failed = m_area->picture()->grab().toImage();
        if (!qEnvironmentVariableIsEmpty("RAVESK_SHOTS"))
            failed.save(qEnvironmentVariable("RAVESK_SHOTS") + QStringLiteral("/player_missing_clip.png"));
        QVERIFY(holds(failed, VN::amber)); // the symbol
        PlayerPicture *picture = m_area->picture();
        QCOMPARE(picture->accessibleDescription(), m_fx.player->errorMessage());
        const QRect notice = picture->noticeBox(picture->accessibleDescription()).toAlignedRect();
        QVERIFY(lit(failed, notice.adjusted(0, 36, 0, 0))); // the reason under it
        // The transport bar lies over none of it, on the pane at its size
        // and on the grading page's least player (a small screen at 200 %).
        for (const int height : {m_area->height(), 180}) {
            m_area->resize(m_area->width(), height);
            QTRY_COMPARE(m_area->height(), height);
            QVERIFY(picture->transport()->isVisible());
            const QRect words = picture->noticeBox(picture->accessibleDescription()).toAlignedRect();
            const QString where = QStringLiteral("notice %1..%2, transport from %3, pane %4")
                                      .arg(words.top())
                                      .arg(words.bottom())
                                      .arg(picture->transport()->y())
                                      .arg(height);
            QVERIFY2(!words.intersects(picture->transport()->geometry()), qPrintable(where));
            QVERIFY2(words.top() >= 0, qPrintable(where));
        }
        QVERIFY(scopes->model().waveform().isNull());
        QVERIFY(scopes->model().vectorscope().isNull());
        QVERIFY(scopes->model().histogram().at(0).isEmpty());
        QTest::qWait(2 * ScopesPanel::refreshMs);
        QVERIFY(scopes->model().waveform().isNull());

        QVERIFY(QFile::rename(away, path));
        open("b.mov");
        QVERIFY(m_fx.settle(0));
        checkShownFrame("the file back");
        QVERIFY(m_area->picture()->accessibleDescription().isEmpty());
        QTRY_VERIFY(!scopes->model().waveform().isNull());
    }

    // A RAW clip this build has no decoder for shows its message, and screen
    // readers are told that same message, not the decoder's complaint.
    void anUndecodableRawClipIsDescribedAsDrawn()
    {
        show();
        QVERIFY(m_fx.settle(0));
        QVERIFY(m_area->picture()->accessibleDescription().isEmpty()); // a picture
        open("d.braw");
        const std::optional<Clip> clip = m_area->picture()->current();
        QVERIFY(clip && !clip->isPlayable());
        const QString drawn = PlayerRules::emptyMessage(clip);
        QVERIFY(drawn.startsWith(QStringLiteral("Blackmagic RAW")));
        // Whatever the decoder says meanwhile.
        (void)QTest::qWaitFor([&] { return !m_fx.player->errorMessage().isEmpty(); }, 5000);
        QTRY_COMPARE(m_area->picture()->accessibleDescription(), drawn);
        QTest::qWait(100);
        QCOMPARE(m_area->picture()->accessibleDescription(), drawn);
        const QImage shown = m_area->picture()->grab().toImage();
        QVERIFY(lit(shown, m_area->picture()->noticeBox(drawn).toAlignedRect().adjusted(0, 36, 0, 0))); // the message is drawn
        open("b.mov");
        QVERIFY(m_fx.settle(0));
        QVERIFY(m_area->picture()->accessibleDescription().isEmpty());
    }

    // Another clip opened at the same position (both paused on their first
    // frame) is analysed anew: the traces are never the clip's before.
    void scopesFollowAnotherClipAtTheSamePosition()
    {
        m_fx.nav->setScopesShown(true);
        show(false);
        QVERIFY(m_fx.settle(0));
        ScopesPanel *scopes = m_area->scopes();
        QTRY_VERIFY(!scopes->model().waveform().isNull());
        const qint64 before = scopes->model().waveform().cacheKey();
        open("c.mov");
        QVERIFY(m_fx.settle(0));
        QCOMPARE(m_fx.player->seconds(), 0.0);
        QTRY_VERIFY(!scopes->model().waveform().isNull() && scopes->model().waveform().cacheKey() != before);
    }

    // Each page's player pane has its own scopes: only the one on screen
    // analyses, at most five times a second while the clip plays.
    void hiddenScopesDoNoWork()
    {
        m_fx.nav->setScopesShown(true);
        QStackedWidget pages;
        QList<PlayerArea *> areas;
        for (int i = 0; i < 3; ++i) {
            areas << new PlayerArea(*m_fx.store, *m_fx.nav, *m_fx.player, *m_fx.clips, *m_fx.prefs, i < 2, [] {});
            pages.addWidget(areas.last());
        }
        pages.resize(800, 500);
        pages.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pages));
        QVERIFY(m_fx.settle(0));
        // Each page visited once.
        for (int i : {1, 2, 0}) {
            pages.setCurrentIndex(i);
            QTest::qWait(50);
        }
        QList<std::shared_ptr<QSignalSpy>> analyses;
        for (PlayerArea *area : areas)
            analyses << std::make_shared<QSignalSpy>(&area->scopes()->model(), &ScopeModel::waveformChanged);
        m_fx.player->play(1); // the manual clock holds the frame: every tick analyses
        QTest::qWait(1000 + ScopesPanel::refreshMs / 2);
        m_fx.player->play(0);
        QVERIFY2(analyses[0]->size() >= 2 && analyses[0]->size() <= 6, qPrintable(QString::number(analyses[0]->size())));
        QCOMPARE(analyses[1]->size(), 0);
        QCOMPARE(analyses[2]->size(), 0);

        // The page shown again brings its scopes up to date at once.
        m_fx.player->step(5);
        QVERIFY(m_fx.settle(5));
        QTRY_VERIFY(m_fx.player->seconds() > 0);
        pages.setCurrentIndex(2);
        QCOMPARE(analyses[2]->size(), 1);
        QCOMPARE(analyses[1]->size(), 0);
    }

    // On the RAW path the time goes on while the decoder is late with a
    // frame: the viewer's timecode and the picture's burn-in follow it, not
    // only the frames.
    void rawTimecodeFollowsTheTimeWhileTheDecoderIsBusy()
    {
        MediaSupport::setBrawAvailable(true);
        HeldRawDecoder decoder;
        PlayerModel::Options options;
        options.clock = &m_fx.clock;
        options.audio = [] { return std::unique_ptr<AudioOutput>(); };
        options.rawOpener = decoder.opener();
        PlayerModel player(options);
        // Whatever happens, the held frame goes before the player waits for it.
        const auto atEnd = qScopeGuard([&] {
            decoder.release();
            MediaSupport::setBrawAvailable(false);
        });
        m_fx.nav->setBurnIn(true);
        ViewerWindow viewer(player, *m_fx.nav);
        viewer.resize(640, 360);
        PlayerPicture picture(*m_fx.store, *m_fx.nav, player, [] {});
        picture.resize(640, 360);
        viewer.show();
        picture.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        QVERIFY(QTest::qWaitForWindowExposed(&picture));

        const ClipRef ref = *m_fx.store->clipRef(m_fx.ids.value("d.braw"));
        player.load(*m_fx.store->card(m_fx.cardID), ref.clip, std::nullopt);
        QVERIFY(player.isRaw());
        QTRY_VERIFY(!player.rawImage().isNull());
        QTest::qWait(100);
        QCOMPARE(viewer.burnInText(), QStringLiteral("10:00:00:00"));

        player.play(1);
        m_fx.clock.advanceUs(40000 + 20000);
        QTRY_COMPARE(player.brawIndex(), quint64(1)); // frame 1 is held: the decoder stays busy
        PaintCounter viewerPaints(&viewer);
        PaintCounter picturePaints(&picture);
        QTest::qWait(100);
        viewerPaints.count = picturePaints.count = 0;
        viewerPaints.region = picturePaints.region = QRegion();
        m_fx.clock.advanceUs(10 * 40000);
        QTRY_VERIFY(player.seconds() > 0.4);
        QCOMPARE(viewer.burnInText(), QStringLiteral("10:00:00:11"));
        QTRY_VERIFY(viewerPaints.count > 0);
        QVERIFY(viewerPaints.region.contains(viewer.burnInRect().toAlignedRect()));
        QTRY_VERIFY(picturePaints.count > 0);

        player.stopBRAW();
    }

    // The target labels are centred where they belong, to two decimals;
    // each bar's trace, at 75 % and at 100 %, lies beyond its label on the
    // line from the centre, clear of the label's text.
    void vectorscopeTargetsSitInsideTheirTraces()
    {
        const QList<ScopesPanel::Target> &targets = ScopesPanel::targets();
        const QMap<QString, QPointF> expected = {{"R", {63.66, 25.5}},    {"V", {36.84, 119.96}},
                                                 {"B", {124.5, 79.54}},   {"Cy", {86.34, 124.5}},
                                                 {"Mg", {113.16, 30.04}}, {"J", {25.5, 70.46}}};
        QCOMPARE(targets.size(), expected.size());
        for (const ScopesPanel::Target &t : targets) {
            const QPointF at = ScopesPanel::labelPoint(t);
            QVERIFY2(std::abs(at.x() - expected.value(t.label).x()) < 0.005
                         && std::abs(at.y() - expected.value(t.label).y()) < 0.005,
                     qPrintable(QStringLiteral("%1 at (%2, %3)").arg(t.label).arg(at.x()).arg(at.y())));
        }

        const double S = ScopesPanel::vectorscopeSide;
        const double cell = S / ScopeModel::vectorscopeSize;
        const QPointF centre(S / 2, S / 2);
        for (const double level : {0.75, 1.0}) {
            for (const ScopesPanel::Target &t : targets) {
                QImage bar(240, 135, QImage::Format_RGB32);
                const double scale = level / 0.75;
                bar.fill(QColor::fromRgbF(float(t.red * scale), float(t.green * scale), float(t.blue * scale)));
                ScopeModel model;
                model.update(bar, 1);
                QPointF trace;
                int lit = 0;
                for (int row = 0; row < model.vectorscope().height(); ++row)
                    for (int col = 0; col < model.vectorscope().width(); ++col)
                        if (qAlpha(model.vectorscope().pixel(col, row)) > 0) {
                            trace = QPointF((col + 0.5) * cell, (row + 0.5) * cell);
                            ++lit;
                        }
                QCOMPARE(lit, 1);
                const QPointF label = ScopesPanel::labelPoint(t);
                const QLineF toLabel(centre, label);
                const QLineF toTrace(centre, trace);
                const QString what = QStringLiteral("%1 at %2 %: label %3 px out, trace %4 px out, %5° apart")
                                         .arg(t.label).arg(level * 100).arg(toLabel.length()).arg(toTrace.length())
                                         .arg(toLabel.angleTo(toTrace));
                const double apart = std::min(toLabel.angleTo(toTrace), 360 - toLabel.angleTo(toTrace));
                QVERIFY2(apart < 4, qPrintable(what));
                // Beyond the label's text (7 pixels high), and at 75 % close
                // to it.
                QVERIFY2(QLineF(label, trace).length() >= 4.5, qPrintable(what));
                QVERIFY2(toTrace.length() > toLabel.length(), qPrintable(what));
                if (level == 0.75)
                    QVERIFY2(QLineF(label, trace).length() <= 9, qPrintable(what));
            }
        }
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
