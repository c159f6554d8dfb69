// The small controls of the grading screens: the drag factors and clamps,
// typed French decimals, the neutral emphasis, the bars' two linear halves,
// the CDL master moving three clamped channels, the wheel, the swatch and
// the parameter field's strips; each rule as a table, then the widgets driven
// with real mouse and key events.

#include "GradingEvents.h"
#include "GuiTestMain.h"

#include "ui/VN.h"
#include "screens/grading/GradeControlRules.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/ParamField.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

#include <cmath>

using namespace ravesk;
using namespace ravesk::test;
using namespace ravesk::GradeControlRules;

// QTest::addColumn and QFETCH look column types up in Qt's meta-type system, so the types used as
// table columns below are declared to it. The macro specialises a template and has to stand at
// global scope, before the unnamed namespace opens.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(QList<double>)

namespace {

// Typed as Qt::KeyboardModifiers rather than left as single enumerators: a table row's value must
// have exactly the type of its column, and a bare Qt::ShiftModifier would be a
// Qt::KeyboardModifier and fail the check when the row is built.
constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers alt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

// The tolerance is absolute and inclusive. It absorbs the rounding of decimal steps such as 1.0 +
// 30 × 0.002. A NaN on either side gives false, so a broken result cannot pass.
bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }

// Compares element by element with the default 1e-9; there is no tolerance argument here.
bool near(const QList<double> &a, const QList<double> &b)
{
    // Has to come before the loop, which indexes b by the length of a.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!near(a[i], b[i]))
            return false;
    return true;
}

// A number held by the test, bound to a control.
struct Held
{
    double value = 0;
    // Counts calls of the setter, even those that write the same number. A test assigning to value
    // directly does not raise it, so an unchanged count shows that a gesture wrote nothing.
    int writes = 0;
    ValueBinding binding()
    {
        // Both lambdas keep this, not a copy of the number. A control therefore reads whatever the
        // test last put in value, and the Held must still exist whenever the binding is called.
        return {[this] { return value; }, [this](double v) {
                    value = v;
                    ++writes;
                }};
    }
};

struct HeldList
{
    QList<double> values;
    // Same scheme as Held for a whole list: the getter hands out a copy, and the setter replaces
    // the list in one go, so a control changes one channel by writing all of them back.
    ListBinding binding()
    {
        return {[this] { return values; }, [this](const QList<double> &v) { values = v; }};
    }
};

} // namespace

