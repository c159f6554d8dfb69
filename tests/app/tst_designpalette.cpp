/*
 * Checks the shared look of the interface at two levels: the values themselves (colours, fonts,
 * symbol glyphs) and what reaches the screen once widgets are drawn with them. Colour lookups run
 * from tables of rows, while the widget tests apply DarkStyle, ask the style where a part lies,
 * then read pixels of a grabbed picture at that place. Geometry and painting are thus held to
 * agree with each other, and not only with fixed numbers. Each test builds its own widgets, but
 * the style applied by one stays in force for those run after it.
 */
#include "GuiTestMain.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/VN.h"

#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QTest>

using namespace ravesk;

// The design palette, the fonts and the symbol table.
class TestDesignPalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void colours();
    // Qt Test calls a slot ending in _data to fill the table, then runs the slot of the same name
    // once per row. Renaming one of the pair without the other leaves QFETCH with no data to
    // fetch.
    void labelAndCameraColours_data();
    void labelAndCameraColours();
    void destinationRotation_data();
    void destinationRotation();
    void darkPaletteUsesTheDesignColours();
    void scrollIndicatorsDrawWhereTheyAct();
    void menuSeparatorsShowOnTheMenu();
    void pickerEndsALongChoiceWithAnEllipsis();
    void fontsArePixelSized();
    void everySymbolHasAGlyph();
    void iconsPaint();
};

void TestDesignPalette::colours()
{
    QCOMPARE(VN::well, QColor(10, 11, 13));
    QCOMPARE(VN::panel, QColor(18, 20, 24));
    QCOMPARE(VN::text, QColor(242, 241, 236));
    QCOMPARE(VN::grey, QColor(138, 143, 153));
    // Aliases, and equality by value with a colour built from the same sRGB
    // components.
    QCOMPARE(VN::accent, VN::select);
    QCOMPARE(QColor::fromRgb(47, 95, 191), VN::accent);
    // QColor keeps 16 bits per component, and both routes must land on the same value: 47 becomes
    // 47 × 257 = 12079 from the integer, and 47 / 255 × 65535 rounds to 12079 from the float.
    QCOMPARE(QColor::fromRgbF(47 / 255.f, 95 / 255.f, 191 / 255.f), VN::select);
    QCOMPARE(VN::green, VN::lime);
    QCOMPARE(VN::orange, VN::amber);
    QCOMPARE(VN::red, VN::coral);
    QCOMPARE(VN::well, VN::field);
    QCOMPARE(VN::bg, VN::toolbar);
    QCOMPARE(VN::clear.alpha(), 0);
    for (const QColor &c : VN::palette)
        QCOMPARE(c.alpha(), 255);
    // The rows of destinationRotation_data() repeat with a period of six, so a change of this size
    // calls for new expected colours there too.
    QCOMPARE(VN::palette.size(), size_t(6));
}

void TestDesignPalette::labelAndCameraColours_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("label Bonne prise") << "label" << "Bonne prise" << VN::lime;
    QTest::newRow("label À revoir") << "label" << QStringLiteral("À revoir") << VN::amber;
    QTest::newRow("label Problème") << "label" << QStringLiteral("Problème") << VN::coral;
    QTest::newRow("label VFX") << "label" << "VFX" << VN::violet;
    QTest::newRow("label Info") << "label" << "Info" << VN::sky;
    // Labels match exactly: a different case or a trailing space gives the transparent colour, as
    // do empty, null and unknown texts.
    QTest::newRow("label lower case") << "label" << QStringLiteral("à revoir") << VN::clear;
    QTest::newRow("label vfx") << "label" << "vfx" << VN::clear;
    QTest::newRow("label trailing space") << "label" << "VFX " << VN::clear;
    QTest::newRow("label empty") << "label" << "" << VN::clear;
    QTest::newRow("label null") << "label" << QString() << VN::clear;
    QTest::newRow("label unknown") << "label" << "Super" << VN::clear;
    QTest::newRow("camera A") << "camera" << "A" << VN::amber;
    // A camera without a letter takes the colour of A. Past A and B everything is grey, lower-case
    // letters and longer names included.
    QTest::newRow("camera empty") << "camera" << "" << VN::amber;
    QTest::newRow("camera B") << "camera" << "B" << VN::sky;
    QTest::newRow("camera C") << "camera" << "C" << VN::grey;
    QTest::newRow("camera a") << "camera" << "a" << VN::grey;
    QTest::newRow("camera b") << "camera" << "b" << VN::grey;
    QTest::newRow("camera AB") << "camera" << "AB" << VN::grey;
}

