/*
 * Checks the shared interface controls in two ways: rule functions are called with plain values,
 * and live widgets are driven by mouse and key events while spies or lambdas record what they
 * report. Widgets live on the stack, under a parent or in a unique_ptr, so tests hardly affect one
 * another; the store behind PopupMenu::keep() is the exception, since it outlasts the call that
 * filled it. Several tests wait for the window to be exposed before they send input or read
 * geometry.
 */
#include "GuiTestMain.h"

#include "ui/Fonts.h"
#include "ui/Handles.h"
#include "ui/Indicators.h"
#include "ui/KV.h"
#include "ui/Panels.h"
#include "ui/PopupMenu.h"
#include "ui/SectionLabel.h"
#include "ui/SegmentTabs.h"
#include "ui/SheetFrame.h"
#include "app/Tiles.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNField.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace ravesk;

// The shared controls: their rules without painting, and their wiring driven
// the way a user drives them.
class TestDesignControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void buttonLooks_data();
    void buttonLooks();
    void buttonOpacity();
    void buttonSizes();
    void buttonDefaultAndCancelInADialog();
    void fieldEditsKeystrokeByKeystroke();
    void segmentTabs();
    void segmentTabsWithoutItemsOrMatch();
    void popupMenuKeepsTargetsOfTheLastMenu();
    void sectionLabelShowsCapitals();
    void meterWidth_data();
    void meterWidth();
    void stars();
    void countdownRules_data();
    void countdownRules();
    void countdownTimelineStopsWhileHeld();
    void speedGraphRules();
    void statBoxShrinksThenCuts();
    void dashedTileHover();
    void kvShortensInTheMiddle();
    void thumbFillArea();
    void handleDrags_data();
    void handleDrags();
    void handlesDrivenByMouse();
    void sheetFrameClosesOnEscapeAndFermer();
};

// Each row sets the fields that matter and leaves the others at their defaults. Prominent buttons
// are filled with their tint and have no visible border. Lime, amber and text tints take the dark
// background colour for their label, while sky and the default tint take white.
void TestDesignControls::buttonLooks_data()
{
    QTest::addColumn<VNButtonStyle>("style");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<int>("weight");
    QTest::newRow("prominent lime") << VNButtonStyle{.prominent = true, .tint = VN::lime} << VN::bg << VN::lime
                                    << VN::clear << int(QFont::DemiBold);
    // The tint is given as numbers instead of the named constant, so the choice of label colour
    // must go by colour value.
    QTest::newRow("prominent amber built from components")
        << VNButtonStyle{.prominent = true, .tint = QColor(255, 181, 71)} << VN::bg << VN::amber << VN::clear
        << int(QFont::DemiBold);
    QTest::newRow("prominent text tint") << VNButtonStyle{.prominent = true, .tint = VN::text} << VN::bg << VN::text
                                         << VN::clear << int(QFont::DemiBold);
    QTest::newRow("prominent sky") << VNButtonStyle{.prominent = true, .tint = VN::sky} << VN::white << VN::sky
                                   << VN::clear << int(QFont::DemiBold);
    QTest::newRow("prominent default tint") << VNButtonStyle{.prominent = true} << VN::white << VN::select
                                            << VN::clear << int(QFont::DemiBold);
    // Prominent wins: the look equals that of the default prominent button, with no coral.
    QTest::newRow("prominent and destructive") << VNButtonStyle{.prominent = true, .destructive = true}
                                               << VN::white << VN::select << VN::clear << int(QFont::DemiBold);
    // Destructive changes the label colour alone; fill, border and weight are those of a plain
    // button.
    QTest::newRow("destructive") << VNButtonStyle{.destructive = true} << VN::coral << VN::cardHover
                                 << VN::strokeStrong << int(QFont::Normal);
    QTest::newRow("plain") << VNButtonStyle{} << VN::text << VN::cardHover << VN::strokeStrong << int(QFont::Normal);
}

void TestDesignControls::buttonLooks()
{
    QFETCH(VNButtonStyle, style);
    QFETCH(QColor, text);
    QFETCH(QColor, fill);
    QFETCH(QColor, border);
    QFETCH(int, weight);
    QCOMPARE(style.textColor(), text);
    QCOMPARE(style.fill(), fill);
    QCOMPARE(style.border(), border);
    QCOMPARE(int(style.fontWeight()), weight);
}

