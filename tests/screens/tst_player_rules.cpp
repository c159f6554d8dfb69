/*
 * Checks the player's rules as plain functions, without opening a player: sizes, names, rates and
 * clip lists go in, and rectangles, texts or identifiers are compared with values worked out by
 * hand. The geometry tests go from the picture's place in its area to the frame lines, bands and
 * safe zone inside it. The others cover what is written when there is no picture, the shuttle
 * rates, and moving through the list of clips. The helpers build clips with little more than a
 * name, so a test sets the fields it is about.
 */
#include "GuiTestMain.h"

#include "model/Clip.h"
#include "screens/grading/PlayerRules.h"
#include "screens/grading/PlayerScrubber.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTest>

using namespace ravesk;

namespace {

// Sets the name and path alone. gradedThumbnails() relies on the rest being unset, as it starts
// from a clip with no timecode, look or primaries.
Clip clipNamed(const QString &name)
{
    Clip c;
    c.fileName = name;
    c.relativePath = QStringLiteral("A001/") + name;
    return c;
}

// Every clip gets a fresh identifier, so tests refer to refs[i].id() and not to a fixed value.
// Names count from C0.mov.
QList<ClipRef> refsOf(int n)
{
    QList<ClipRef> refs;
    for (int i = 0; i < n; ++i)
        refs.append(ClipRef{QUuid::createUuid(), clipNamed(QStringLiteral("C%1.mov").arg(i))});
    return refs;
}

// Compares with a tolerance because positions and sizes come from divisions, whose last digits
// need not match the expected constants.
bool near(const QRectF &a, const QRectF &b)
{
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9 && std::abs(a.width() - b.width()) < 1e-9
           && std::abs(a.height() - b.height()) < 1e-9;
}

} // namespace