void TestDesignPalette::labelAndCameraColours()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    // Any kind other than "label" goes to cameraColor(), so a misspelt kind in a row would quietly
    // test the camera colours instead.
    QCOMPARE(kind == QLatin1String("label") ? VN::labelColor(text) : VN::cameraColor(text), expected);
}

void TestDesignPalette::destinationRotation_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<QColor>("expected");
    // The casts are needed: a row's value must have exactly the column's type, and a bare 0 would
    // be stored as an int.
    QTest::newRow("0") << qint64(0) << VN::sky;
    QTest::newRow("5") << qint64(5) << VN::grey;
    QTest::newRow("6") << qint64(6) << VN::sky;
    QTest::newRow("7") << qint64(7) << VN::lime;
    // Negative indexes go on backwards round the same cycle. In C++ -1 % 6 is -1, so the remainder
    // has to be brought back into 0 to 5: -1 gives 5, grey, and -6 gives 0, sky.
    QTest::newRow("-1") << qint64(-1) << VN::grey;
    QTest::newRow("-6") << qint64(-6) << VN::sky;
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << VN::lime; // 2^63-1 ≡ 1 (mod 6)
    // This value has no positive counterpart in 64 bits, so a rotation that negated the index
    // first would overflow. The remainder is -2, and adding 6 gives 4.
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << VN::violet; // -2^63 ≡ 4 (mod 6)
}

void TestDesignPalette::destinationRotation()
{
    QFETCH(qint64, index);
    QFETCH(QColor, expected);
    QCOMPARE(VN::destinationColor(index), expected);
}

void TestDesignPalette::darkPaletteUsesTheDesignColours()
{
    // The palette is read straight from DarkStyle, without applying it, and for its current colour
    // group alone.
    const QPalette p = DarkStyle::palette();
    QCOMPARE(p.color(QPalette::Window), VN::bg);
    QCOMPARE(p.color(QPalette::Text), VN::text);
    QCOMPARE(p.color(QPalette::Base), VN::field);
    QCOMPARE(p.color(QPalette::Highlight), VN::select);
    QCOMPARE(p.color(QPalette::PlaceholderText), VN::text3);
}

// The scroll bar's handle is where the mouse finds it: as long as the
// page's share of the whole, at the ends of the track at the ends of the
// range, painted there and nowhere else, and a click beside it pages.
void TestDesignPalette::scrollIndicatorsDrawWhereTheyAct()
{
    DarkStyle::apply();
    struct Bar : QScrollBar
    {
        using QScrollBar::QScrollBar;
        using QScrollBar::initStyleOption;
    } bar(Qt::Vertical);
    bar.resize(14, 440);
    bar.setRange(0, 1000);
    bar.setPageStep(100);
    QStyleOptionSlider opt;
    // The option is a snapshot of the bar's value and range, so it is refilled at each call; a
    // stale one would give the handle's earlier place. Bar exists because initStyleOption() is
    // protected in QScrollBar.
    const auto handle = [&] {
        bar.initStyleOption(&opt);
        return bar.style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, &bar);
    };
    QCOMPARE(handle(), QRect(0, 0, 14, 40)); // the page's share: 440 × 100 / 1100
    bar.setValue(1000);
    // QRect::bottom() is the last row inside the rectangle: the handle starts at 400, is 40 long
    // and ends at 400 + 40 - 1 = 439.
    QCOMPARE(handle().bottom(), 439);
    bar.setValue(500);
    const QRect middle = handle();
    QCOMPARE(middle.top(), 200); // half of the 400 pixels the handle travels
    // No arrow buttons: the track's ends page, they do not step.
    bar.initStyleOption(&opt);
    // The handle covers rows 200 to 239 at this value, so row 2 lies in the track above it.
    QCOMPARE(bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, QPoint(7, 2), &bar),
             QStyle::SC_ScrollBarSubPage);
    QCOMPARE(bar.style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, middle.center(), &bar),
             QStyle::SC_ScrollBarSlider);
    // Below the handle, one click adds one page step, 500 + 100. A bar that jumped to the pointer
    // would end at or near 1000 instead.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(7, 430));
    QCOMPARE(bar.value(), 600);

    const QImage shot = bar.grab().toImage();
    // At 600 the handle covers rows 240 to 279, so row 100 below is bare track: its ground in the
    // middle, its edge line in column 0.
    QCOMPARE(QColor(shot.pixel(8, handle().center().y())), VN::strokeStrong);
    QCOMPARE(QColor(shot.pixel(8, 100)), VN::well);
    QCOMPARE(QColor(shot.pixel(0, 100)), VN::hairline);
    // A long handle (a short list) is painted whole.
    bar.setRange(0, 10);
    // With the page step still 100, the handle is 440 × 100 / 110 = 400 pixels long and starts at
    // the top, so row 200 is its middle.
    bar.setValue(0);
    const QImage shortList = bar.grab().toImage();
    QCOMPARE(QColor(shortList.pixel(8, 200)), VN::strokeStrong);
}

