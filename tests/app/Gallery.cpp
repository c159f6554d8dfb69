/*
 * Builds one window that lays the interface's widgets side by side in three columns, in chosen
 * states such as disabled, pressed, hovered, empty or out of range. The constructor does all the
 * work, from top to bottom of each column. What would normally depend on the moment is set by
 * code: the countdown rings read a fixed clock, and the press and the hover are given without a
 * mouse. The journal and the toasts come last and show what the caller's log and toast centre
 * hold.
 */
#include "Gallery.h"

#include "ui/Fonts.h"
#include "ui/Handles.h"
#include "ui/Icons.h"
#include "ui/Indicators.h"
#include "ui/JournalView.h"
#include "ui/KV.h"
#include "ui/Panels.h"
#include "ui/SectionLabel.h"
#include "ui/SegmentTabs.h"
#include "ui/SheetFrame.h"
#include "app/Tiles.h"
#include "ui/ToastStack.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "ui/VNField.h"
#include "media/ThumbnailCache.h"
#include "model/AppLog.h"
#include "model/ToastCenter.h"

#include <QApplication>
#include <QDir>
#include <QTimeZone>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// A fixed instant that stands for the present: the rings' dates are counted from it and their
// clock returns it, so the time left never moves while the window is open.
const QDateTime galleryNow = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Gives the widget an object name, by which findChild can reach it, and returns it with its own
// type, so the call can be nested inside addWidget or an assignment.
template <typename T>
T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QHBoxLayout *row(QVBoxLayout *into, int spacing = 10)
{
    auto *r = new QHBoxLayout;
    r->setSpacing(spacing);
    // Packs the row's widgets at the left at their own width, rather than spreading them over the
    // whole column.
    r->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    into->addLayout(r);
    return r;
}

class Background : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The painter is a temporary that ends with the statement, so painting is over before the
    // handler returns.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), VN::bg); }
};

ThumbnailCache &galleryThumbnails()
{
    // Built at the first call and kept until the program ends, so the tiles share one cache that
    // outlives them. The folder must stay the one the constructor saves its sample picture to.
    static ThumbnailCache cache(QDir::tempPath() + QStringLiteral("/ravesk-gallery-thumbs"));
    return cache;
}

} // namespace