// The slots share no member, so each can run alone and in any order.
class PlayerRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pictureRectangle_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRectF>("expected");
        // A missing size frames as 1920 × 1080 (w or h 0 here means absent).
        QTest::newRow("unknown size in a square") << QSizeF(1000, 1000) << 0 << 0 << QRectF(0, 218.75, 1000, 562.5);
        // 1440 × 1080 is 4:3, so the height of 900 is the limit: 900 × 4 / 3 = 1200 wide, with
        // (1600 − 1200) / 2 = 200 on the left. In the row above, 16:9 in a square is limited by
        // the width: 1000 × 9 / 16 = 562.5 high, starting at 218.75.
        QTest::newRow("4:3 in a wide area") << QSizeF(1600, 900) << 1440 << 1080 << QRectF(200, 0, 1200, 900);
        // An area without width gives back the same empty area, with no division going wrong.
        QTest::newRow("empty area") << QSizeF(0, 300) << 1920 << 1080 << QRectF(0, 0, 0, 300);
        // −1 is this table's way to write a height that is present but zero, as 0 already means
        // absent. The picture then fills the area.
        QTest::newRow("zero height clip") << QSizeF(800, 450) << 1920 << -1 << QRectF(0, 0, 800, 450);
    }
    void pictureRectangle()
    {
        QFETCH(QSizeF, area);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRectF, expected);
        // Turns the table's numbers into the optional sizes the rule takes: 0 becomes no value,
        // and a negative height becomes a real 0.
        const std::optional<int> width = w == 0 ? std::nullopt : std::optional<int>(w);
        const std::optional<int> height = h == 0 ? std::nullopt : std::optional<int>(h < 0 ? 0 : h);
        const QRectF got = PlayerRules::pictureRect(area, width, height);
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                     .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // Frame lines on a 16:9 picture: bands above and below for wider
    // ratios, left and right for narrower ones, none for an equal ratio; the
    // matte fills exactly the bands.
    void frameLinesAndMatte_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<QRectF>("expected");
        const QRectF P(0, 0, 1600, 900);
        // A wider ratio keeps the full width: 1600 / 2.39 is about 669.5 high, so the top is at
        // about 115.3.
        QTest::newRow("2.39:1") << int(FrameLine::r239) << QRectF(0, 450 - 1600 / 2.39 / 2, 1600, 1600 / 2.39);
        // A narrower ratio keeps the full height: 900 × 4 / 3 = 1200 wide, leaving 200 on each
        // side. The 1:1 row does the same with 900, leaving 350.
        QTest::newRow("4:3") << int(FrameLine::r43) << QRectF(200, 0, 1200, 900);
        QTest::newRow("16:9 equals the picture") << int(FrameLine::r169) << P;
        QTest::newRow("1:1") << int(FrameLine::r11) << QRectF(350, 0, 900, 900);
    }
    void frameLinesAndMatte()
    {
        QFETCH(int, line);
        QFETCH(QRectF, expected);
        const QRectF P(0, 0, 1600, 900);
        const std::optional<double> ratio = PlayerRules::aspect(FrameLine(line));
        QVERIFY(ratio);
        const QRectF r = PlayerRules::frameLineRect(P, *ratio);
        QVERIFY(std::abs(r.x() - expected.x()) < 1e-6 && std::abs(r.y() - expected.y()) < 1e-6);
        QVERIFY(std::abs(r.width() - expected.width()) < 1e-6 && std::abs(r.height() - expected.height()) < 1e-6);
        // The four matte bands and the frame line cover the picture once.
        double area = r.width() * r.height();
        // For 4:3 the frame is 1200 × 900 = 1,080,000 and the two side bands are 180,000 each,
        // which makes the 1,440,000 of the picture. The sign of each band is checked too, because
        // a negative one could cancel an overlap in the sum.
        const auto bands = PlayerRules::matteRects(P, r);
        for (const QRectF &band : bands) {
            QVERIFY(band.width() >= -1e-9 && band.height() >= -1e-9);
            area += band.width() * band.height();
        }
        QVERIFY(std::abs(area - P.width() * P.height()) < 1e-3);
        // The safe zone is 90 % of the frame line's width about the same centre: 1080 wide around
        // x = 800 for 4:3. It is taken from the frame line and not from the whole picture.
        const QRectF safe = PlayerRules::safeRect(r);
        QVERIFY(std::abs(safe.width() - r.width() * 0.9) < 1e-6);
        QVERIFY(std::abs(safe.center().x() - r.center().x()) < 1e-6);
    }

    // The labels follow the order of allCases(), so moving or adding a value of the enum changes
    // this list. "Aucune" has a label but no ratio, so callers must test aspect() before using it.
    void frameLineLabelsInMenuOrder()
    {
        QStringList labels;
        for (FrameLine l : allCases<FrameLine>())
            labels << PlayerRules::label(l);
        QCOMPARE(labels, (QStringList{"Aucune", "2.39:1", "1.85:1", "16:9", "4:3", "1:1"}));
        QVERIFY(!PlayerRules::aspect(FrameLine::none));
    }

    void wipeAndPipetteStayInsideThePicture()
    {
        // The picture starts at x = 100 and is 800 wide, so 500 gives (500 − 100) / 800 = 0.5. The
        // positions 20 and 1200 would give −0.1 and 1.375, and are held to 0 and 1.
        const QRectF P(100, 50, 800, 450);
        QCOMPARE(PlayerRules::wipePosition(20, P), 0.0);
        QCOMPARE(PlayerRules::wipePosition(1200, P), 1.0);
        QCOMPARE(PlayerRules::wipePosition(500, P), 0.5);
        // A picture without width divides by 1.
        QCOMPARE(PlayerRules::wipePosition(3, QRectF(0, 0, 0, 10)), 1.0);
        // The divisor is at least 1 even when the width is not zero: 0.25 in a picture 0.5 wide
        // gives 0.25, where dividing by the real width would give 0.5.
        QCOMPARE(PlayerRules::wipePosition(0.25, QRectF(0, 0, 0.5, 10)), 0.25);
        QCOMPARE(PlayerRules::afterLabel(std::nullopt), QStringLiteral("APRÈS · look"));
        QCOMPARE(PlayerRules::afterLabel(QStringLiteral("Nuit")), QStringLiteral("APRÈS · Nuit"));
        // Unlike the wipe, a point outside the picture gives no value instead of being moved to
        // the edge. Inside, both coordinates are fractions of the picture: 200 / 800 and 225 /
        // 450.
        QVERIFY(!PlayerRules::pickPoint(QPointF(50, 200), P));
        const std::optional<QPointF> inside = PlayerRules::pickPoint(QPointF(300, 275), P);
        QVERIFY(inside);
        QCOMPARE(*inside, QPointF(0.25, 0.5));
        // The scrubber never divides by less than 1.
        QCOMPARE(PlayerScrubber::fractionAt(0.25, 0.5), 0.25);
        QCOMPARE(PlayerScrubber::fractionAt(200, 400), 0.5);
    }

    // The burn-in's look chip beside the clip's name on a narrow picture: the
    // whole name when it fits, else a beginning ending in "…" that keeps within
    // the room, else nothing.
    void chipTextKeepsToItsRoom_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("room");
        // Names the kind of result and not the exact text, because where a long name is cut
        // depends on the metrics of the font found on the machine.
        QTest::addColumn<QString>("shape"); // whole, shortened, none
        const QString longName =
            QStringLiteral("Nuit américaine — bleu profond désaturé, version validée par la chef opératrice");
        QTest::newRow("short name, room") << QStringLiteral("Nuit") << 400.0 << "whole";
        QTest::newRow("long name, wide picture") << longName << 2000.0 << "whole";
        QTest::newRow("long name, 1180 window") << longName << 200.0 << "shortened";
        QTest::newRow("long name, a few letters") << longName << 45.0 << "shortened";
        QTest::newRow("no room") << longName << 8.0 << "none";
        QTest::newRow("negative room") << longName << -30.0 << "none";
    }

    void chipTextKeepsToItsRoom()
    {
        QFETCH(QString, text);
        QFETCH(double, room);
        QFETCH(QString, shape);
        const QFontMetricsF metrics(QFont(QStringLiteral("Inter"), 11, QFont::Bold));
        const QString shown = PlayerRules::chipText(text, metrics, room);
        if (shape == QLatin1String("whole")) {
            QCOMPARE(shown, text);
        } else if (shape == QLatin1String("none")) {
            QCOMPARE(shown, QString());
        } else {
            // At least four characters means three letters or more before the "…". Taking off that
            // last character must leave a true beginning of the name, with nothing changed or
            // dropped inside it.
            QVERIFY2(shown.endsWith(QStringLiteral("…")) && shown.size() >= 4
                         && text.startsWith(shown.chopped(1)),
                     qPrintable(shown));
            // The width is measured with the "…" included, as that is what gets drawn.
            QVERIFY2(metrics.horizontalAdvance(shown) <= room, qPrintable(shown));
        }
    }

    void emptyMessages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("start");
        QTest::newRow("no clip") << QString() << "play.rectangle" << "Double-cliquez un clip";
        QTest::newRow("playable") << "A.mov" << "play.rectangle" << "Double-cliquez un clip";
        QTest::newRow("braw") << "A.braw" << "eye.slash" << "Blackmagic RAW : installez";
        // The capitals show that the extension is recognised whatever its case. The expected start
        // runs to the end of the first line, so that sentence is checked whole.
        QTest::newRow("R3D in capitals") << "A.R3D" << "eye.slash" << "RED : Ravesk compilé sans le R3D SDK. Les R3D restent sans image.\n";
        QTest::newRow("ari") << "A.ari" << "eye.slash" << "Pas d'aperçu pour ce format RAW";
    }
    void emptyMessages()
    {
        QFETCH(QString, path);
        QFETCH(QString, symbol);
        QFETCH(QString, start);
        // An empty path in the table stands for no clip at all, which is not the same as a clip
        // with an empty name.
        std::optional<Clip> clip;
        if (!path.isEmpty())
            clip = clipNamed(path);
        QCOMPARE(PlayerRules::emptySymbol(clip), symbol);
        QVERIFY2(PlayerRules::emptyMessage(clip).startsWith(start), qPrintable(PlayerRules::emptyMessage(clip)));
    }

    // The picture, the empty message or the reason the clip cannot be
    // shown: a clip this build has no decoder for keeps its message, an
    // error on a clip that could play gives its reason.
    void pictureContent_data()
    {
        // hasClip and the path are separate because a clip can be loaded and no longer be in the
        // library: true with an empty path. That case still shows its picture, or the error if
        // there is one.
        QTest::addColumn<bool>("hasClip");
        QTest::addColumn<bool>("isRaw");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("content");
        QTest::addColumn<QString>("said"); // the start of the text drawn instead of a picture
        using C = PlayerRules::PictureContent;
        QTest::newRow("nothing loaded") << false << false << QString() << QString() << int(C::empty)
                                        << "Double-cliquez un clip";
        QTest::newRow("a clip") << true << false << "A.mov" << QString() << int(C::picture) << QString();
        QTest::newRow("a clip no longer in the library") << true << false << QString() << QString() << int(C::picture)
                                                         << QString();
        QTest::newRow("a missing clip") << true << false << "A.mov" << "Le plan « A.mov » est introuvable : /x"
                                        << int(C::failure) << "Le plan « A.mov » est introuvable";
        QTest::newRow("an error, clip no longer in the library") << true << false << QString() << "illisible"
                                                                 << int(C::failure) << "illisible";
        // The error is given but not shown: with no decoder for the format, the message about the
        // decoder wins over "illisible".
        QTest::newRow("RAW without its decoder") << true << false << "A.R3D" << "illisible" << int(C::empty)
                                                 << "RED : Ravesk compilé sans le R3D SDK";
        // The same kind of clip counts as playable once it is on the RAW path, so the picture is
        // shown and no text is drawn.
        QTest::newRow("on the RAW path") << true << true << "A.braw" << QString() << int(C::picture) << QString();
    }
    void pictureContent()
    {
        QFETCH(bool, hasClip);
        QFETCH(bool, isRaw);
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(int, content);
        std::optional<Clip> clip;
        if (!path.isEmpty())
            clip = clipNamed(path);
        QFETCH(QString, said);
        QCOMPARE(int(PlayerRules::pictureContent(hasClip, isRaw, clip, error)), content);
        const QString text = PlayerRules::pictureText(hasClip, isRaw, clip, error);
        // An empty `said` must mean no text at all. It needs its own branch because every text
        // starts with an empty one, and startsWith() would accept anything.
        QVERIFY2(said.isEmpty() ? text.isEmpty() : text.startsWith(said), qPrintable(text));
    }

    // Each result is fed back as the next rate: from rest 0 gives 1, then it doubles to 8 and
    // stays there. A rate of −1 starts again at 1 instead of doubling to −2.
    void shuttleDoublesUpToEight()
    {
        float rate = 0;
        QList<float> rates;
        for (int i = 0; i < 5; ++i)
            rates << (rate = PlayerRules::forwardShuttle(rate));
        QCOMPARE(rates, (QList<float>{1, 2, 4, 8, 8}));
        QCOMPARE(PlayerRules::forwardShuttle(-1), 1.0f);
        QCOMPARE(PlayerRules::forwardShuttle(0.5f), 1.0f);
    }

    // Positions are written from 1 while the rows count from 0, so refs[2] reads "3 / 12". An
    // unknown clip shows a dash but keeps the total. Going past either end gives no neighbour; it
    // does not wrap round.
    void neighbourAndPositionInTheView()
    {
        const QList<ClipRef> refs = refsOf(12);
        const ClipRows rows = ClipRows::of(refs);
        const QUuid third = refs[2].id();
        QCOMPARE(PlayerRules::position(rows, third), QStringLiteral("3 / 12"));
        QCOMPARE(PlayerRules::position(rows, QUuid::createUuid()), QStringLiteral("– / 12"));
        QCOMPARE(PlayerRules::position(ClipRows(), std::nullopt), QStringLiteral("– / 0"));
        QCOMPARE(PlayerRules::neighbour(rows, third, 1), std::optional<QUuid>(refs[3].id()));
        QCOMPARE(PlayerRules::neighbour(rows, refs[0].id(), -1), std::nullopt);
        QCOMPARE(PlayerRules::neighbour(rows, refs[11].id(), 1), std::nullopt);
        QCOMPARE(PlayerRules::neighbour(rows, QUuid::createUuid(), 1), std::nullopt);
        QCOMPARE(PlayerRules::neighbour(rows, std::nullopt, 1), std::nullopt);
        // A clip listed twice is found at its first place.
        QList<ClipRef> twice = refs;
        // The copy lands at index 12, after the twelve clips, and the search must still answer 2.
        twice.append(refs[2]);
        QCOMPARE(PlayerRules::indexOf(ClipRows::of(twice), third), std::optional<qsizetype>(2));
        // Appearing: one of the selection, else the first clip of the view.
        QCOMPARE(PlayerRules::appearTarget({refs[5].id()}, rows), std::optional<QUuid>(refs[5].id()));
        QCOMPARE(PlayerRules::appearTarget({}, rows), std::optional<QUuid>(refs[0].id()));
        QCOMPARE(PlayerRules::appearTarget({}, ClipRows()), std::nullopt);
    }

    // The clicked clip may come after the shown one: from 4 back to 1 gives rows 1 to 4, both ends
    // included. Without a starting clip, or with one that is not in the rows, there is no range.
    void rangeFromClickedToShown()
    {
        const QList<ClipRef> refs = refsOf(6);
        const ClipRows rows = ClipRows::of(refs);
        const std::optional<QSet<QUuid>> left = PlayerRules::range(rows, refs[4].id(), refs[1].id());
        QVERIFY(left);
        QCOMPARE(*left, (QSet<QUuid>{refs[1].id(), refs[2].id(), refs[3].id(), refs[4].id()}));
        QVERIFY(!PlayerRules::range(rows, std::nullopt, refs[1].id()));
        QVERIFY(!PlayerRules::range(rows, QUuid::createUuid(), refs[1].id()));
    }

    void gradedThumbnails()
    {
        Clip c = clipNamed(QStringLiteral("A001C003.mov"));
        QVERIFY(!PlayerRules::isGraded(c));
        QCOMPARE(PlayerRules::thumbHelp(c), QStringLiteral("A001C003.mov · sans timecode"));
        // Being graded depends on which fields hold a value. RAW settings do not count, while a
        // look or primaries do, even primaries left at identity.
        c.raw = RawSettings{};
        QVERIFY(!PlayerRules::isGraded(c)); // RAW settings are not a grade
        c.lookID = QUuid::createUuid();
        QVERIFY(PlayerRules::isGraded(c));
        // The look is removed first so that the primaries alone decide the next check.
        c.lookID.reset();
        c.primaries = Primaries::identity();
        QVERIFY(PlayerRules::isGraded(c)); // stored values are not compared with neutral
        c.timecode = QStringLiteral("10:00:00:00");
        QCOMPARE(PlayerRules::thumbHelp(c), QStringLiteral("A001C003.mov · 10:00:00:00 · étalonné"));
        // Numbers are padded to two digits, and longer ones are left whole.
        QCOMPARE(PlayerRules::number(7), QStringLiteral("07"));
        QCOMPARE(PlayerRules::number(100), QStringLiteral("100"));
    }
};

RAVESK_TEST_GUI_MAIN(PlayerRulesTest)
#include "tst_player_rules.moc"