// The arguments are enabled, then pressed. Disabled wins over pressed, so both disabled cases give
// 0.4.
void TestDesignControls::buttonOpacity()
{
    QCOMPARE(VNButtonStyle::opacity(false, false), 0.4);
    QCOMPARE(VNButtonStyle::opacity(false, true), 0.4);
    QCOMPARE(VNButtonStyle::opacity(true, true), 0.75);
    QCOMPARE(VNButtonStyle::opacity(true, false), 1.0);

    // Drawn: a disabled prominent button keeps its tint at 0.4 over the
    // background; a pressed one is drawn at 0.75.
    QWidget host;
    // An opaque black backdrop makes the blend easy to predict: over black, each channel is simply
    // the tint's value times the opacity.
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::black);
    host.setPalette(pal);
    auto *b = VNButtonStyle{.prominent = true, .tint = VN::lime}.button(QStringLiteral("Démarrer"), &host);
    b->setGeometry(0, 0, 100, 24);
    // Renders the host with its children into an image and reads one pixel. grab() works without
    // showing the window, so this test never opens one.
    auto probe = [&](QPoint at) { return host.grab().toImage().pixelColor(at); };
    // At x = 4 the point lies left of the label, which is inset by 12 px, so the probe reads the
    // fill and not a letter.
    const QPoint inside(4, 12);
    QCOMPARE(probe(inside), VN::lime);
    host.setEnabled(false); // a disabled container disables the button's look too
    const QColor dim = probe(inside);
    // With 245 as lime's green channel, 245 × 0.4 = 98 is expected when disabled, and 245 × 0.75 =
    // 183.75, rounded to 184, when pressed. The margin of 2 absorbs rounding in the blend.
    QVERIFY2(std::abs(dim.green() - qRound(245 * 0.4)) <= 2, qPrintable(dim.name()));
    host.setEnabled(true);
    b->setDown(true);
    const QColor pressed = probe(inside);
    QVERIFY2(std::abs(pressed.green() - qRound(245 * 0.75)) <= 2, qPrintable(pressed.name()));
    b->setDown(false);
    // Back to full tint, which shows that neither state leaves a trace in the button.
    QCOMPARE(probe(inside), VN::lime);
}

void TestDesignControls::buttonSizes()
{
    const VNButtonStyle compact{.compact = true};
    QCOMPARE(compact.fontPixelSize(), 11);
    QCOMPARE(compact.horizontalInset(), 8);
    QCOMPARE(compact.minimumHeight(), 20);
    QCOMPARE(VNButtonStyle{}.fontPixelSize(), 12);
    QCOMPARE(VNButtonStyle{}.horizontalInset(), 12);
    QCOMPARE(VNButtonStyle{}.minimumHeight(), 24);

    // These buttons have no parent, so the unique_ptrs own them.
    std::unique_ptr<QPushButton> small(compact.button(QStringLiteral("Fermer")));
    std::unique_ptr<QPushButton> normal(VNButtonStyle{}.button(QStringLiteral("Fermer")));
    QCOMPARE(small->sizeHint().height(), 20);
    QCOMPARE(normal->sizeHint().height(), 24);
    QCOMPARE(small->font().pixelSize(), 11);
    const int text = QFontMetrics(normal->font()).horizontalAdvance(QStringLiteral("Fermer"));
    // The width is the text plus the 12 px inset on both sides, hence 24.
    QCOMPARE(normal->sizeHint().width(), text + 24);
    // A label taller than the minimum makes the button taller.
    normal->setIcon(QIcon(QPixmap(40, 40)));
    // A 40 px icon exceeds the 24 px minimum, so the hint must follow the content: the minimum is
    // a floor, not a fixed height.
    normal->setIconSize(QSize(40, 40));
    QCOMPARE(normal->sizeHint().height(), 40);
    // The style can be read back from the finished button, and compares equal to the one that made
    // it.
    QCOMPARE(*VNButtonStyle::of(small.get()), compact);
}

