/*
 * Shows the destinations as a column of editable rows with a tile below for adding one. A control
 * calls the model with its row's index; the resulting change comes back as changed(), and a
 * finished disk reading as probed(), and both run the pane's refresh(). That keeps the row widgets
 * as long as the ids and their order are the same, and has each row reread its destination by
 * index. Values are written into the controls without setting off their edit signals, or showing
 * the model would edit it again.
 */
#include "screens/settings/DestinationsPane.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/Tiles.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNCheckBox.h"
#include "model/LibraryStore.h"
#include "screens/settings/DestinationsModel.h"
#include "screens/settings/FormKit.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

QIcon dot(const QColor &color)
{
    // 24 device pixels at ratio 2 make a 12 by 12 icon, the size set on the colour button; the
    // circle is drawn in those logical units.
    QPixmap pix(24, 24);
    pix.setDevicePixelRatio(2);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    Painting::prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 12, 12));
    return QIcon(pix);
}

QLabel *monoLabel(qreal px, const QColor &color, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    auto *l = new QLabel(parent);
    l->setFont(Fonts::mono(px, weight));
    // QLabel draws its text in the palette's WindowText colour, so no style sheet is needed.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

} // namespace

DestinationsPane::DestinationsPane(LibraryStore *store, QWidget *parent)
    : QWidget(parent), m_model(new DestinationsModel(store, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new PaneTitle(QStringLiteral("Destinations"),
                                    QStringLiteral("Chaque carte est copiée en parallèle sur toutes les destinations "
                                                   "actives. L'arborescence vient des règles."),
                                    this));
    // Rows and tile have a layout each, so rebuilt rows stay above the tile without counting
    // positions.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(10);
    column->addLayout(m_rowsLayout);
    m_tileLayout = new QVBoxLayout;
    column->addLayout(m_tileLayout);
    column->addStretch(1);

    connect(m_model, &DestinationsModel::changed, this, &DestinationsPane::refresh);
    connect(m_model, &DestinationsModel::probed, this, &DestinationsPane::refresh);
    // Rows come first, with "…" for their room; the readings asked for next fill it in as each
    // disk answers.
    refresh();
    m_model->refresh();
}

void DestinationsPane::refresh()
{
    const QList<DestinationConfig> list = m_model->destinations();
    QList<QUuid> ids;
    for (const DestinationConfig &d : list)
        ids.append(d.id);
    // Rows are rebuilt only when the destinations themselves change (added,
    // removed, moved); a name being typed keeps its row.
    if (ids != m_ids) {
        // deleteLater() waits for the event loop, so the old rows are hidden at once: a hidden
        // widget takes no room in the layout beside its replacement.
        for (DestinationRow *row : std::as_const(m_rows)) {
            row->hide();
            row->deleteLater(); // its own button may be the one being clicked
        }
        m_rows.clear();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Empty until the loop below calls showDestination(), which also gives the row its
            // index.
            auto *row = new DestinationRow(m_model, this);
            m_rowsLayout->addWidget(row);
            m_rows.append(row);
        }
        m_ids = ids;
    }
    // Done on each refresh, rebuilt or not: a new label, colour, state or reading leaves the ids
    // equal and reaches the row only here. Equal ids also mean that the rows and the list have the
    // same length.
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->showDestination(int(i), int(list.size()));

    // An empty list gets the large tile with its advice, a filled one the 44-pixel tile. The tile
    // is replaced only on crossing that line: going from 0 to 1 swaps it, from 1 to 2 keeps it.
    const bool big = list.isEmpty();
    if (!m_tile || big != m_tileBig) {
        if (m_tile) {
            m_tile->hide();
            // add() starts from this tile's own click, and the first destination replaces the
            // tile, so it must not be deleted on the spot.
            m_tile->deleteLater();
        }
        m_tile = big ? new DashedTile(QStringLiteral("externaldrive.badge.plus"),
                                      QStringLiteral("Ajoutez au moins deux disques distincts (RAID de plateau, disque "
                                                     "navette…)."),
                                      std::nullopt, true, this)
                     : new DashedTile(QStringLiteral("externaldrive.badge.plus"), QStringLiteral("Ajouter une destination"),
                                      std::nullopt, false, this);
        m_tile->setToolTip(QStringLiteral("Choisir un dossier de destination"));
        if (!big)
            m_tile->setMinimumHeight(44);
        connect(m_tile, &QAbstractButton::clicked, m_model, &DestinationsModel::add);
        m_tileLayout->addWidget(m_tile);
        m_tileBig = big;
    }
}

// ---- DestinationRow ---------------------------------------------------------------------------------

