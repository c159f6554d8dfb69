#include "GuiTestMain.h"

#include "Gallery.h"

#include "ui/DarkStyle.h"
#include "ui/Indicators.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNCheckBox.h"
#include "model/AppLog.h"
#include "model/ToastCenter.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

using namespace ravesk;

// The gallery rendered offscreen: key pixels of the controls, and every
// control reachable by its French name through the accessibility tree.
class TestGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pixels();
    void checkBoxesDrawTheirBox();
    void accessibleTree();

private:
    QColor at(const char *name, QPoint p);
    QImage m_shot;
    std::unique_ptr<AppLog> m_log;
    std::unique_ptr<ToastCenter> m_toasts;
    std::unique_ptr<Gallery> m_gallery;
};

void TestGallery::initTestCase()
{
    DarkStyle::apply();
    m_toasts = std::make_unique<ToastCenter>();
    m_log = std::make_unique<AppLog>();
    m_log->setToasts(m_toasts.get());
    m_log->add(LogEntry::Level::ok, QStringLiteral("Carte A001 vérifiée."), QStringLiteral("Carte A001 prête"));
    m_log->add(LogEntry::Level::error, QStringLiteral("Disque plein."));
    m_gallery = std::make_unique<Gallery>(*m_log, *m_toasts);
    m_gallery->resize(1600, 1000);
    m_gallery->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_gallery.get()));
    QTest::qWait(50);
    m_shot = m_gallery->grab().toImage();
}

QColor TestGallery::at(const char *name, QPoint p)
{
    auto *w = m_gallery->findChild<QWidget *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s in the gallery", name);
    const QPoint g = w->mapTo(m_gallery.get(), p);
    return m_shot.pixelColor(g);
}

