// The browser's cached texts draw the pixels the texts laid out in full
// would, whatever shortcut the cache takes to lay them out.

#include "GuiTestMain.h"

#include "ui/Fonts.h"
#include "screens/library/PaintCache.h"

#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <QTest>

#include <map>
#include <memory>

using namespace ravesk;

class TestPaintCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsDrawAsShapedTexts_data();
    void textsDrawAsShapedTexts();
};

namespace {

QImage canvas()
{
    QImage image(320, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// The cache knows a font by its address, as the browser's fonts live for
// the whole run: one object per font, kept.
const PaintFont &paintFont(const QFont &font)
{
    static std::map<QString, std::unique_ptr<PaintFont>> fonts;
    std::unique_ptr<PaintFont> &kept = fonts[font.key()];
    if (!kept)
        kept = std::make_unique<PaintFont>(font);
    return *kept;
}

} // namespace

void TestPaintCache::textsDrawAsShapedTexts_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char *, QFont>> fonts{
        {"mono 10", Fonts::mono(10)},
        {"mono 11 semibold", Fonts::mono(11, QFont::DemiBold)},
        {"mono 12 bold", Fonts::mono(12, QFont::Bold)},
        {"text 11", Fonts::text(11)},
    };
    const QStringList texts{
        // What the list and the grid show.
        QStringLiteral("A001_C002_0101AB.mov"), QStringLiteral("01:02:03:04"), QStringLiteral("9e3779b97f4a7c15"),
        QStringLiteral("12,3 Go"), QStringLiteral("2/3"), QStringLiteral("3840×2160"), QStringLiteral("23,976"),
        QStringLiteral("—"), QStringLiteral("ÉQUIPE été"), QStringLiteral("Carte AV · Tête"),
        // Signs that monospaced fonts join or redraw in context.
        QStringLiteral("R3D -> A"), QStringLiteral("a == b != c"), QStringLiteral("A001__C002"), QStringLiteral("v1...2"),
        QStringLiteral("a::b"), QStringLiteral("//x"), QStringLiteral("a--b && c"), QStringLiteral("0xFF www"),
    };
    for (const auto &[name, font] : fonts)
        for (const QString &text : texts)
            QTest::addRow("%s: %s", name, qPrintable(text)) << font << text;
}

void TestPaintCache::textsDrawAsShapedTexts()
{
    QFETCH(QFont, font);
    QFETCH(QString, text);
    const PaintFont &known = paintFont(font);
    const QRectF box(3.25, 2, 310, 20);

    QImage cached = canvas();
    {
        QPainter p(&cached);
        p.setRenderHint(QPainter::TextAntialiasing);
        PaintCache::shared().text(p, box, text, known, Qt::white, Qt::ElideNone);
    }

    // The text laid out in full, where the cache places it.
    QStaticText shaped(text);
    shaped.setTextFormat(Qt::PlainText);
    shaped.prepare(QTransform(), font);
    QImage expected = canvas();
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font);
        p.setPen(Qt::white);
        const qreal lineHeight = known.metrics.ascent() + known.metrics.descent();
        p.drawStaticText(QPointF(box.left(), box.top() + (box.height() - lineHeight) / 2), shaped);
    }

    QCOMPARE(PaintCache::shared().advance(text, known), shaped.size().width());
    QVERIFY2(cached == expected, qPrintable(text));
}

RAVESK_TEST_GUI_MAIN(TestPaintCache)
#include "tst_paintcache.moc"