DestinationRow::DestinationRow(DestinationsModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    m_enabled = new VNCheckBox(QString(), this);
    m_enabled->setAccessibleName(QStringLiteral("Destination active"));
    row->addWidget(m_enabled);

    m_colour = new QToolButton(this);
    m_colour->setAutoRaise(true);
    m_colour->setPopupMode(QToolButton::InstantPopup);
    m_colour->setIconSize(QSize(12, 12));
    m_colour->setAccessibleName(QStringLiteral("Couleur"));
    m_colour->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; } "
                                           "QToolButton::menu-indicator { image: none; }"));
    DarkStyle::showFocus(m_colour);
    // Left empty here: showDestination() fills it, since the marked item depends on the
    // destination's colour.
    m_colour->setMenu(new QMenu(m_colour));
    row->addWidget(m_colour);

    m_position = monoLabel(11, VN::text3, this, QFont::Bold);
    row->addWidget(m_position);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Nom"));
    m_name->setFrame(false);
    m_name->setFont(Fonts::text(12, QFont::DemiBold));
    m_name->setAccessibleName(QStringLiteral("Nom"));
    m_name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding: 0; }")
                              .arg(VN::text.name()));
    texts->addWidget(m_name);
    auto *pathLine = new QHBoxLayout;
    pathLine->setSpacing(6);
    m_path = new ElidedLabel(Qt::ElideLeft, Fonts::mono(10), VN::text3, this);
    // As wide as the path, shortened at its head when the row is narrower.
    m_path->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    pathLine->addWidget(m_path);
    m_missing = textLabel(QStringLiteral("introuvable"), 10, VN::coral, this, QFont::Bold);
    pathLine->addWidget(m_missing);
    pathLine->addStretch(1);
    texts->addLayout(pathLine);
    row->addLayout(texts, 1);

    m_free = monoLabel(10, VN::text2, this);
    row->addWidget(m_free);

    const VNButtonStyle style{.compact = true};
    m_change = style.button(QStringLiteral("Changer…"), this);
    m_up = style.button(QString(), this);
    m_up->setIcon(Icons::icon(QStringLiteral("arrow.up"), VN::text, 11));
    m_up->setAccessibleName(QStringLiteral("Monter"));
    m_down = style.button(QString(), this);
    m_down->setIcon(Icons::icon(QStringLiteral("arrow.down"), VN::text, 11));
    m_down->setAccessibleName(QStringLiteral("Descendre"));
    m_trash = style.button(QString(), this);
    m_trash->setIcon(Icons::icon(QStringLiteral("trash"), VN::text, 11));
    m_trash->setAccessibleName(QStringLiteral("Supprimer la destination"));
    for (QPushButton *b : {m_change, m_up, m_down, m_trash}) {
        // In a dialog, Enter presses an auto-default button; without this, Enter in the name field
        // could open the folder picker.
        b->setAutoDefault(false);
        row->addWidget(b);
    }

    // One effect for the whole row, children included. The widget owns it once it is set, and
    // later only its opacity changes.
    m_fade = new QGraphicsOpacityEffect(this);
    m_fade->setOpacity(1.0);
    setGraphicsEffect(m_fade);

    // The lambdas read m_index when they run, not when they are connected, so they act on the
    // destination shown last.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) { m_model->setEnabled(m_index, on); });
    // textEdited is emitted for the user's typing and not for setText(), so showing a label does
    // not write it back.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &t) { m_model->setLabel(m_index, t); });
    connect(m_change, &QPushButton::clicked, this, [this] { m_model->changeFolder(m_index); });
    connect(m_up, &QPushButton::clicked, this, [this] { m_model->move(m_index, -1); });
    connect(m_down, &QPushButton::clicked, this, [this] { m_model->move(m_index, 1); });
    connect(m_trash, &QPushButton::clicked, this, [this] { m_model->remove(m_index); });
}

qreal DestinationRow::opacity() const
{
    return m_fade->opacity();
}

void DestinationRow::showDestination(int index, int count)
{
    const QList<DestinationConfig> list = m_model->destinations();
    // An index outside the list leaves the row as it was, m_index included.
    if (index < 0 || index >= list.size())
        return;
    const DestinationConfig &d = list.at(index);
    m_index = index;
    {
        // setChecked() emits toggled when the state changes, which would send the shown value back
        // to the model as an edit.
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(d.enabled);
    }
    // refresh() also runs for disk readings and for each letter typed, and clearing the menu then
    // could empty it while it is open. The isEmpty() test covers the first call even when the
    // stored index is -1, the starting value of m_shownColour.
    if (m_shownColour != d.colorIndex || m_colour->menu()->isEmpty()) {
        m_shownColour = d.colorIndex;
        m_colour->setIcon(dot(VN::destinationColor(d.colorIndex)));
        QMenu *menu = m_colour->menu();
        menu->clear();
        const QStringList titles = DestinationsModel::colorMenuTitles(d.colorIndex);
        // Actions carry the plain index from 0 to 5: "Couleur 3" stores 2. A stored index of 6 or
        // more marks no item.
        for (int i = 0; i < titles.size(); ++i)
            menu->addAction(titles.at(i), this, [this, i] { m_model->setColorIndex(m_index, i); });
    }
    m_position->setText(QString::number(index + 1));
    showText(m_name, d.label);
    m_path->setText(d.path);
    const std::optional<DestinationsModel::Probe> probe = m_model->probe(d.path);
    // Until the first reading arrives the folder is taken as present; a disk
    // that does not answer says so, in place of its room.
    const bool missing = probe && probe->answered && !probe->exists;
    // Only an answered reading can call a folder missing. After a timeout the path keeps its usual
    // colour and the room label reports the silence.
    m_path->setColor(missing ? VN::coral : VN::text3);
    m_missing->setVisible(missing);
    // Empty for a missing folder, where "introuvable" already tells the story, and for a folder
    // whose room is unknown; the label is then hidden.
    const QString room = DestinationsModel::roomText(probe);
    m_free->setVisible(!room.isEmpty());
    m_free->setText(room);
    // With three destinations, the first cannot go up and the third cannot go down; a single one
    // can do neither.
    m_up->setEnabled(index > 0);
    m_down->setEnabled(index < count - 1);
    // Only the look fades: a disabled destination can still be renamed, moved, removed or switched
    // on again.
    m_fade->setOpacity(d.enabled ? 1.0 : 0.55);
}

void DestinationRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    // Draws the card behind the row; the child widgets paint themselves on top.
    Painting::roundedBox(p, QRectF(rect()), 8, VN::card, VN::clear);
}

} // namespace ravesk