void TestDesignControls::buttonDefaultAndCancelInADialog()
{
    QDialog dialog;
    auto *row = new QHBoxLayout(&dialog);
    auto *cancel = VNButtonStyle{}.button(QStringLiteral("Annuler"), &dialog);
    auto *ok = VNButtonStyle{.prominent = true}.button(QStringLiteral("Démarrer"), &dialog);
    row->addWidget(cancel);
    row->addWidget(ok);
    // Annuler comes first in the row, so Démarrer must be made the default explicitly for Return
    // to reach it.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // open() returns at once, unlike exec(), so the test can send keys itself. They go to the
    // dialog, which passes Return to the default button and turns Escape into a rejection.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Accepting has hidden the dialog, so it is opened again for the Escape case.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void TestDesignControls::fieldEditsKeystrokeByKeystroke()
{
    VNField field(QStringLiteral("Nom"), QStringLiteral("Tournage"), true);
    QStringList seen;
    // Records each report in turn, so the list shows both the number of reports and the exact text
    // of each.
    connect(&field, &VNField::textEdited, this, [&](const QString &t) { seen << t; });
    QTest::keyClicks(field.lineEdit(), QStringLiteral(" A "));
    QCOMPARE(seen, (QStringList{" ", " A", " A "})); // nothing trimmed
    QCOMPARE(field.lineEdit()->placeholderText(), QStringLiteral("Tournage"));
    QCOMPARE(field.lineEdit()->font().family(), Fonts::monoFamily());
    QCOMPARE(field.lineEdit()->font().pixelSize(), 12);
    QCOMPARE(field.lineEdit()->accessibleName(), QStringLiteral("Nom"));
    // The caller's text does not move the cursor when unchanged.
    field.lineEdit()->setCursorPosition(1);
    // QLineEdit::setText() moves the cursor to the end. If the field passed on an identical text,
    // a caller that echoes each edit back would make the cursor jump while the user types.
    field.setText(QStringLiteral(" A "));
    QCOMPARE(field.lineEdit()->cursorPosition(), 1);
}

void TestDesignControls::segmentTabs()
{
    // Equal labels and equal values are allowed: segments go by position.
    SegmentTabs tabs({{QStringLiteral("list"), QStringLiteral("Liste")},
                      {QStringLiteral("grid"), QStringLiteral("Grille")},
                      {QStringLiteral("grid"), QStringLiteral("Grille")}},
                     QStringLiteral("list"));
    tabs.show();
    QSignalSpy changed(&tabs, &SegmentTabs::selectionChanged);
    QSignalSpy activated(&tabs, &SegmentTabs::activated);
    const auto segs = tabs.segments();
    QCOMPARE(segs.size(), 3);
    QVERIFY(segs[0]->isChecked());
    QVERIFY(!segs[1]->isChecked());

    // Segments 1 and 2 share the value "grid", so one click checks both: the checked state follows
    // the value, while the click goes by position.
    QTest::mouseClick(segs[1], Qt::LeftButton);
    QCOMPARE(tabs.selection().toString(), QStringLiteral("grid"));
    QCOMPARE(changed.size(), 1);
    QVERIFY(segs[1]->isChecked() && segs[2]->isChecked() && !segs[0]->isChecked());

    // Pressing the selected segment writes the same value: no change.
    QTest::mouseClick(segs[2], Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    // activated counts both clicks, while selectionChanged counted just the one that altered the
    // value.
    QCOMPARE(activated.size(), 2);
    QVERIFY(segs[2]->isChecked());

    QCOMPARE(SegmentTabs::look(true).fill, VN::strokeStrong);
    QCOMPARE(SegmentTabs::look(true).text, VN::text);
    QCOMPARE(SegmentTabs::look(false).fill, VN::clear);
    QCOMPARE(SegmentTabs::look(false).text, VN::text2);
}

void TestDesignControls::segmentTabsWithoutItemsOrMatch()
{
    // The value 3 matches neither item. The control accepts it and shows no segment as selected,
    // rather than falling back to the first.
    SegmentTabs none({{1, QStringLiteral("Un")}, {2, QStringLiteral("Deux")}}, 3);
    for (QAbstractButton *s : none.segments())
        QVERIFY(!s->isChecked());
    SegmentTabs empty;
    // Two pixels on each side add up to 4 in both directions.
    QCOMPARE(empty.sizeHint(), QSize(4, 4)); // only the 2 px track
}

void TestDesignControls::popupMenuKeepsTargetsOfTheLastMenu()
{
    QStringList ran;
    // The caller owns the returned menu, but the functions its items run are held in keep(). An
    // item with an empty title still gets an action and a target, so positions stay aligned.
    std::unique_ptr<QMenu> first(PopupMenu::build(
        {{QStringLiteral("Suspendre"), [&] { ran << "suspendre"; }}, {QString(), [&] { ran << "vide"; }}}));
    QCOMPARE(PopupMenu::keep().size(), size_t(2));
    QCOMPARE(first->actions().size(), 2);
    QVERIFY(first->actions()[1]->text().isEmpty());
    first->actions()[0]->trigger();
    QCOMPARE(ran, QStringList{"suspendre"});

    // Building another menu replaces the stored targets, although the first menu still exists.
    std::unique_ptr<QMenu> second(PopupMenu::build({{QStringLiteral("R&D"), [&] { ran << "rd"; }}}));
    QCOMPARE(PopupMenu::keep().size(), size_t(1));
    // Qt reads a single & in an action's text as a shortcut marker, so it has to be doubled to
    // appear on screen.
    QCOMPARE(second->actions()[0]->text(), QStringLiteral("R&&D")); // shown as "R&D"
    first->actions()[1]->trigger(); // its target is gone: runs nothing
    second->actions()[0]->trigger();
    QCOMPARE(ran, (QStringList{"suspendre", "rd"}));

    // An empty list also clears the store, which drops the lambdas that refer to the local list
    // ran.
    PopupMenu::show({}); // nothing to open
    QVERIFY(PopupMenu::keep().empty());
}

void TestDesignControls::sectionLabelShowsCapitals()
{
    SectionLabel label(QStringLiteral("Activités"));
    // The text itself is converted, accent included, so text() returns capitals and not the string
    // passed in.
    QCOMPARE(label.text(), QStringLiteral("ACTIVITÉS"));
    QCOMPARE(label.font().pixelSize(), 9);
    QCOMPARE(label.font().letterSpacing(), 2.0);
}

void TestDesignControls::meterWidth_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("width");
    QTest::newRow("half") << 0.5 << 100.0;
    QTest::newRow("over") << 1.7 << 200.0;
    QTest::newRow("negative") << -0.2 << 0.0;
    QTest::newRow("nan") << std::nan("") << 0.0;
}

void TestDesignControls::meterWidth()
{
    QFETCH(double, value);
    QFETCH(double, width);
    QCOMPARE(MeterBar::fillWidth(value, 200), value == 0.5 ? 100.0 : width);
}

void TestDesignControls::stars()
{
    // The arguments are the current rating, then the clicked star. Clicking the current rating
    // clears it; another star sets its own number.
    QCOMPARE(Stars::ratingAfterClick(3, 3), 0);
    QCOMPARE(Stars::ratingAfterClick(3, 5), 5);
    QCOMPARE(Stars::ratingAfterClick(3, 1), 1);

    QList<int> reported;
    Stars stars(3, [&](int r) { reported << r; });
    stars.show();
    // The stars are indexed from 0, so index 2 is the third star. The rating stays at 3
    // throughout, so the three clicks are each judged against 3 and report 0, 5 and 1.
    QTest::mouseClick(stars.stars()[2], Qt::LeftButton);
    QTest::mouseClick(stars.stars()[4], Qt::LeftButton);
    QTest::mouseClick(stars.stars()[0], Qt::LeftButton);
    QCOMPARE(reported, (QList<int>{0, 5, 1}));
    QCOMPARE(stars.rating(), 3); // the caller stores the rating
    // The filled stars follow the stored rating, so the clicks must not leave their own checked
    // state behind.
    QVERIFY(stars.stars()[2]->isChecked() && !stars.stars()[3]->isChecked());

    // Built without a callback, as a display.
    Stars shown(7);
    for (QAbstractButton *s : shown.stars())
        QVERIFY(s->isChecked()); // above 5: all filled
    shown.setRating(0);
    for (QAbstractButton *s : shown.stars())
        QVERIFY(!s->isChecked());
    QTest::mouseClick(shown.stars()[1], Qt::LeftButton); // no action: nothing happens
    QCOMPARE(shown.rating(), 0);
    QCOMPARE(shown.stars()[0]->text(), QStringLiteral("1 étoile"));
    QCOMPARE(shown.stars()[4]->text(), QStringLiteral("5 étoiles"));
}

// Labels round up to whole seconds, so 4.2 shows "5" and 0.3 still shows "1"; "0" appears when no
// time is left. The fraction is the remaining time over the total, held between 0 and 1: 4.2 / 10
// = 0.42, and 15 / 10 becomes 1.
void TestDesignControls::countdownRules_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("fraction");
    QTest::newRow("4.2 s") << 4.2 << 10.0 << false << "5" << 0.42;
    QTest::newRow("exactly 3 s") << 3.0 << 10.0 << false << "3" << 0.3;
    QTest::newRow("0.3 s") << 0.3 << 10.0 << false << "1" << 0.03;
    QTest::newRow("past") << -2.0 << 10.0 << false << "0" << 0.0;
    QTest::newRow("half") << 5.0 << 10.0 << false << "5" << 0.5;
    QTest::newRow("more than total") << 15.0 << 10.0 << false << "15" << 1.0;
    // A zero total must not divide by zero. The two rows fit a smallest divisor of 0.1 s: 0.5 /
    // 0.1 is capped at 1, and 0.05 / 0.1 gives 0.5.
    QTest::newRow("zero total") << 0.5 << 0.0 << false << "1" << 1.0;
    QTest::newRow("zero total at the end") << 0.05 << 0.0 << false << "1" << 0.5;
    // While held, the ring is full whatever time is left, though the label still follows the
    // remaining time.
    QTest::newRow("held") << -1.0 << 10.0 << true << "0" << 1.0;
}