Gallery::Gallery(AppLog &log, ToastCenter &toasts, QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Ravesk — galerie"));
    auto *page = new QHBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto *bg = new Background(this);
    page->addWidget(bg);
    auto *grid = new QHBoxLayout(bg);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(20);
    auto *left = new QVBoxLayout;
    auto *middle = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    for (auto *c : {left, middle, right}) {
        c->setSpacing(12);
        c->setAlignment(Qt::AlignTop);
        // The left and middle columns share the free width equally; the right one, at stretch 0,
        // keeps to what its content asks for.
        grid->addLayout(c, c == right ? 0 : 1);
    }

    // Buttons
    left->addWidget(new SectionLabel(QStringLiteral("Boutons"), bg));
    auto *b1 = row(left);
    b1->addWidget(named(VNButtonStyle{}.button(QStringLiteral("Annuler"), bg), "buttonPlain"));
    b1->addWidget(named(VNButtonStyle{.destructive = true}.button(QStringLiteral("Supprimer"), bg), "buttonDestructive"));
    b1->addWidget(named(VNButtonStyle{.prominent = true}.button(QStringLiteral("Démarrer"), bg), "buttonProminent"));
    // Fields left out of the braces keep their defaults, and those given must follow the order in
    // which the style declares them, or this does not compile.
    b1->addWidget(named(VNButtonStyle{.prominent = true, .tint = VN::lime}.button(QStringLiteral("Lancer"), bg),
                        "buttonLime"));
    b1->addWidget(VNButtonStyle{.prominent = true, .tint = VN::amber}.button(QStringLiteral("Reprendre"), bg));
    auto *b2 = row(left);
    auto *disabled = named(VNButtonStyle{.prominent = true, .tint = VN::lime}.button(QStringLiteral("Indisponible"), bg),
                           "buttonDisabled");
    disabled->setEnabled(false);
    b2->addWidget(disabled);
    auto *pressed = named(VNButtonStyle{.prominent = true, .tint = VN::lime}.button(QStringLiteral("Appuyé"), bg),
                          "buttonPressed");
    // Shows the pressed look without a mouse; setDown emits neither pressed nor clicked.
    pressed->setDown(true);
    b2->addWidget(pressed);
    b2->addWidget(VNButtonStyle{.compact = true}.button(QStringLiteral("Fermer"), bg));
    auto *withIcon = VNButtonStyle{.compact = true}.button(QStringLiteral("Ajouter"), bg);
    withIcon->setIcon(Icons::icon(QStringLiteral("plus"), VN::text, 13));
    b2->addWidget(withIcon);
    auto *iconOnly = VNButtonStyle{}.button(QString(), bg);
    iconOnly->setIcon(Icons::icon(QStringLiteral("trash"), VN::coral, 14));
    iconOnly->setToolTip(QStringLiteral("Supprimer la destination"));
    // The button has no text, so this name is what a screen reader can announce.
    iconOnly->setAccessibleName(QStringLiteral("Supprimer la destination"));
    b2->addWidget(iconOnly);

    // Fields and tabs
    left->addWidget(new SectionLabel(QStringLiteral("Champs et onglets"), bg));
    auto *f = row(left, 14);
    f->addWidget(new VNField(QStringLiteral("Nom de la production"), QStringLiteral("Tournage"), false, bg));
    auto *mono = new VNField(QStringLiteral("Modèle de dossier"), QStringLiteral("{projet}"), true, bg);
    mono->setText(QStringLiteral("{projet}/{date}_{jour}/{camera}"));
    f->addWidget(mono);
    auto *t = row(left);
    auto *tabs = named(new SegmentTabs({{QStringLiteral("list"), QStringLiteral("Liste")},
                                        {QStringLiteral("grid"), QStringLiteral("Grille")},
                                        {QStringLiteral("table"), QStringLiteral("Tableau")}},
                                       QStringLiteral("grid"), bg),
                       "segments");
    t->addWidget(tabs);
    // The current value, 9, is the key of neither segment: this is the case of a selection that
    // matches nothing. The keys are numbers here and strings above.
    t->addWidget(new SegmentTabs({{1, QStringLiteral("Aucune")}, {2, QStringLiteral("Sélection")}}, 9, bg));

    // Check boxes: clear, ticked, and both disabled
    left->addWidget(new SectionLabel(QStringLiteral("Cases à cocher"), bg));
    auto *c = row(left, 16);
    c->addWidget(named(new VNCheckBox(QStringLiteral("Relire les copies"), bg), "checkClear"));
    auto *ticked = named(new VNCheckBox(QStringLiteral("Copier vers"), bg), "checkTicked");
    ticked->setChecked(true);
    c->addWidget(ticked);
    auto *offClear = named(new VNCheckBox(QStringLiteral("Vignettes"), bg), "checkDisabled");
    offClear->setEnabled(false);
    c->addWidget(offClear);
    auto *offTicked = named(new VNCheckBox(QStringLiteral("Empreintes"), bg), "checkDisabledTicked");
    offTicked->setChecked(true);
    offTicked->setEnabled(false);
    c->addWidget(offTicked);

    // Panel, header, stats, badges
    auto *panel = new Panel(QStringLiteral("Destinations"), bg);
    // Made without a parent, like the boxes and badges put in it: they get theirs when their
    // layouts join this widget's, and the widget itself is handed to the panel by setContent once
    // filled.
    auto *inPanel = new QWidget;
    auto *ip = new QVBoxLayout(inPanel);
    ip->setContentsMargins(0, 0, 0, 0);
    ip->addWidget(new DetailHeader(QStringLiteral("Carte A001"), QStringLiteral("Jour 3 · 214 Go"),
                                   VNButtonStyle{}.button(QStringLiteral("Afficher"))));
    auto *stats = new QHBoxLayout;
    stats->addWidget(new StatBox(QStringLiteral("3"), QStringLiteral("Copies"), VN::lime));
    stats->addWidget(new StatBox(QStringLiteral("1,24 Go/s"), QStringLiteral("Débit"), VN::sky));
    // A value much longer than its neighbours, which shows how the boxes share the row when one
    // needs far more room.
    stats->addWidget(new StatBox(QStringLiteral("12 345 678 901 octets"), QStringLiteral("Taille"), VN::text));
    ip->addLayout(stats);
    auto *badges = new QHBoxLayout;
    badges->setAlignment(Qt::AlignLeft);
    badges->addWidget(new Badge(QStringLiteral("Vérifié"), VN::lime));
    badges->addWidget(new Badge(QStringLiteral("En cours"), VN::amber));
    badges->addWidget(new Badge(QStringLiteral("Échec"), VN::coral));
    badges->addSpacing(12);
    badges->addWidget(new GlowDot(VN::lime, 8));
    badges->addWidget(new GlowDot(VN::amber, 8, true));
    badges->addWidget(new GlowDot(VN::coral, 12));
    ip->addLayout(badges);
    panel->setContent(inPanel);
    left->addWidget(panel);

    // Indicators
    middle->addWidget(new SectionLabel(QStringLiteral("Indicateurs"), bg));
    auto *meters = new QVBoxLayout;
    meters->setSpacing(8);
    meters->addWidget(named(new MeterBar(0.5, VN::lime, 6, bg), "meterHalf"));
    // 1.7 and, below, -0.2 lie outside the range 0 to 1; the object names say what each bar should
    // look like, full and empty.
    meters->addWidget(named(new MeterBar(1.7, VN::sky, 6, bg), "meterFull"));
    meters->addWidget(named(new MeterBar(-0.2, VN::amber, 6, bg), "meterEmpty"));
    middle->addLayout(meters);
    auto *s = row(middle, 16);
    s->addWidget(new Stars(0, [](int) {}, bg));
    s->addWidget(named(new Stars(3, [](int) {}, bg), "starsThree"));
    // An empty callback, where the two before get one that does nothing: the widget is built both
    // ways.
    s->addWidget(new Stars(5, {}, bg));
    auto *rings = row(middle, 16);
    auto clock = [] { return galleryNow; };
    // The date is 5 s after the fixed clock, against a length of 10: 5 / 10 leaves the ring at
    // half. The next two dates are already past, by 4 s with the flag set and by 1 s without it.
    auto *ringHalf = named(new CountdownRing(galleryNow.addMSecs(5000), 10, false, bg), "ringHalf");
    ringHalf->setClock(clock);
    rings->addWidget(ringHalf);
    auto *ringHeld = named(new CountdownRing(galleryNow.addMSecs(-4000), 10, true, bg), "ringHeld");
    ringHeld->setClock(clock);
    rings->addWidget(ringHeld);
    auto *ringOver = named(new CountdownRing(galleryNow.addMSecs(-1000), 10, false, bg), "ringOver");
    ringOver->setClock(clock);
    rings->addWidget(ringOver);
    auto *graph = named(new SpeedGraph({2e8, 4.5e8, 6e8, 5.2e8, 9e8, 8.7e8, 1.1e9, 1.05e9, 9.8e8}, VN::sky, bg),
                        "speedGraph");
    graph->setFixedHeight(90);
    middle->addWidget(graph);
    middle->addWidget(new KV(QStringLiteral("Caméra"), QStringLiteral("A · ARRI ALEXA 35"), false, VN::text, bg));
    // Grows to 195 characters: 24 for the start, nine folders of 14 and three of 15, from
    // Jour_1_rushes to Jour_12_rushes. No column can show it whole on one line.
    QString longPath = QStringLiteral("/media/ravesk/SHUTTLE_01");
    for (int i = 0; i < 12; ++i)
        longPath += QStringLiteral("/Jour_%1_rushes").arg(i + 1);
    middle->addWidget(new KV(QStringLiteral("Chemin de la destination"), longPath, true, VN::text2, bg));

    // Tiles
    middle->addWidget(new SectionLabel(QStringLiteral("Tuiles"), bg));
    auto *thumbs = row(middle);
    auto *thumb = named(new ThumbFill(galleryThumbnails(), std::nullopt, bg), "thumbEmpty");
    thumb->setFixedSize(160, 90);
    thumbs->addWidget(thumb);
    // A square picture for a tile of 160 by 110, so the tile has to deal with proportions that are
    // not its own.
    QImage picture(320, 320, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the picture is saved: an image should not be
        // read while it is still being painted on.
        QPainter p(&picture);
        QLinearGradient g(0, 0, 320, 320);
        g.setColorAt(0, VN::select);
        g.setColorAt(1, VN::amber);
        p.fillRect(picture.rect(), g);
    }
    // save() does not create missing folders, so this comes first; mkpath also succeeds when the
    // folder is already there.
    QDir().mkpath(QDir::tempPath() + QStringLiteral("/ravesk-gallery-thumbs"));
    picture.save(QDir::tempPath() + QStringLiteral("/ravesk-gallery-thumbs/square.png"));
    // Asked for after the save, since the cache looks in that folder, and before the tile that
    // shows the same name. The result is not used here.
    galleryThumbnails().image(QStringLiteral("square.png"));
    auto *filled = named(new ThumbFill(galleryThumbnails(), QStringLiteral("square.png"), bg), "thumbImage");
    filled->setFixedSize(160, 110);
    thumbs->addWidget(filled);
    auto *bigTile = named(new DashedTile(QStringLiteral("externaldrive.badge.plus"), QStringLiteral("Ajouter une destination"),
                                         QStringLiteral("Un disque ou un dossier où copier les cartes"), true, bg),
                          "tileBig");
    middle->addWidget(bigTile);
    // The second text means "never shown": if it can be read on the small tile, the tile displays
    // a text it should keep back.
    auto *smallTile = named(new DashedTile(QStringLiteral("plus"), QStringLiteral("Ajouter une source"),
                                           QStringLiteral("jamais montré"), false, bg),
                            "tileHover");
    middle->addWidget(smallTile);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers at once and does not take the event over, so one on the stack will do;
    // postEvent would need it on the heap. The tile is in its hover state from here on.
    QApplication::sendEvent(smallTile, &enter);

    // Handles between two columns
    auto *handles = new QWidget(bg);
    handles->setFixedHeight(60);
    auto *hr = new QHBoxLayout(handles);
    hr->setContentsMargins(0, 0, 0, 0);
    // Without spacing or margins the handle touches both labels, which take equal shares of the
    // width on either side of it.
    hr->setSpacing(0);
    auto *colA = new QLabel(QStringLiteral("  colonne"), handles);
    hr->addWidget(colA, 1);
    hr->addWidget(named(new ColumnHandle(250, 210, 360, true, handles), "columnHandle"));
    hr->addWidget(new QLabel(QStringLiteral("  colonne"), handles), 1);
    middle->addWidget(handles);
    middle->addWidget(named(new RowHandle(225, 180, 520, bg), "rowHandle"));

    // Sheet frame with the journal, and toasts over it
    auto *sheet = new SheetFrame(QStringLiteral("Journal"), 560, bg);
    // Makes the sheet a plain child: a layout gives no room to a widget flagged as a window.
    // Changing the flags can hide the widget, hence the explicit show() further down.
    sheet->setWindowFlags(Qt::Widget);
    sheet->setContent(new JournalView(log, [] {}));
    sheet->setObjectName(QStringLiteral("sheet"));
    right->addWidget(sheet);
    sheet->show();
    // Belongs to no layout, so it floats over the columns. It is created after its siblings
    // because Qt stacks later children on top; made earlier, it would lie under the sheet.
    auto *stack = new ToastStack(toasts, bg, 10, 14);
    stack->setObjectName(QStringLiteral("toasts"));
}

} // namespace ravesk