namespace {

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor blend(const QColor &over, const QColor &under, double alpha)
{
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

} // namespace

#define PROBE(actual, expected)                                                                                     \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 instead of %2").arg(actual.name(), expected.name())))

void TestGallery::pixels()
{
    // Fills of the buttons, and the 0.4 and 0.75 blends over the page.
    PROBE(at("buttonProminent", {5, 12}), VN::select);
    PROBE(at("buttonLime", {5, 12}), VN::lime);
    PROBE(at("buttonPlain", {5, 12}), VN::cardHover);
    PROBE(at("buttonDisabled", {5, 12}), blend(VN::lime, VN::bg, 0.4));
    PROBE(at("buttonPressed", {5, 12}), blend(VN::lime, VN::bg, 0.75));

    // The meter fills half its width, all of it, or nothing.
    auto *half = m_gallery->findChild<QWidget *>(QStringLiteral("meterHalf"));
    const int w = half->width();
    PROBE(at("meterHalf", {w / 4, 3}), VN::lime);
    PROBE(at("meterHalf", {w * 3 / 4, 3}), VN::bar);
    PROBE(at("meterFull", {w - 6, 3}), VN::sky);
    PROBE(at("meterEmpty", {6, 3}), VN::bar);

    // The ring: track all round, amber arc from twelve o'clock clockwise over
    // half the circle; a full ring while held; no arc after the deadline.
    PROBE(at("ringHalf", {54, 4}), VN::amber);      // top
    PROBE(at("ringHalf", {104, 54}), VN::amber);    // right (a quarter gone)
    PROBE(at("ringHalf", {4, 54}), VN::stroke);     // left: not covered
    PROBE(at("ringHeld", {4, 54}), VN::amber);
    PROBE(at("ringOver", {104, 54}), VN::stroke);

    // Segments: the selected one filled, the track around.
    PROBE(at("segments", {1, 10}), VN::well);

    // Thumbnail without a picture: the fixed background.
    PROBE(at("thumbEmpty", {8, 80}), ThumbFill::background);
}

namespace {

// How far apart two colours are: their largest difference on one channel.
int contrast(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

void TestGallery::checkBoxesDrawTheirBox()
{
    // The rule: a clear box's outline stands out from every background a
    // sheet or pane is made of; a ticked box is filled.
    for (const QColor &ground : {VN::bg, VN::well, VN::panel, VN::card, VN::cardHover, VN::field, VN::toolbar})
        QVERIFY2(contrast(VNCheckBox::look(false, true, false, false).border, ground) >= 60, qPrintable(ground.name()));
    QCOMPARE(VNCheckBox::look(true, true, false, false).fill, VN::select);
    QCOMPARE(VNCheckBox::look(true, true, false, false).mark, VN::white);
    QCOMPARE(VNCheckBox::look(false, true, false, false).mark, VN::clear);
    QCOMPARE(VNCheckBox::look(false, true, false, true).border, VN::selectHi);

    // The pixels: the outline on each side of a clear box, its inside, the
    // filled ticked box and its white mark, the disabled boxes faded.
    auto *clear = m_gallery->findChild<VNCheckBox *>(QStringLiteral("checkClear"));
    QVERIFY(clear);
    const QRect b = clear->boxRect();
    const int midY = b.top() + b.height() / 2;
    const int midX = b.left() + b.width() / 2;
    PROBE(at("checkClear", {b.left(), midY}), VN::text3);
    PROBE(at("checkClear", {b.right(), midY}), VN::text3);
    PROBE(at("checkClear", {midX, b.top()}), VN::text3);
    PROBE(at("checkClear", {midX, b.bottom()}), VN::text3);
    PROBE(at("checkClear", {midX, midY}), VN::field);
    PROBE(at("checkTicked", {b.right() - 2, b.bottom() - 2}), VN::select);
    bool white = false;
    for (int y = b.top(); y <= b.bottom(); ++y)
        for (int x = b.left(); x <= b.right(); ++x)
            white = white || near(at("checkTicked", {x, y}), VN::white, 40);
    QVERIFY2(white, "the ticked box shows its check mark");
    PROBE(at("checkDisabled", {b.left(), midY}), blend(VN::text3, VN::bg, 0.4));
    PROBE(at("checkDisabledTicked", {b.right() - 2, b.bottom() - 2}), blend(VN::select, VN::bg, 0.4));

    // The whole box and title take the click.
    auto *box = m_gallery->findChild<VNCheckBox *>(QStringLiteral("checkClear"));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 3, box->height() / 2));
    QVERIFY(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(b.center()));
    QVERIFY(!box->isChecked());
}

void TestGallery::accessibleTree()
{
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_gallery.get());
    QVERIFY(root);
    QMap<QString, QAccessible::Role> found;
    QHash<QString, QAccessibleInterface *> byName;
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *i) {
        if (!i)
            return;
        const QString name = i->text(QAccessible::Name);
        if (!name.isEmpty()) {
            found.insert(name, i->role());
            byName.insert(name, i);
        }
        for (int c = 0; c < i->childCount(); ++c)
            walk(i->child(c));
    };
    walk(root);

    const QList<std::pair<QString, QAccessible::Role>> expected{
        {QStringLiteral("Démarrer"), QAccessible::Button},
        {QStringLiteral("Supprimer"), QAccessible::Button},
        {QStringLiteral("Supprimer la destination"), QAccessible::Button},
        {QStringLiteral("Fermer"), QAccessible::Button},
        {QStringLiteral("Liste"), QAccessible::PageTab},
        {QStringLiteral("Grille"), QAccessible::PageTab},
        {QStringLiteral("Nom de la production"), QAccessible::EditableText},
        {QStringLiteral("3 étoiles"), QAccessible::Button},
        {QStringLiteral("Ajouter une destination"), QAccessible::Button},
        {QStringLiteral("Ajouter une source"), QAccessible::Button},
        {QStringLiteral("Redimensionner la colonne"), QAccessible::Separator},
        {QStringLiteral("Redimensionner la rangée"), QAccessible::Separator},
        {QStringLiteral("Ouvrir le fichier journal"), QAccessible::Button},
        {QStringLiteral("Journal"), QAccessible::List},
        {QStringLiteral("Relire les copies"), QAccessible::CheckBox},
        {QStringLiteral("Copier vers"), QAccessible::CheckBox},
    };
    for (const auto &[name, role] : expected) {
        QVERIFY2(found.contains(name), qPrintable("not found: " + name));
        QVERIFY2(found.value(name) == role,
                 qPrintable(QStringLiteral("%1: role %2").arg(name).arg(int(found.value(name)))));
    }
    // States: the selected segment is selected, the filled stars are checked.
    QVERIFY(byName.value(QStringLiteral("Grille"))->state().selected);
    QVERIFY(!byName.value(QStringLiteral("Liste"))->state().selected);
    auto *three = m_gallery->findChild<Stars *>(QStringLiteral("starsThree"));
    QVERIFY(QAccessible::queryAccessibleInterface(three->stars()[2])->state().checked);
    QVERIFY(!QAccessible::queryAccessibleInterface(three->stars()[3])->state().checked);
    QVERIFY(byName.value(QStringLiteral("Indisponible"))->state().disabled);
    QVERIFY(byName.value(QStringLiteral("Copier vers"))->state().checked);
    QVERIFY(!byName.value(QStringLiteral("Relire les copies"))->state().checked);
}

RAVESK_TEST_GUI_MAIN(TestGallery)
#include "gallery_probe.moc"