void TestDesignControls::countdownRules()
{
    QFETCH(double, left);
    QFETCH(double, total);
    QFETCH(bool, held);
    QFETCH(QString, label);
    QFETCH(double, fraction);
    // A fixed instant keeps the result independent of the real clock. The row's seconds become
    // milliseconds, so 4.2 sets the end 4200 ms later.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const double remaining = CountdownRing::remaining(now.addMSecs(qRound64(left * 1000)), now);
    QCOMPARE(CountdownRing::label(remaining), label);
    // An absolute margin is used because QCOMPARE compares doubles relatively, which is of little
    // use where the expected value is 0.
    QVERIFY(qAbs(CountdownRing::fraction(remaining, total, held) - fraction) < 1e-9);
    // Angles are in sixteenths of a degree, as QPainter's arc functions take them. The arc starts
    // at twelve o'clock, and a negative span runs clockwise.
    QCOMPARE(CountdownRing::startAngle(), 90 * 16);
    QCOMPARE(CountdownRing::spanAngle(0.5), -180 * 16); // clockwise
}

void TestDesignControls::countdownTimelineStopsWhileHeld()
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    CountdownRing ring(now.addSecs(5), 10, false);
    // The clock is pinned to the instant the end was computed from, so five seconds remain however
    // long the test takes.
    ring.setClock([now] { return now; });
    QVERIFY(ring.ticking());
    ring.setHeld(true);
    // Holding stops the ticking and releasing starts it again, so a held ring does no repeated
    // work.
    QVERIFY(!ring.ticking());
    ring.setHeld(false);
    QVERIFY(ring.ticking());
}