// A menu's separator is a line of the stroke colour across the item,
// which stands out from the menu's background.
void TestDesignPalette::menuSeparatorsShowOnTheMenu()
{
    DarkStyle::apply();
    QMenu menu;
    menu.addAction(QStringLiteral("Par bobine"));
    QAction *separator = menu.addSeparator();
    menu.addAction(QStringLiteral("Tout replier"));
    // The menu is never popped up, so it is polished and sized by hand before its item geometry is
    // read and its picture taken.
    menu.ensurePolished();
    menu.adjustSize();
    const QRect item = menu.actionGeometry(separator);
    const QImage shot = menu.grab().toImage();
    const int y = item.center().y();
    // Three points, near both ends and in the middle, so that a line covering just part of the
    // item fails.
    for (int x : {item.left() + 8, item.center().x(), item.right() - 8})
        QCOMPARE(QColor(shot.pixel(x, y)), VN::stroke);
    // Two rows above the centre, clear of a thin separator line.
    const QColor background(shot.pixel(item.center().x(), y - 2));
    QVERIFY(background != VN::stroke);
    // The difference is signed, on a scale of 0 to 255: the line must be lighter than the menu by
    // 15 or more, and a darker line fails however strong the contrast.
    QVERIFY2(VN::stroke.lightness() - background.lightness() >= 15,
             qPrintable(QStringLiteral("background %1").arg(background.name())));
}

// A pop-up picker narrower than its choice shows the choice's beginning and
// "…", as a picker showing that shortened text does, never a word cut at
// the edge.
void TestDesignPalette::pickerEndsALongChoiceWithAnEllipsis()
{
    DarkStyle::apply();
    const QString choice = QStringLiteral("Identique : ignorer · différent : garder les deux");
    QComboBox picker;
    picker.addItem(choice);
    // The size hint then follows the minimum length set below and not the longest item, which lets
    // the picker be narrower than its text.
    picker.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker.setMinimumContentsLength(8);
    picker.setFixedSize(220, 24);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));

    QStyleOptionComboBox option;
    option.initFrom(&picker);
    option.editable = false;
    const QRect field = picker.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &picker);
    // This width has to be the one the style itself cuts to, or the two pickers would end on
    // different letters and the pictures would differ.
    const QString shortened = picker.fontMetrics().elidedText(choice, Qt::ElideRight, field.width() - 4);
    // Guards the comparison below: were the choice to fit whole, both pickers would show the same
    // text and prove nothing about the cut.
    QVERIFY(shortened.endsWith(QStringLiteral("…")));
    QComboBox expected;
    expected.addItem(shortened);
    expected.setFixedSize(220, 24);
    expected.show();
    QVERIFY(QTest::qWaitForWindowExposed(&expected));
    QCOMPARE(picker.grab().toImage(), expected.grab().toImage());
}

void TestDesignPalette::fontsArePixelSized()
{
    const QFont t = Fonts::text(13, QFont::DemiBold);
    // QFont::pixelSize() is -1 for a font sized in points, so this also shows which unit was set.
    QCOMPARE(t.pixelSize(), 13);
    QCOMPARE(t.weight(), QFont::DemiBold);
    // QFontInfo describes the font really matched, so a missing Inter replaced by another family
    // fails here.
    QCOMPARE(QFontInfo(t).family(), QStringLiteral("Inter"));
    const QFont m = Fonts::mono(46, QFont::Bold);
    QCOMPARE(m.pixelSize(), 46);
    QCOMPARE(QFontInfo(m).family(), QStringLiteral("JetBrains Mono"));
    QVERIFY(QFontInfo(m).fixedPitch());
    // Fractional sizes are rounded, not cut down: 9.5 gives 10.
    QCOMPARE(Fonts::text(9.5).pixelSize(), 10);
    QCOMPARE(Fonts::tracked(Fonts::text(9), 2).letterSpacing(), 2.0);
}

