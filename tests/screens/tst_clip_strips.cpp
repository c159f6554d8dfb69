// The clip strips of the player's pages and of the grading page over large
// views: chips painted over the view's rows, only those in sight; the clip
// in the player marked and centred whichever key or command moved it; a
// click, a context menu and screen readers reaching every clip by its name.

#include "AccessibleTree.h"
#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "StripLooks.h"

#include "ui/Fonts.h"
#include "ui/VN.h"
#include "app/ViewClips.h"
#include "media/ClipActions.h"
#include "media/GradeSession.h"
#include "media/PlayerModel.h"
#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "platform/Preferences.h"
#include "screens/grading/ClipStripView.h"
#include "screens/grading/GradeStrip.h"
#include "screens/grading/PlayerArea.h"
#include "screens/grading/PlayerClipStrip.h"
#include "screens/grading/PlayerRules.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// Whether item `i` lies in the middle of the viewport (within a pixel).
bool centred(const ClipStripView &view, qsizetype i)
{
    return std::abs(view.itemRect(i).center().x() - view.viewport()->width() / 2) <= 1;
}

} // namespace

class ClipStripsTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Preferences> m_prefs;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<Navigation> m_nav;
    std::unique_ptr<PlayerModel> m_player;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<GradeSession> m_grade;
    std::unique_ptr<ViewClips> m_clips;
    std::unique_ptr<PlayerArea> m_area;
    std::unique_ptr<GradeStrip> m_strip;

    // A view of `clips` clips (no media behind them) with both strips shown.
    void make(int clips)
    {
        m_prefs = std::make_unique<Preferences>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_store = std::make_unique<LibraryStore>();
        m_store->setLibrary(fixtureLibrary({.days = 2, .cards = std::max(4, clips / 100), .clips = clips}));
        m_nav = std::make_unique<Navigation>(*m_prefs);
        m_nav->setScope(LibraryScope::all());
        m_player = std::make_unique<PlayerModel>();
        m_log = std::make_unique<AppLog>();
        m_grade = std::make_unique<GradeSession>(*m_store, *m_player, *m_nav, *m_log);
        m_clips = std::make_unique<ViewClips>(m_store.get(), m_nav.get());
        m_area = std::make_unique<PlayerArea>(*m_store, *m_nav, *m_player, *m_clips, *m_prefs, true, [] {});
        m_area->resize(800, 450 + 8 + 30);
        m_area->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_area.get()));
        m_strip = std::make_unique<GradeStrip>(*m_grade, *m_store, *m_nav, *m_player, *m_clips);
        m_strip->resize(800, 56);
        m_strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_strip.get()));
    }

    ClipStripView &chips() const { return *m_area->clipStrip()->view(); }
    ClipStripView &thumbs() const { return *m_strip->view(); }
    QUuid idAt(qsizetype i) const { return m_clips->rows().at(i).id(); }
    void open(qsizetype i) { ClipActions(*m_store, *m_nav, *m_player).open(idAt(i)); }