void TestDesignControls::speedGraphRules()
{
    // The scale's top is the largest sample but at least 1, which also covers an empty list and
    // keeps the later division away from zero.
    QCOMPARE(SpeedGraph::top({}), 1.0);
    QCOMPARE(SpeedGraph::top({0.2}), 1.0);
    QCOMPARE(SpeedGraph::top({50, 100}), 100.0);
    QVERIFY(SpeedGraph::points({}, 200, 100).isEmpty());
    // One sample makes no line, so at least two are needed before there are any points.
    QVERIFY(SpeedGraph::points({500}, 200, 100).isEmpty());
    const QList<QPointF> pts = SpeedGraph::points({50, 100}, 200, 100);
    QCOMPARE(pts.size(), 2);
    // In a graph 100 high, 96 px carry the curve. With a top of 100, the sample 50 lands at 100 -
    // 48 = 52 and the sample 100 at 4.
    QCOMPARE(pts[0], QPointF(0, 100 - 96 * 0.5)); // mid-height between bottom and 4 px below the top
    QCOMPARE(pts[1], QPointF(200, 4));
    // All below 1: scaled against 1, near the lower edge.
    const QList<QPointF> low = SpeedGraph::points({0.1, 0.2, 0}, 200, 100);
    // Three samples are spread evenly over the width, so the middle one sits at x = 100.
    QCOMPARE(low[1], QPointF(100, 100 - 96 * 0.2));
    QCOMPARE(low[2], QPointF(200, 100));
    // A maximum only where a speed was measured: never "max 1 octet/s".
    QCOMPARE(SpeedGraph::caption({}), QString());
    QCOMPARE(SpeedGraph::caption({0.2, 0}), QString());
    QCOMPARE(SpeedGraph::caption({2.7e6}), QStringLiteral("max 2,7 Mo/s"));
    QCOMPARE(SpeedGraph::caption({50e6, 73.2e6}), QStringLiteral("max 73,2 Mo/s"));
    // An ended copy's samples may all lie below its measured speed (taken
    // now and then, they missed its busy moments): its peak was at least
    // that speed, and the scale and caption say so; samples above it keep
    // their own top.
    QCOMPARE(SpeedGraph::caption({326e3, 0}, 2.4e6), QStringLiteral("max 2,4 Mo/s"));
    QCOMPARE(SpeedGraph::caption({}, 2.4e6), QStringLiteral("max 2,4 Mo/s"));
    QCOMPARE(SpeedGraph::caption({13.2e6}, 9.8e6), QStringLiteral("max 13,2 Mo/s"));
    // The measured speed obeys the same limit: both values are below 1, so there is no caption.
    QCOMPARE(SpeedGraph::caption({0.2}, 0.5), QString());
    // The last argument raises the top to 4e6, so the sample 2e6 reaches half the height although
    // it is the largest one.
    QCOMPARE(SpeedGraph::points({1e6, 2e6}, 200, 100, 4e6)[1], QPointF(200, 100 - 96 * 0.5));
}