// QTest runs each private slot as a test; where a slot has a twin ending in _data, the twin fills
// the table first and the test then runs once per row. Controls and held values are locals of the
// test, so nothing carries over from one row to the next.
class TestGradeControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- Rules ----------------------------------------------------------------------

    void dragFactors_data()
    {
        // Each row below must stream its values in the order and with the types of these columns,
        // and the QFETCH calls of the test must repeat the same names and types.
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("expected");
        // Step 0.002, 30 points to the right, range 0 to 4.
        QTest::newRow("plain") << none << 1.0 << 1.06;
        // Plain travel is 30 × 0.002 = 0.06. Shift multiplies it by ten, giving 0.6, and Alt or
        // Ctrl divides it by ten, giving 0.006.
        QTest::newRow("shift, coarse") << shift << 1.0 << 1.6;
        QTest::newRow("alt, fine") << alt << 1.0 << 1.006;
        QTest::newRow("ctrl, fine on Linux") << ctrl << 1.0 << 1.006;
        // With both a fine and a coarse modifier held, the factors do not cancel out to 1.06: the
        // fine one is taken alone.
        QTest::newRow("alt wins over shift") << Qt::KeyboardModifiers(alt | shift) << 1.0 << 1.006;
        QTest::newRow("ctrl wins over shift") << Qt::KeyboardModifiers(ctrl | shift) << 1.0 << 1.006;
        // 3.9 + 0.6 would be 4.5, so the upper bound decides.
        QTest::newRow("clamped at the top") << shift << 3.9 << 4.0;
    }

    void dragFactors()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, start);
        QFETCH(double, expected);
        // The second check below travels -3000 points so that it holds for the fine rows too: a
        // tenth of 6 is still 0.6, and 0.01 - 0.6 lies under the lower bound 0. A clamped result
        // is the bound itself, hence the comparison without the local tolerance.
        QVERIFY(near(scrub(start, 30, 0.002, modifiers, {0, 4}), expected));
        // Dragging left as far clamps at the bottom.
        QCOMPARE(scrub(0.01, -3000, 0.002, modifiers, {0, 4}), 0.0);
    }

    // Neutral is judged at the precision shown, not on the stored number: a value counts as
    // neutral when rounding to the field's digits makes it read like the neutral.
    void neutralEmphasis_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("neutral");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("neutralLook");
        QTest::newRow("1.0004 shows as neutral") << 1.0004 << 1.0 << 3 << "1.000" << true;
        // At three digits the border lies half a thousandth from the neutral: 1.0004 rounds back
        // to 1.000, while 1.0006 rounds to 1.001 and loses the neutral look.
        QTest::newRow("1.0006 shows as 1.001") << 1.0006 << 1.0 << 3 << "1.001" << false;
        QTest::newRow("whole degrees") << 5600.4 << 5600.0 << 0 << "5600" << true;
        QTest::newRow("half a degree off") << 5600.6 << 5600.0 << 0 << "5601" << false;
        // Rounding keeps the minus sign, so the text is -0.0 where the neutral would read 0.0. The
        // row must still look neutral, which a plain comparison of the two texts would miss.
        QTest::newRow("one decimal") << -0.04 << 0.0 << 1 << "-0.0" << true;
        QTest::newRow("two decimals, off") << 50.006 << 50.0 << 2 << "50.01" << false;
    }

    void neutralEmphasis()
    {
        QFETCH(double, value);
        QFETCH(double, neutral);
        QFETCH(int, digits);
        QFETCH(QString, shown);
        QFETCH(bool, neutralLook);
        QCOMPARE(format(value, digits), shown);
        QCOMPARE(looksNeutral(value, neutral, digits), neutralLook);

        Held held{value};
        // The same row goes through a real field, to show that the widget follows the two rule
        // functions checked above. The range of ±10000 is wide enough to leave every value of the
        // table unclamped.
        ScrubField field(held.binding(), {{-10000, 10000}, neutral, 1, digits, std::nullopt, true});
        QCOMPARE(field.shownText(), shown);
        QCOMPARE(field.looksNeutral(), neutralLook);
    }

    void typedValues_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty optional stands for a refused text, which keeps a refusal distinct from a typed
        // zero.
        QTest::addColumn<std::optional<double>>("parsed");
        QTest::newRow("French decimal") << "0,25" << std::optional<double>(0.25);
        QTest::newRow("full stop") << "0.25" << std::optional<double>(0.25);
        QTest::newRow("negative, comma") << "-1,5" << std::optional<double>(-1.5);
        QTest::newRow("spaces and tabs around") << " \t0,5 \t" << std::optional<double>(0.5);
        QTest::newRow("letters") << "abc" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
        // One comma or one full stop is accepted as the decimal separator; a second one refuses
        // the whole text instead of reading the part before it.
        QTest::newRow("two separators") << "1,2,3" << std::optional<double>();
        QTest::newRow("trailing letters") << "2x" << std::optional<double>();
        // Qt's own text-to-number conversion accepts the words nan and inf, so these two rows
        // require a check for finite numbers on top of it.
        QTest::newRow("not a number") << "nan" << std::optional<double>();
        QTest::newRow("infinite") << "inf" << std::optional<double>();
    }

    void typedValues()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<double>, parsed);
        // Optionals are compared with plain equality, without tolerance. That works because 0.25,
        // -1.5 and 0.5 are exact in binary; a row such as 0,1 would depend on both sides rounding
        // alike.
        QCOMPARE(parseTyped(typed), parsed);
    }

    // A bar's knob has a position from 0 to 1 with the neutral at 0.5, and 110 points of travel
    // cover one half. Screen y grows downwards, so a negative dy raises the value.
    void barHalves_data()
    {
        QTest::addColumn<double>("neutral");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<double>("dy");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("expected");
        // Slope: 0 to 4 around 1, each half linear on its own side.
        QTest::newRow("up 110 reaches the top") << 1.0 << 0.0 << 4.0 << -110.0 << none << 4.0;
        QTest::newRow("down 110 reaches the bottom") << 1.0 << 0.0 << 4.0 << 110.0 << none << 0.0;
        // 55 points are a quarter of the bar: the position goes from 0.5 to 0.75, halfway through
        // the upper half, which gives 1 + 0.5 × (4 - 1) = 2.5. The same travel down ends at 0.25,
        // halfway between 0 and 1, hence 0.5.
        QTest::newRow("up 55: half the upper half") << 1.0 << 0.0 << 4.0 << -55.0 << none << 2.5;
        QTest::newRow("down 55: half the lower half") << 1.0 << 0.0 << 4.0 << 55.0 << none << 0.5;
        // The fine factor applies to the position, not to the value: 0.5 + 0.05 = 0.55 is a tenth
        // of the upper half, so 1 + 0.1 × 3 = 1.3.
        QTest::newRow("fine: 110 is a tenth") << 1.0 << 0.0 << 4.0 << -110.0 << alt << 1.3;
        QTest::newRow("fine with ctrl") << 1.0 << 0.0 << 4.0 << -110.0 << ctrl << 1.3;
        // Unlike a field or a wheel, a dragged bar ignores Shift: the result is the one of the
        // plain 55-point row.
        QTest::newRow("shift does not speed a bar") << 1.0 << 0.0 << 4.0 << -55.0 << shift << 2.5;
        // 400 points would carry the position far beyond 1; it is held at the end of the bar, and
        // the value at the bound.
        QTest::newRow("past the top stays at the top") << 0.0 << -1.0 << 1.0 << -400.0 << none << 1.0;
        QTest::newRow("past the bottom stays at the bottom") << 0.0 << -1.0 << 1.0 << 400.0 << none << -1.0;
    }

    void barHalves()
    {
        QFETCH(double, neutral);
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(double, dy);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, expected);
        const ValueRange range{lo, hi};
        // Whatever the range, the neutral sits in the middle of the bar, even when it is not the
        // middle of the range, as with 1 within 0 to 4.
        QCOMPARE(barPosition(neutral, range, neutral), 0.5);
        // The drag starts from the neutral's position, so each row's travel stays within one half.
        // The loop below then covers both bounds, both midpoints and the neutral, where the two
        // slopes meet.
        QVERIFY(near(barDrag(barPosition(neutral, range, neutral), dy, modifiers, range, neutral), expected));
        // Position and value are inverse on both halves.
        for (double v : {lo, (lo + neutral) / 2, neutral, (neutral + hi) / 2, hi})
            QVERIFY(near(barValue(barPosition(v, range, neutral), range, neutral), v));
    }

    void barEdges()
    {
        // A neutral at a bound: the empty half does not divide by zero.
        QCOMPARE(barPosition(1, {1, 2}, 1), 0.5);
        // NaN compares false with both ends, so an ordinary clamp would let it through to the
        // value. It has to come out as the lower bound. Positions outside 0 to 1 end at the nearer
        // bound.
        QCOMPARE(barValue(std::nan(""), {0, 4}, 1), 0.0);
        QCOMPARE(barValue(-0.1, {0, 4}, 1), 0.0);
        QCOMPARE(barValue(1.0, {0, 4}, 1), 4.0);
    }

    // Index 0 is the master and 1 to 3 are the channels when the list has three values; x is the
    // new value wanted, not a change. With four values the index points straight at an entry,
    // since the master is then stored first.
    void cdlMaster_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QList<double>>("expected");
        // The master of three channels is their mean, here 1.0. Asking for 1.1 adds the difference
        // of 0.1 to each channel, which keeps their spacing.
        QTest::newRow("master moves the three channels")
            << QList<double>{1.2, 1.0, 0.8} << 0 << 1.1 << 4.0 << QList<double>{1.3, 1.1, 0.9};
        // The mean is 2.3, so 2.8 adds 0.5 to each. The first channel would reach 4.4 and stops at
        // 4.0 while the others take the full 0.5; the mean then ends at about 2.67, short of the
        // value asked for.
        QTest::newRow("a channel at a bound stays there")
            << QList<double>{3.9, 2.0, 1.0} << 0 << 2.8 << 4.0 << QList<double>{4.0, 2.5, 1.5};
        // Index 2 is the second channel, because the master takes index 0 without having an entry
        // in the list.
        QTest::newRow("a channel alone") << QList<double>{1.2, 1.0, 0.8} << 2 << 1.5 << 4.0
                                         << QList<double>{1.2, 1.5, 0.8};
        QTest::newRow("the value is clamped first") << QList<double>{1.0, 1.0, 1.0} << 3 << 9.0 << 4.0
                                                    << QList<double>{1.0, 1.0, 4.0};
        // A stored master is an ordinary entry: only it changes, and the three values after it are
        // not shifted.
        QTest::newRow("four values: the master alone")
            << QList<double>{0.1, 0.2, 0.3, 0.4} << 0 << 0.5 << 1.0 << QList<double>{0.5, 0.2, 0.3, 0.4};
        QTest::newRow("four values: blue") << QList<double>{0.1, 0.2, 0.3, 0.4} << 3 << -0.5 << 1.0
                                           << QList<double>{0.1, 0.2, 0.3, -0.5};
    }

    void cdlMaster()
    {
        QFETCH(QList<double>, values);
        QFETCH(int, index);
        QFETCH(double, x);
        QFETCH(double, hi);
        QFETCH(QList<double>, expected);
        // Four-value rows need a lower bound below zero, otherwise the -0.5 of the blue row would
        // be clamped to 0. The three-value rows use 0 as their floor.
        const ValueRange range{values.size() == 4 ? -1.0 : 0.0, hi};
        const QList<double> after = setAt(values, index, x, range);
        QVERIFY2(near(after, expected), qPrintable(QStringLiteral("%1 %2 %3").arg(after[0]).arg(after[1]).arg(after[2])));
    }

    // Checks that the block of bars obeys the same master rule as setAt, through its bindings
    // first and then through mouse events on its wheel and master bar.
    void cdlBarsBlock()
    {
        HeldList slope{{1.2, 1.0, 0.8}};
        CDLBars bars(slope.binding(), {QStringLiteral("Slope"), {0, 4}, 1});
        QVERIFY(near(bars.mean(), 1.0));
        // Slot 0 reads the mean, (1.2 + 1.0 + 0.8) / 3 = 1.0, which is not stored anywhere in the
        // list; slots 1 to 3 read the channels themselves.
        QVERIFY(near(bars.value(0), 1.0));
        QVERIFY(near(bars.value(1), 1.2));
        QVERIFY(near(bars.value(3), 0.8));
        // Setting the master from 1.0 to 1.1 goes through the binding and adds 0.1 to each stored
        // channel.
        bars.binding(0).set(1.1);
        QVERIFY(near(slope.values, {1.3, 1.1, 0.9}));
        QVERIFY(bars.resetActive());
        // The help text is built from the block's title with its capital lowered: Slope becomes
        // slope inside the sentence.
        QCOMPARE(bars.resetHelp(), QStringLiteral("Remettre slope au neutre"));
        // The master's field and wheel edit the same master.
        QVERIFY(near(bars.field(0)->value(), 1.1));
        bars.reset();
        // The extra parentheses keep the commas of the braced list from being read as separators
        // between the macro's arguments. Reset writes the neutral itself to each channel, so exact
        // equality holds.
        QCOMPARE(slope.values, (QList<double>{1, 1, 1}));
        QVERIFY(!bars.resetActive());
        // A value within 5e-5 of neutral leaves the reset dimmed.
        slope.values = {1.00004, 1, 1};
        QVERIFY(!bars.resetActive());

        // With four values the master bar and the wheel edit the first only.
        HeldList gain{{1, 1, 1, 1}};
        CDLBars four(gain.binding(), {QStringLiteral("Gain"), {0, 4}, 1});
        four.resize(300, 220);
        four.show();
        QVERIFY(QTest::qWaitForWindowExposed(&four));
        QWidget *wheel = four.wheel();
        // Taken once the window is exposed, so that the centre comes from the wheel's displayed
        // size.
        const QPointF mid(wheel->width() / 2.0, wheel->height() / 2.0);
        // 100 points add 0.2, that is 0.002 a point. With a mean-based master the other three
        // entries would have moved too; here they must stay at 1.
        drag(wheel, mid, mid + QPointF(100, 0));
        QVERIFY(near(gain.values[0], 1.2));
        QCOMPARE(gain.values.mid(1), (QList<double>{1, 1, 1}));
        VBar *master = four.bar(0);
        // A double-click on the master bar puts its entry back to the neutral, undoing the 1.2
        // left by the wheel.
        doubleClick(master, QPointF(master->width() / 2.0, master->height() / 2.0));
        QCOMPARE(gain.values, (QList<double>{1, 1, 1, 1}));
    }

    void swatchOfIdentityIsTheRamp()
    {
        const auto strips = swatch(CDL{});
        // QColor keeps its components as 16-bit integers, so a colour read back differs from the
        // computed one by up to about 1e-5. The tolerance of 1e-4 leaves room for that and stays
        // far below one step of the ramp.
        auto same = [](const QColor &c, double r, double g, double b) {
            return near(c.redF(), r, 1e-4) && near(c.greenF(), g, 1e-4) && near(c.blueF(), b, 1e-4);
        };
        // Each channel climbs its own line over indices 0 to 11: red from 0.05 to 0.95, green from
        // 0.1 to 0.85, blue from 0.15 to 0.75. Strip i sits at i / 11 of the way, so strip 5 has a
        // red of 0.05 + 0.9 × 5 / 11, about 0.459.
        QVERIFY(same(strips[0], 0.05, 0.1, 0.15));
        QVERIFY(same(strips[11], 0.95, 0.85, 0.75));
        QVERIFY(same(strips[5], 0.05 + 0.9 * 5 / 11, 0.1 + 0.75 * 5 / 11, 0.15 + 0.6 * 5 / 11));
        // A warm slope tints every strip.
        CDL warm;
        // Red is scaled up and blue down. Strip 6 is a good witness: its red of about 0.54 times
        // 1.3 gives 0.70, which stays below 1, so the difference is not hidden by clipping.
        warm.slope = {1.3, 1.0, 0.7};
        QVERIFY(swatch(warm)[6].redF() > strips[6].redF());
        QVERIFY(swatch(warm)[6].blueF() < strips[6].blueF());

        LookSwatch widget(warm);
        QCOMPARE(widget.size(), QSize(34, 20));
        const QImage shot = widget.grab().toImage();
        // Column 1 lies within the first strip of the 34-point widget. Both sides are reduced to 8
        // bits a channel by rgb(), since the grabbed image holds no finer colour.
        QCOMPARE(QColor(shot.pixel(1, 10)).rgb(), swatch(warm)[0].rgb());
    }

    void paramFieldStrips()
    {
        using S = ParamField::Strip;
        // Several strip kinds share one gradient; a change to the colours of one must therefore be
        // meant for its partner as well.
        QCOMPARE(ParamField::gradient(S::pivot), ParamField::gradient(S::detail));
        QCOMPARE(ParamField::gradient(S::rainbow), ParamField::gradient(S::saturation));
        QCOMPARE(ParamField::gradient(S::contrast), ParamField::gradient(S::highlights));
        QCOMPARE(ParamField::gradient(S::rainbow).size(), 8);
        // The first and last colours are equal, so the rainbow closes on itself as a hue circle
        // does.
        QCOMPARE(ParamField::gradient(S::rainbow).first(), ParamField::gradient(S::rainbow).last());
        QCOMPARE(ParamField::gradient(S::temp).first(), QColor::fromRgbF(0.25f, 0.45f, 1.0f));

        // Fields given one label width line their values up in a column.
        QWidget column;
        auto *a = new ParamField({QStringLiteral("Kelvin"), {2000, 10000}, 5600, 10, 0, S::temp, 62},
                                 Held{5600}.binding(), &column);
        auto *b = new ParamField({QStringLiteral("Exposition"), {-4, 4}, 0, 0.01, 1, S::contrast, 62},
                                 Held{0}.binding(), &column);
        auto *natural = new ParamField({QStringLiteral("Tint"), {-100, 100}, 0, 0.2, 1, S::tint, {}},
                                       Held{0}.binding(), &column);
        // The column is not shown, so each field is brought to its preferred size by hand before
        // the positions and widths of its children are read.
        for (ParamField *f : {a, b, natural})
            f->adjustSize();
        QCOMPARE(a->field()->x(), b->field()->x());
        // The number's box is 66 points wide, the size that the other tests here give a lone
        // ScrubField.
        QCOMPARE(a->field()->width(), 66);
        QCOMPARE(natural->label()->width(), natural->label()->sizeHint().width());
    }

    // ---- Widgets ----------------------------------------------------------------------

    void scrubFieldDrags_data()
    {
        // Holds the change rather than the final value; the test adds it to its start of 1.0. The
        // figures are those of the rule, 30 × 0.002 with the factors of ten, now reached through
        // mouse events.
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("change");
        QTest::newRow("plain") << none << 0.06;
        QTest::newRow("shift") << shift << 0.6;
        QTest::newRow("alt") << alt << 0.006;
        QTest::newRow("ctrl") << ctrl << 0.006;
        QTest::newRow("alt and shift") << Qt::KeyboardModifiers(alt | shift) << 0.006;
    }

    void scrubFieldDrags()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, change);
        Held held{1.0};
        ScrubField field(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true});
        field.resize(66, 20);
        const QPointF mid(33, 10);
        drag(&field, mid, mid + QPointF(30, 0), modifiers);
        // On failure the value is printed with 17 significant digits, enough to tell apart two
        // doubles that would look alike in a shorter form.
        QVERIFY2(near(held.value, 1.0 + change), qPrintable(QString::number(held.value, 'g', 17)));
        // One point of travel is not a drag.
        const int writes = held.writes;
        // The count of writes is compared instead of the value: a click that wrote the same number
        // back would leave the value as it was and still be caught.
        drag(&field, mid, mid + QPointF(1, 0), modifiers, 1);
        QCOMPARE(held.writes, writes);
    }

    void scrubFieldTyping()
    {
        Held held{0.1};
        // The narrow range of 0 to 0.2 lets the typed 0,25 further down meet the upper bound.
        ScrubField field(held.binding(), {{0, 0.2}, 0, 0.002, 3, std::nullopt, false});
        field.resize(66, 20);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));

        // A double-click opens the field with the shown text.
        doubleClick(&field, QPointF(33, 10));
        QVERIFY(field.editing());
        // The editor starts from the displayed text with its three digits, not from the shortest
        // form of 0.1.
        QCOMPARE(field.editor()->text(), QStringLiteral("0.100"));
        field.editor()->setText(QStringLiteral("0,15"));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        QVERIFY(!field.editing());
        QVERIFY(near(held.value, 0.15));

        // Clamped to the range.
        field.beginEditing();
        field.editor()->setText(QStringLiteral("0,25"));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        QVERIFY(near(held.value, 0.2));

        // Letters are refused: the value stays, the field stays open (see
        // scrubFieldRefusesWhatItCannotRead).
        field.beginEditing();
        field.editor()->setText(QStringLiteral("abc"));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        QVERIFY(field.editing());
        QVERIFY(near(held.value, 0.2));
        // A refused text leaves the editor open, so it has to be closed here for the Escape case
        // to begin from a fresh one.
        field.cancelEditing();

        // Escape leaves the value.
        field.beginEditing();
        field.editor()->setText(QStringLiteral("0,05"));
        QTest::keyClick(field.editor(), Qt::Key_Escape);
        QVERIFY(!field.editing());
        QVERIFY(near(held.value, 0.2));

        // Dragging while typing does nothing.
        field.beginEditing();
        const int writes = held.writes;
        // Both the editor and the field under it get a drag of 30 points, because either could
        // receive the mouse while typing is in progress; neither may write.
        drag(field.editor(), QPointF(10, 10), QPointF(40, 10));
        drag(&field, QPointF(33, 10), QPointF(63, 10));
        QCOMPARE(held.writes, writes);
        field.cancelEditing();

        // The context menu's one item goes back to the neutral value.
        const QList<PopupMenu::Item> items = field.contextItems();
        QCOMPARE(items.size(), 1);
        // The entry's text shows the neutral with the field's own number of digits. An item is a
        // pair, its text first and its action second, so the action can be run without opening a
        // menu.
        QCOMPARE(items.first().first, QStringLiteral("Neutre (0.000)"));
        items.first().second();
        QCOMPARE(held.value, 0.0);
    }

    // A triple click selects the whole value, whatever the pace of the
    // clicks within a double-click's interval, so typing replaces it.
    void scrubFieldTripleClickSelectsTheValue_data()
    {
        QTest::addColumn<int>("gap");
        for (int gap : {40, 120, 200})
            QTest::addRow("%d ms apart", gap) << gap;
    }

    void scrubFieldTripleClickSelectsTheValue()
    {
        QFETCH(int, gap);
        Held held{1.25};
        ScrubField field(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true});
        field.resize(66, 20);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));

        const QPointF at(40, 10);
        // Events carry made-up timestamps instead of real waits, so the gap between clicks is
        // exactly the row's, however slow the machine is.
        quint64 time = 1000;
        // Sends one event at the same spot of the field, whichever widget receives it: the point
        // is mapped into the target's coordinates, which requires the target to be the field or a
        // descendant of it. The buttons argument is the state after the event, so a release passes
        // none.
        auto send = [&](QWidget *to, QEvent::Type type, Qt::MouseButtons buttons) {
            const QPointF local = to->mapFrom(&field, at);
            QMouseEvent event(type, local, to->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(to, &event);
        };
        send(&field, QEvent::MouseButtonPress, Qt::LeftButton);
        send(&field, QEvent::MouseButtonRelease, Qt::NoButton);
        time += quint64(gap);
        // The second click brings a press and a double-click event with the same timestamp; the
        // extra press must not start a drag or disturb the opening of the editor.
        send(&field, QEvent::MouseButtonPress, Qt::LeftButton);
        send(&field, QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(&field, QEvent::MouseButtonRelease, Qt::NoButton);
        QVERIFY(field.editing());
        // The third click lands on the open editor.
        time += quint64(gap);
        // The double-click went to the field and only this press reaches the editor. A QLineEdit
        // recognises a triple click after a double-click of its own, so the selection has to be
        // provided by the control.
        send(field.editor(), QEvent::MouseButtonPress, Qt::LeftButton);
        send(field.editor(), QEvent::MouseButtonRelease, Qt::NoButton);
        QCOMPARE(field.editor()->selectedText(), QStringLiteral("1.250"));
        // The typed characters replace the selection. Had the third click only placed the cursor,
        // they would have been inserted into 1.250.
        QTest::keyClicks(field.editor(), QStringLiteral("1.5"));
        QCOMPARE(field.editor()->text(), QStringLiteral("1.5"));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        QVERIFY(!field.editing());
        QCOMPARE(held.value, 1.5);

        // A click well after the double-click places the cursor, as in any
        // field.
        field.beginEditing();
        time += 5000;
        // Five seconds on, this press is no longer part of the earlier series, so it must leave
        // nothing selected.
        send(field.editor(), QEvent::MouseButtonPress, Qt::LeftButton);
        send(field.editor(), QEvent::MouseButtonRelease, Qt::NoButton);
        QVERIFY(field.editor()->selectedText().isEmpty());
        field.cancelEditing();
    }

    // A value that cannot be read is refused where the person sees it: the
    // field stays open with the text selected and an outline of the alert
    // colour, its tooltip and accessible description say why; leaving the
    // field keeps the refusal drawn until the next value.
    void scrubFieldRefusesWhatItCannotRead()
    {
        Held held{1.25};
        QWidget window;
        ScrubField field(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true}, &window);
        field.resize(66, 20);
        // A second widget able to take the focus, used below to leave the field while a text that
        // cannot be read is still in it.
        QLineEdit elsewhere(&window);
        elsewhere.move(0, 30);
        window.resize(100, 60);
        window.show();
        // Focus changes take effect only in an active window, so being exposed is not enough for
        // this test.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto edgeIsCoral = [&field] {
            // The outline's row (antialiased over the field's fill): red
            // well above green and blue, as only the alert colour gives.
            const QImage image = field.grab().toImage();
            const QColor edge = image.pixelColor(image.width() / 2, 1);
            return edge.red() > edge.green() + 40 && edge.red() > edge.blue() + 40;
        };
        // Checked before any refusal, to show that the sampled pixel does not already pass for the
        // alert colour.
        QVERIFY(!edgeIsCoral());

        field.beginEditing();
        field.editor()->setText(QStringLiteral("1.1.5250"));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        QVERIFY(field.editing());
        QCOMPARE(held.value, 1.25);
        // A refusal must not call the setter at all; writing 1.25 back would leave the value check
        // above satisfied.
        QCOMPARE(held.writes, 0);
        QCOMPARE(field.refusal(), QStringLiteral("« 1.1.5250 » n'est pas un nombre : valeur inchangée"));
        QCOMPARE(field.editor()->toolTip(), field.refusal());
        QCOMPARE(field.editor()->accessibleDescription(), field.refusal());
        // The refused text stays selected, so the keys sent next replace it without any deleting.
        QCOMPARE(field.editor()->selectedText(), QStringLiteral("1.1.5250"));
        QVERIFY(edgeIsCoral());
        // Typing replaces the refused text; a number is taken.
        QTest::keyClicks(field.editor(), QStringLiteral("0,5"));
        QTest::keyClick(field.editor(), Qt::Key_Return);
        QVERIFY(!field.editing());
        QCOMPARE(held.value, 0.5);
        // An accepted number withdraws every sign of the refusal: the message, the tooltip and the
        // outline.
        QVERIFY(field.refusal().isEmpty());
        QVERIFY(field.toolTip().isEmpty());
        QVERIFY(!edgeIsCoral());

        // Leaving with a text that is not a number: the typing ends, the
        // value stays and the refusal stays drawn.
        field.beginEditing();
        field.editor()->setText(QStringLiteral("abc"));
        elsewhere.setFocus();
        // The loss of focus may be handled in a later turn of the event loop, hence a check that
        // is retried instead of made once.
        QTRY_VERIFY(!field.editing());
        QCOMPARE(held.value, 0.5);
        QVERIFY(!field.refusal().isEmpty());
        // With the editor closed, the field itself has to carry the explanation that the editor's
        // tooltip and description gave before.
        QCOMPARE(field.toolTip(), field.refusal());
        QCOMPARE(field.accessibleDescription(), field.refusal());
        QVERIFY(edgeIsCoral());
        // The next value clears it.
        field.setControlValue(0.75);
        QVERIFY(field.refusal().isEmpty());
        QVERIFY(!edgeIsCoral());
    }

    // Screen readers hear each number control's value as shown and can set
    // it, kept within the control's range.
    void numberControlsTellScreenReadersTheirValue()
    {
        Held held{1.0};
        // The three controls share one Held, so each turn of the loop acts on the same number
        // through a different widget.
        ScrubField field(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true});
        VBar bar(held.binding(), {0, 4}, 1, ChannelColor::red());
        JogWheel wheel(held.binding(), {0, 4}, 0.002);
        const struct
        {
            QWidget *widget;
            QAccessible::Role role;
        } controls[] = {{&field, QAccessible::SpinBox}, {&bar, QAccessible::Slider}, {&wheel, QAccessible::Dial}};
        for (const auto &c : controls) {
            c.widget->setAccessibleName(QStringLiteral("Pente rouge"));
            // Put back on each turn, since the previous one ends at 4.0. The assignment bypasses
            // the controls, so the text read below shows that the interface asks the binding for
            // the current value.
            held.value = 1.25;
            // The interface belongs to Qt's accessibility cache, so the test does not delete it.
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c.widget);
            QVERIFY(a);
            QCOMPARE(a->role(), c.role);
            QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Pente rouge"));
            QCOMPARE(a->text(QAccessible::Value), QStringLiteral("1.250"));
            QAccessibleValueInterface *v = a->valueInterface();
            QVERIFY(v);
            QCOMPARE(v->minimumValue().toDouble(), 0.0);
            QCOMPARE(v->maximumValue().toDouble(), 4.0);
            v->setCurrentValue(2.5);
            QCOMPARE(held.value, 2.5);
            QCOMPARE(a->text(QAccessible::Value), QStringLiteral("2.500"));
            // 9.0 lies above the range, and the value must stop at 4.0: a screen reader is held to
            // the same bounds as the mouse.
            v->setCurrentValue(9.0);
            QCOMPARE(held.value, 4.0);
        }
    }

    void scrubFieldCommitsWhenFocusLeaves()
    {
        // Declared before the window, so it is destroyed after it: the field is a child of the
        // window and its binding refers to this number.
        Held held{1.0};
        QWidget window;
        auto *field = new ScrubField(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true}, &window);
        field->setGeometry(0, 0, 66, 20);
        auto *other = new QLineEdit(&window);
        other->setGeometry(0, 30, 66, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->beginEditing();
        field->editor()->setText(QStringLiteral("2,5"));
        // No Return is pressed: moving the focus alone must take the text, comma included, as a
        // value.
        other->setFocus();
        QTRY_VERIFY(!field->editing());
        QVERIFY(near(held.value, 2.5));
    }

    void vbarGestures()
    {
        Held held{1.0};
        VBar bar(held.binding(), {0, 4}, 1, ChannelColor::red());
        bar.resize(16, 140);
        const QPointF mid(8, 70);
        // From the centre, 110 points up end at y = -40, outside the 140-point bar. The drag goes
        // on past the widget's edge and covers the whole upper half, from 1 to 4.
        drag(&bar, mid, mid - QPointF(0, 110));
        QCOMPARE(held.value, 4.0);
        // Back to the neutral by direct assignment, so the next drag starts at the middle of the
        // bar and not at the bound just reached.
        held.value = 1.0;
        drag(&bar, mid, mid + QPointF(0, 110));
        QCOMPARE(held.value, 0.0);
        held.value = 1.0;
        drag(&bar, mid, mid - QPointF(0, 110), ctrl);
        QVERIFY(near(held.value, 1.3));
        // Starts from the 1.3 left by the fine drag, so the return to 1.0 is a real change.
        doubleClick(&bar, mid);
        QCOMPARE(held.value, 1.0);
        QCOMPARE(bar.toolTip(), QStringLiteral("Glisser · Ctrl réglage fin · double-clic : neutre"));
    }

    void jogWheel_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("expected");
        // Step 0.002, 100 points, from 1 within 0 to 4.
        QTest::newRow("plain") << none << 1.2;
        // 100 points at 0.002 make 0.2. Shift turns that into 2.0, hence 3.0, and the fine
        // modifiers into 0.02.
        QTest::newRow("shift") << shift << 3.0;
        QTest::newRow("alt") << alt << 1.02;
        QTest::newRow("ctrl") << ctrl << 1.02;
    }

    void jogWheel()
    {
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, expected);
        Held held{1.0};
        JogWheel wheel(held.binding(), {0, 4}, 0.002);
        wheel.resize(200, 12);
        drag(&wheel, QPointF(50, 6), QPointF(150, 6), modifiers);
        // The phase checked next counts points of pointer travel, not value: it is 100 on every
        // row, though the value moves by 0.02, 0.2 or 2.0.
        QVERIFY2(near(held.value, expected), qPrintable(QString::number(held.value, 'g', 17)));
        // The ridges followed the pointer; the phase stays after the drag.
        QCOMPARE(wheel.phase(), 100.0);
        // Clamped: shift with a long drag stops at the top.
        drag(&wheel, QPointF(10, 6), QPointF(190, 6), shift);
        // 180 points with Shift are worth 3.6. Even from the lowest start in the table, 1.02, that
        // would give 4.62, so each row ends at the bound.
        QCOMPARE(held.value, 4.0);
    }

    void keysMoveValuesAsTheDragDoes_data()
    {
        // The control, the key with its modifiers, the value after one press
        // (from 1, within 0…4, neutral 1): a field or a wheel moves as a
        // drag of ten points (step 0.002), a bar a fiftieth of its knob's
        // travel (half the bar above the neutral: 3 / 25 = 0.12).
        QTest::addColumn<QString>("control");
        // Keys are stored as plain integers, so no further meta-type is needed, and turned back
        // into Qt::Key where they are used.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<double>("expected");
        QTest::newRow("field, right") << "field" << int(Qt::Key_Right) << none << 1.02;
        QTest::newRow("field, up") << "field" << int(Qt::Key_Up) << none << 1.02;
        // Ten points at 0.002 make 0.02 for a press; Shift makes it 0.2, so Left goes from 1 to
        // 0.8.
        QTest::newRow("field, left, coarse") << "field" << int(Qt::Key_Left) << shift << 0.8;
        QTest::newRow("field, right, fine (alt)") << "field" << int(Qt::Key_Right) << alt << 1.002;
        QTest::newRow("field, right, fine (ctrl)") << "field" << int(Qt::Key_Right) << ctrl << 1.002;
        QTest::newRow("wheel, right") << "wheel" << int(Qt::Key_Right) << none << 1.02;
        QTest::newRow("wheel, down, coarse") << "wheel" << int(Qt::Key_Down) << shift << 0.8;
        QTest::newRow("bar, up") << "bar" << int(Qt::Key_Up) << none << 1.12;
        // The fine press moves the knob by 0.002 instead of 0.02: position 0.502 is 0.004 of the
        // upper half, and 1 + 0.004 × 3 = 1.012.
        QTest::newRow("bar, up, fine") << "bar" << int(Qt::Key_Up) << ctrl << 1.012;
        // Shift does speed up a bar's keys, although it leaves its drag alone: the knob goes from
        // 0.5 to 0.7, which is 0.4 of the upper half, and 1 + 0.4 × 3 = 2.2.
        QTest::newRow("bar, up, coarse") << "bar" << int(Qt::Key_Up) << shift << 2.2;
    }

    // Every value control is a Tab stop whose arrows move the value as its
    // drag does, with the same fine and coarse modifiers; the arrows are its
    // own before the window's shortcuts on them.
    void keysMoveValuesAsTheDragDoes()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(double, expected);
        Held held{1.0};
        QWidget window;
        QWidget *w = nullptr;
        if (control == QLatin1String("field"))
            w = new ScrubField(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true}, &window);
        else if (control == QLatin1String("wheel"))
            w = new JogWheel(held.binding(), {0, 4}, 0.002, &window);
        else
            w = new VBar(held.binding(), {0, 4}, 1, ChannelColor::red(), &window);
        w->setGeometry(0, 0, 66, 60);
        // A shortcut of the window on the same key does not take it.
        int stolen = 0;
        // Qt first offers a key to the focused widget as a ShortcutOverride event and tries
        // shortcuts only if it is not accepted. A control that did not claim its arrows would lose
        // them to this shortcut.
        auto *shortcut = new QShortcut(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))), &window);
        QObject::connect(shortcut, &QShortcut::activated, [&stolen] { ++stolen; });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The policy is checked separately because setFocus below would also work on a widget that
        // Tab skips.
        QVERIFY(w->focusPolicy() & Qt::TabFocus);
        w->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w, Qt::Key(key), modifiers);
        QVERIFY2(near(held.value, expected), qPrintable(QString::number(held.value, 'g', 17)));
        // Together with the value check, this shows that the press reached the control and did not
        // also fire the shortcut.
        QCOMPARE(stolen, 0);
    }

    // A field reached by Tab takes a typed number: a figure opens the typing
    // with it, Return keeps it and leaves the keyboard on the field, and Tab
    // from the typing keeps it and goes on.
    void scrubFieldTakesTypedNumbers()
    {
        Held held{1.0};
        QWidget window;
        auto *field = new ScrubField(held.binding(), {{0, 4}, 1, 0.002, 3, std::nullopt, true}, &window);
        field->setGeometry(0, 0, 66, 20);
        auto *next = new QLineEdit(&window);
        next->setGeometry(0, 30, 66, 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        // The key goes to the field, not to an editor: the figure must both open the typing and
        // become its first character, so that the following ,5 makes 2,5.
        QTest::keyClick(field, Qt::Key_2);
        QVERIFY(field->editing());
        QCOMPARE(QApplication::focusWidget(), field->editor());
        QTest::keyClicks(field->editor(), QStringLiteral(",5"));
        QTest::keyClick(field->editor(), Qt::Key_Return);
        QVERIFY(!field->editing());
        QVERIFY(near(held.value, 2.5));
        // The focus returns to the field after Return, which lets the next Return open the typing
        // again without the mouse.
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(field->editing());
        field->editor()->setText(QStringLiteral("3"));
        // Tab does two things from the open editor: it takes the typed 3 and moves on to the next
        // widget, without stopping at the field on the way.
        QTest::keyClick(field->editor(), Qt::Key_Tab);
        QVERIFY(near(held.value, 3.0));
        QCOMPARE(QApplication::focusWidget(), next);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so moc's output has
// to be included after it, as the line below does; its meta-object is what lets QTest find the
// slots.
RAVESK_TEST_GUI_MAIN(TestGradeControls)
#include "tst_gradecontrols.moc"