void TestDesignPalette::everySymbolHasAGlyph()
{
    // Every symbol name the screens draw. A screen that draws a new symbol
    // adds it here and to the table.
    const QStringList used{
        "arrow.clockwise", "arrow.counterclockwise", "arrow.down", "arrow.down.circle", "arrow.down.doc",
        "arrow.down.to.line", "arrow.right.circle", "arrow.triangle.2.circlepath", "arrow.turn.down.right",
        "arrow.up", "backward.frame.fill", "books.vertical", "calendar.badge.plus", "camera.filters",
        "captions.bubble", "checkmark.circle.fill", "checkmark.seal", "checkmark.seal.fill", "checkmark.shield",
        "checkmark.shield.fill", "checkmark.square.fill", "chevron.down", "chevron.left", "chevron.right",
        "circle", "clock", "command", "doc.on.clipboard", "doc.on.doc", "doc.richtext", "eject",
        "exclamationmark.triangle", "exclamationmark.triangle.fill", "externaldrive.badge.plus",
        "externaldrive.fill", "eye.slash", "film", "film.stack", "folder.badge.gearshape", "folder.badge.plus",
        "folder.fill", "forward.frame.fill", "info.circle", "info.circle.fill", "keyboard",
        "largecircle.fill.circle", "list.bullet", "list.bullet.indent", "list.bullet.rectangle", "list.number",
        "lock.fill", "magnifyingglass", "minus.circle", "pause", "pause.circle", "pause.fill",
        "pencil.circle.fill", "photo", "play", "play.circle.fill", "play.fill", "play.rectangle", "plus",
        "plus.viewfinder", "questionmark.circle", "rectangle.3.group", "rectangle.dashed",
        "rectangle.on.rectangle", "rectangle.split.1x2", "rectangle.split.2x1", "sdcard", "sdcard.fill",
        "sidebar.left", "sidebar.right", "slash.circle", "slider.horizontal.3",
        "slider.horizontal.below.square.filled.and.square", "sparkles", "square.and.arrow.down",
        "square.and.arrow.up", "square.grid.2x2", "square.stack.3d.down.right", "square.stack.3d.up", "star",
        "star.fill", "stop.fill", "tablecells", "tag", "text.alignleft", "text.badge.plus", "trash",
        "waveform.path.ecg.rectangle", "xmark", "xmark.circle", "xmark.circle.fill", "xmark.octagon.fill",
    };
    // Missing names are gathered first, so that one run reports them all.
    QStringList missing;
    for (const QString &name : used)
        if (!Icons::has(name))
            missing << name;
    QVERIFY2(missing.isEmpty(), qPrintable("no icon for: " + missing.join(", ")));

    // The icon font is installed, and holds every glyph of the table.
    const QRawFont raw = QRawFont::fromFont(Icons::font(16));
    // Qt can hand back a substitute when the wanted family is absent, so a valid font is not proof
    // enough and its name is compared too.
    QVERIFY2(raw.isValid() && raw.familyName() == QStringLiteral("Material Icons"),
             qPrintable("icon font missing: " + raw.familyName()));
    // This walks the whole table, including entries that the list above does not name.
    for (const QString &name : Icons::names()) {
        const QString g = Icons::glyph(name);
        // Read as a full code point, since a glyph above U+FFFF takes two QChars. An empty glyph
        // gives 0 here and not an access out of range.
        QVERIFY2(raw.supportsCharacter(g.toUcs4().value(0)), qPrintable("no glyph for " + name));
    }
    QVERIFY(Icons::glyph(QStringLiteral("no.such.symbol")).isEmpty());
}

void TestDesignPalette::iconsPaint()
{
    // A symbol leaves ink of its colour; an unknown one leaves nothing.
    const QImage star = Icons::pixmap(QStringLiteral("star.fill"), VN::amber, 24).toImage();
    int inked = 0;
    for (int y = 0; y < star.height(); ++y)
        for (int x = 0; x < star.width(); ++x)
            if (qAlpha(star.pixel(x, y)) == 255) {
                // Fully opaque pixels alone are compared: on the smoothed edges, partial alpha and
                // rounding can shift the colour read back.
                ++inked;
                QCOMPARE(QColor(star.pixel(x, y)), VN::amber);
            }
    // Without this count a blank picture would pass, as the comparison above would never run.
    QVERIFY2(inked > 100, qPrintable(QString::number(inked)));
    const QImage none = Icons::pixmap(QStringLiteral("no.such.symbol"), VN::amber, 24).toImage();
    for (int y = 0; y < none.height(); ++y)
        for (int x = 0; x < none.width(); ++x)
            QCOMPARE(qAlpha(none.pixel(x, y)), 0);
}

// Stands after the class because it names it. The moc file included next holds the meta-object
// code that a Q_OBJECT class defined in a .cpp needs to link.
RAVESK_TEST_GUI_MAIN(TestDesignPalette)
#include "tst_designpalette.moc"