void TestDesignControls::statBoxShrinksThenCuts()
{
    // The arguments are the text's width and the room for it. The size is 22 times room over
    // width, but no more than 22 and no less than 0.6 of it: 150 / 200 gives 0.75, while 150 /
    // 1000 stops at 0.6.
    QCOMPARE(StatBox::fittedPixelSize(100, 150), 22.0);
    QCOMPARE(StatBox::fittedPixelSize(200, 150), 22.0 * 0.75);
    QCOMPARE(StatBox::fittedPixelSize(1000, 150), 22.0 * 0.6);
    StatBox box(QStringLiteral("4"), QStringLiteral("Copies"), VN::lime);
    QVERIFY(box.sizeHint().width() >= 150);
}

void TestDesignControls::dashedTileHover()
{
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    auto *tile = new DashedTile(QStringLiteral("plus"), QStringLiteral("Ajouter une source"),
                                QStringLiteral("Une carte ou un dossier"), false, &host);
    // A second widget in the same window gives the pointer somewhere to go, so that leaving the
    // tile can be observed.
    auto *other = new QWidget(&host);
    other->setFixedHeight(40);
    column->addWidget(tile);
    column->addWidget(other);
    host.resize(300, 120);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicked(tile, &DashedTile::clicked);

    QVERIFY(!tile->hover());
    // Pointer moves reach the widget through the event loop, so the hover state is polled rather
    // than read at once.
    QTest::mouseMove(tile, tile->rect().center());
    QTRY_VERIFY(tile->hover());
    QTest::mouseMove(other, other->rect().center());
    QTRY_VERIFY(!tile->hover());
    QTest::mouseClick(tile, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);

    QCOMPARE(DashedTile::look(true).border, VN::selectHi);
    QCOMPARE(DashedTile::look(true).fill, VN::card);
    QCOMPARE(DashedTile::look(false).border, VN::strokeStrong);
    QCOMPARE(DashedTile::look(false).subtitle, VN::text3);
    QCOMPARE(tile->heightForWidth(300), 40);
    // The flag decides: a subtitle that is not empty stays hidden when it is false.
    QVERIFY(!DashedTile::showsSubtitle(false, QStringLiteral("x")));
    QVERIFY(DashedTile::showsSubtitle(true, QStringLiteral("x")));
}