private Q_SLOTS:
    void cleanup()
    {
        m_strip.reset();
        m_area.reset();
        m_clips.reset();
        m_grade.reset();
        m_log.reset();
        m_player.reset();
        m_nav.reset();
        m_store.reset();
        m_prefs.reset();
    }

    // A chip is as wide as its name in the chip's font, 8 px each side,
    // bold for the clip in the player, whatever letters the name holds.
    void chipsAreAsWideAsTheirNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("camera") << QStringLiteral("A001C001_230412_R1AB.mov");
        QTest::newRow("upper case") << QStringLiteral("B002_C014_0412XY.MXF");
        QTest::newRow("ligatures") << QStringLiteral("x->y==z www fi fl <= != .mov");
        QTest::newRow("accents") << QStringLiteral("Scène_été_Ça_àéîöü_ßñ.mov");
        QTest::newRow("dash") << QStringLiteral("Scène 12 – prise 3.mov");
        QTest::newRow("combining") << QStringLiteral("Sce\u0300ne.mov");
        QTest::newRow("soft hyphen") << QStringLiteral("pri\u00adse.mov");
        QTest::newRow("ideographs") << QStringLiteral("日本語の素材.mov");
        QTest::newRow("empty") << QString();
    }
    void chipsAreAsWideAsTheirNames()
    {
        QFETCH(QString, name);
        const QFontMetrics regular(Fonts::mono(10, QFont::Normal));
        const QFontMetrics bold(Fonts::mono(10, QFont::Bold));
        QCOMPARE(PlayerClipStrip::chipWidth(name, false), regular.horizontalAdvance(name) + 16);
        QCOMPARE(PlayerClipStrip::chipWidth(name, true), bold.horizontalAdvance(name) + 16);
    }

    // The chips of the player's strip: the clip in the player wider and on
    // the selection colour, the ones after it moved along; each chip where
    // its name says.
    void chipsLieSideBySide()
    {
        make(40);
        open(3);
        ClipStripView &view = chips();
        QCOMPARE(view.current(), 3);
        QVERIFY(centred(view, 3));
        const int scrolled = view.horizontalScrollBar()->value();
        int x = 8;
        for (qsizetype i = 0; i < 8; ++i) {
            const QRect r = view.itemRect(i);
            QCOMPARE(r.left() + scrolled, x);
            QCOMPARE(r.top(), 5);
            QCOMPARE(r.height(), 20);
            QCOMPARE(r.width(), PlayerClipStrip::chipWidth(m_clips->rows().at(i).clip->fileName, i == 3));
            x += r.width() + 2;
        }
        QVERIFY(near(StripShot(view, idAt(3)).fill(), VN::select));
        QVERIFY(near(StripShot(view, idAt(4)).fill(), VN::card));
        QCOMPARE(view.contentSize().width(), view.itemRect(39).right() + 1 + 8 + scrolled);
    }

    // A whole feature: no widget per clip, and a paint draws only the chips
    // in sight, at the start as in the middle. A search letter refills both
    // strips with the clips that pass it, still without a widget per clip.
    void onlyTheChipsInSightArePainted()
    {
        make(20000);
        const int widgets = int(m_area->findChildren<QWidget *>().size() + m_strip->findChildren<QWidget *>().size());
        QVERIFY2(widgets < 60, qPrintable(QString::number(widgets)));
        for (ClipStripView *view : {&chips(), &thumbs()}) {
            QCOMPARE(view->rows().size(), 20000);
            view->viewport()->repaint();
            const auto [first, last] = view->paintedRange();
            QCOMPARE(first, 0);
            QVERIFY2(last - first < 40, qPrintable(QString::number(last - first)));
            QVERIFY(view->itemRect(last).left() < view->viewport()->width());
            QVERIFY(view->itemRect(last + 1).left() >= view->viewport()->width());
        }
        open(12345);
        for (ClipStripView *view : {&chips(), &thumbs()}) {
            QCOMPARE(view->current(), 12345);
            QVERIFY(centred(*view, 12345));
            view->viewport()->repaint();
            const auto [first, last] = view->paintedRange();
            QVERIFY(first <= 12345 && 12345 <= last);
            QVERIFY2(last - first < 40, qPrintable(QString::number(last - first)));
        }
        // The position is read whole, however many clips the view holds.
        QApplication::processEvents();
        const QLabel *position = m_strip->positionLabel();
        QCOMPARE(position->text(), QStringLiteral("12346 / 20000"));
        QVERIFY2(position->width() >= position->fontMetrics().horizontalAdvance(position->text()),
                 qPrintable(QString::number(position->width())));

        const QString letter = m_clips->rows().at(700).clip->fileName.left(5);
        QSignalSpy changed(m_clips.get(), &ViewClips::refsChanged);
        m_nav->setSearch(letter);
        QVERIFY(changed.wait());
        const qsizetype passing = m_clips->rows().size();
        QVERIFY(passing > 0 && passing < 20000);
        QVERIFY(m_clips->rows().sameList(chips().rows()));
        QVERIFY(m_clips->rows().sameList(thumbs().rows()));
        QCOMPARE(m_grade->order(), PlayerRules::ids(m_clips->rows()));
        QCOMPARE(m_strip->positionLabel()->text(), PlayerRules::position(m_clips->rows(), m_player->clipIDValue()));
        QCOMPARE(int(m_area->findChildren<QWidget *>().size() + m_strip->findChildren<QWidget *>().size()), widgets);
    }

    // The strips take no keys of their own: the player's arrows and the
    // grading commands move the clip in the player, and both strips mark it
    // and bring it to the middle.
    void theKeysThatMoveTheClipMoveTheMark()
    {
        make(300);
        open(150);
        m_area->setFocus();
        QTest::keyClick(m_area.get(), Qt::Key_Down);
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(151)));
        for (ClipStripView *view : {&chips(), &thumbs()}) {
            QCOMPARE(view->current(), 151);
            QVERIFY(centred(*view, 151));
        }
        QTest::keyClick(m_area.get(), Qt::Key_Up);
        QTest::keyClick(m_area.get(), Qt::Key_Up);
        QCOMPARE(chips().current(), 149);
        m_grade->step(1);
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(150)));
        QCOMPARE(thumbs().current(), 150);
        QVERIFY(centred(thumbs(), 150));
        QCOMPARE(m_strip->positionLabel()->text(), QStringLiteral("151 / 300"));
        // At the ends the strips scroll only as far as the clips go.
        open(0);
        QCOMPARE(chips().horizontalScrollBar()->value(), 0);
        QCOMPARE(thumbs().itemRect(0).left(), 0);
        open(299);
        QCOMPARE(chips().horizontalScrollBar()->value(), chips().horizontalScrollBar()->maximum());
        QTest::keyClick(m_area.get(), Qt::Key_Down);
        QCOMPARE(chips().current(), 299);
    }

    // A click on a chip opens the clip under the pointer, wherever the strip
    // is scrolled; a press on one chip released on another opens nothing.
    void aClickOpensTheClipUnderThePointer()
    {
        make(300);
        open(200);
        ClipStripView &view = chips();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.itemRect(202).center());
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(202)));
        QCOMPARE(m_nav->selectedClipIDs(), QSet<QUuid>{idAt(202)});
        QCOMPARE(view.current(), 202);
        QVERIFY(centred(view, 202));

        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.itemRect(201).center());
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.itemRect(203).center());
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(202)));
        // Between two chips nothing opens.
        const QPoint gap(view.itemRect(203).right() + 2, view.itemRect(203).center().y());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, gap);
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(202)));

        // The grading strip: a click opens, ⌃-click adds to the selection.
        ClipStripView &grading = thumbs();
        QTest::mouseClick(grading.viewport(), Qt::LeftButton, {}, grading.itemRect(204).center());
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(204)));
        QTest::mouseClick(grading.viewport(), Qt::LeftButton, Qt::ControlModifier, grading.itemRect(206).center());
        QCOMPARE(m_nav->selectedClipIDs(), (QSet<QUuid>{idAt(204), idAt(206)}));
        QVERIFY(near(StripShot(grading, idAt(204)).border(), shownBorder));
        QVERIFY(near(StripShot(grading, idAt(206)).border(), VN::select));
        QVERIFY(near(StripShot(grading, idAt(205)).border(), VN::stroke));
    }

    // A thumbnail's context menu: the grading strip's three commands for the
    // clip under the pointer; none between thumbnails.
    void aThumbnailHasItsMenu()
    {
        make(30);
        open(10);
        ClipStripView &view = thumbs();
        QContextMenuEvent between(QContextMenuEvent::Mouse, QPoint(view.itemRect(11).right() + 2, 20));
        QApplication::sendEvent(view.viewport(), &between);
        QVERIFY(!QApplication::activePopupWidget());
        const QPoint at = view.itemRect(11).center();
        QContextMenuEvent on(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &on);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QStringList titles;
        for (QAction *a : menu->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{"Coller l'étalonnage", "", "Sélectionner tous les plans", "Désélectionner"}));
        menu->actions().at(2)->trigger();
        QCOMPARE(m_nav->selectedClipIDs().size(), 30);
        menu->close();
    }

    // Screen readers find every chip by its clip's name, the ones out of
    // sight too, with its place on screen, and can press it; the grading
    // strip's thumbnails describe their clip as their tooltip does.
    void everyChipIsFoundByName()
    {
        make(300);
        open(0);
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_area.get());
        const QString farName = m_clips->rows().at(250).clip->fileName;
        QAccessibleInterface *far = findAccessible(root, QAccessible::Button, farName);
        QVERIFY(far);
        QVERIFY(far->isValid());
        QVERIFY(far->state().offscreen);
        QCOMPARE(far->parent()->text(QAccessible::Name), QStringLiteral("Bande des plans"));
        QCOMPARE(far->parent()->indexOfChild(far), 250);
        QVERIFY(far->actionInterface());
        far->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_player->clipIDValue(), std::optional<QUuid>(idAt(250)));
        QVERIFY(!far->state().offscreen);
        const QRect r = chips().itemRect(250);
        QCOMPARE(far->rect(), QRect(chips().viewport()->mapToGlobal(r.topLeft()), r.size()));
        QCOMPARE(far->parent()->childAt(far->rect().center().x(), far->rect().center().y()), far);

        QAccessibleInterface *thumb =
            findAccessible(QAccessible::queryAccessibleInterface(m_strip.get()), QAccessible::Button, farName);
        QVERIFY(thumb);
        QCOMPARE(thumb->text(QAccessible::Description), PlayerRules::thumbHelp(*m_clips->rows().at(250).clip));

        // Once the view no longer holds the clip, its item is gone, and the
        // grading strip's notice is found instead.
        QSignalSpy changed(m_clips.get(), &ViewClips::refsChanged);
        m_nav->setSearch(QStringLiteral("zzz"));
        QVERIFY(changed.wait());
        QVERIFY(!far->isValid());
        QVERIFY(!findAccessible(root, QAccessible::Button, farName));
        QVERIFY(findAccessible(QAccessible::queryAccessibleInterface(m_strip.get()), QAccessible::StaticText,
                               QStringLiteral("Aucun plan dans cette vue.")));
    }
};

RAVESK_TEST_GUI_MAIN(ClipStripsTest)
#include "tst_clip_strips.moc"