void TestDesignControls::kvShortensInTheMiddle()
{
    const QFont mono = Fonts::mono(11);
    const QString shortValue = QStringLiteral("/media/A001");
    QCOMPARE(KV::shortened(shortValue, mono, 200), shortValue);
    QString longValue;
    // Numbered folders make the two ends distinguishable, so the checks below can tell that the
    // first and last survive and the cut falls between them.
    for (int i = 0; i < 40; ++i)
        longValue += QStringLiteral("/dossier%1").arg(i);
    const QString shown = KV::shortened(longValue, mono, 200);
    QVERIFY(shown.contains(QStringLiteral("…")));
    QVERIFY(shown.startsWith(QStringLiteral("/dossier0")));
    QVERIFY(shown.endsWith(QStringLiteral("/dossier39")));
    QVERIFY(shown.size() < longValue.size());

    // A camera's long name, in words or in one: what the label shows, wrapped
    // at word boundaries as the label wraps it, holds in two lines, none
    // running past the edge, and says with "…" that it is shortened.
    const QFont text = Fonts::text(11);
    for (const QString &name : {QStringLiteral("A · ARRI ALEXA Mini LF Large Format Super Speed Edition 2024"),
                                QStringLiteral("ARRIALEXAMiniLFLargeFormatSuperSpeedEdition2024VeryLongName")}) {
        const QString cut = KV::shortened(name, text, 170);
        QVERIFY2(cut.contains(QStringLiteral("…")), qPrintable(cut));
        const QFontMetrics fm(text);
        // The very tall rectangle leaves the height open, so the result shows how many lines the
        // text really takes. A word that cannot be broken would show up as a width above 170.
        const QRect drawn = fm.boundingRect(QRect(0, 0, 170, 1 << 20), Qt::TextWordWrap, cut);
        QVERIFY2(drawn.width() <= 170, qPrintable(cut));
        QVERIFY2(drawn.height() <= 2 * fm.lineSpacing(), qPrintable(cut));
    }

    KV kv(QStringLiteral("Chemin"), longValue, true);
    kv.resize(300, 60);
    kv.show();
    QVERIFY(kv.valueLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The key column keeps its 92 px even beside a value far too long for the row, so stacked rows
    // line up.
    QCOMPARE(kv.keyLabel()->width(), 92);
}

void TestDesignControls::thumbFillArea()
{
    QCOMPARE(ThumbFill::area(QRectF(0, 0, 160, 90)), QRectF(0, 0, 160, 90));
    // The area keeps the full width at 16:9, which makes it 90 high, and is centred: (190 - 90) /
    // 2 = 50.
    QCOMPARE(ThumbFill::area(QRectF(0, 0, 160, 190)), QRectF(0, 50, 160, 90));
    // A square picture covers a 16:9 area with its middle band.
    QCOMPARE(ThumbFill::coverSource(QSizeF(900, 900), QSizeF(160, 90)), QRectF(0, 196.875, 900, 506.25));
    // A very wide one with its middle.
    QCOMPARE(ThumbFill::coverSource(QSizeF(3200, 900), QSizeF(160, 90)), QRectF(800, 0, 1600, 900));
}

// The result is the start plus the travel, held within the limits: 250 + 500 stops at 360, 250 -
// 500 at 210, and 250 + 20 = 270 passes unchanged.
void TestDesignControls::handleDrags_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("travel");
    QTest::addColumn<double>("expected");
    QTest::newRow("left column +500") << 250.0 << 210.0 << 360.0 << 500.0 << 360.0;
    QTest::newRow("left column -500") << 250.0 << 210.0 << 360.0 << -500.0 << 210.0;
    QTest::newRow("inside") << 250.0 << 210.0 << 360.0 << 20.0 << 270.0;
}

void TestDesignControls::handleDrags()
{
    QFETCH(double, start);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, travel);
    QFETCH(double, expected);
    HandleDrag drag{lower, upper, std::nullopt};
    // The first step fixes the start. Travel is counted from the press and not from the previous
    // step, so the second call replaces this result instead of adding to it.
    QCOMPARE(drag.step(start, travel / 2), HandleDrag::clamp(start + travel / 2, lower, upper));
    // The start holds for the whole drag, whatever the current size.
    QCOMPARE(drag.step(999, travel), expected);
    drag.end();
    // Ending the drag forgets the start, so the next drag takes a fresh one.
    QVERIFY(!drag.start);
}

namespace {

// Presses, moves and releases on the grip itself. The move is built by hand so that it states the
// left button as held, and it is sent directly, so the handle has dealt with it before the
// release. The target may lie outside the grip, as in a real drag.
void drag(QWidget *grip, QPoint from, QPoint to)
{
    QTest::mousePress(grip, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), grip->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(grip, &move);
    QTest::mouseRelease(grip, Qt::LeftButton, {}, to);
}

} // namespace

void TestDesignControls::handlesDrivenByMouse()
{
    QWidget host;
    auto *row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *left = new QWidget(&host);
    auto *right = new ColumnHandle(300, 270, 660, false, &host);
    auto *jobs = new ColumnHandle(330, 260, 460, true, &host);
    row->addWidget(left, 1);
    row->addWidget(right);
    row->addWidget(jobs);
    // Created without a parent; adding its layout to the row below hands it to the host, which
    // then deletes it.
    auto *deck = new RowHandle(225, 180, 520);
    auto *column = new QVBoxLayout;
    column->addWidget(deck);
    row->addLayout(column);
    host.resize(600, 400);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // The grip is 7 px wide, centred on the 1 px line, over its neighbours.
    QCOMPARE(right->width(), 1);
    QCOMPARE(right->grip()->width(), 7);
    QCOMPARE(right->grip()->geometry().center().x(), right->geometry().center().x());
    QCOMPARE(right->grip()->cursor().shape(), Qt::SplitHCursor);

    QSignalSpy widths(right, &ColumnHandle::widthChanged);
    // x = 3 is the middle of the 7 px grip. Moving 40 px to the left turns 300 into 340.
    drag(right->grip(), QPoint(3, 100), QPoint(3 - 40, 100)); // leftwards widens
    QCOMPARE(widths.last().at(0).toDouble(), 340.0);

    // A click without movement changes nothing; a double click resets, even
    // outside the range.
    QSignalSpy jobWidths(jobs, &ColumnHandle::widthChanged);
    QTest::mouseClick(jobs->grip(), Qt::LeftButton, {}, QPoint(3, 50));
    QCOMPARE(jobWidths.size(), 0);
    QTest::mouseDClick(jobs->grip(), Qt::LeftButton, {}, QPoint(3, 50));
    // 250 lies below this handle's minimum of 260, so the reset is not clamped as a drag is.
    QCOMPARE(jobWidths.last().at(0).toDouble(), 250.0);

    QSignalSpy heights(deck, &RowHandle::heightChanged);
    drag(deck->grip(), QPoint(10, 3), QPoint(10, 3 - 100)); // upwards: taller
    QCOMPARE(heights.last().at(0).toDouble(), 325.0);
    drag(deck->grip(), QPoint(10, 3), QPoint(10, 3 + 300)); // downwards: clamped
    // Whether the drag starts from 225 or from 325, taking away 300 falls below the minimum, so
    // 180 is expected either way.
    QCOMPARE(heights.last().at(0).toDouble(), 180.0);
    QTest::mouseDClick(deck->grip(), Qt::LeftButton, {}, QPoint(10, 3));
    QCOMPARE(heights.last().at(0).toDouble(), 225.0);
}

void TestDesignControls::sheetFrameClosesOnEscapeAndFermer()
{
    SheetFrame sheet(QStringLiteral("Journal"), 820);
    auto *content = new QWidget;
    content->setMinimumHeight(200);
    sheet.setContent(content);
    QSignalSpy finished(&sheet, &QDialog::finished);
    sheet.open();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    QCOMPARE(sheet.width(), 820);
    QCOMPARE(sheet.closeButton()->text(), QStringLiteral("Fermer"));
    // Reads the style back from the button to confirm the compact look.
    QCOMPARE(*VNButtonStyle::of(sheet.closeButton()), VNButtonStyle{.compact = true});
    QTest::keyClick(&sheet, Qt::Key_Escape);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!sheet.isVisible());

    // The same sheet is opened again, so closing it must leave it reusable.
    sheet.open();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    // In a QDialog, Return clicks an auto-default push button, a role push buttons take by default
    // there, so the close button must not have it.
    QTest::keyClick(&sheet, Qt::Key_Return); // Return does not close it
    QVERIFY(sheet.isVisible());
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    // The count is 2 after Escape and the click, so Return added no finish of its own.
    QCOMPARE(finished.size(), 2);
    QVERIFY(!sheet.isVisible());
}

RAVESK_TEST_GUI_MAIN(TestDesignControls)
#include "tst_designcontrols.moc"
