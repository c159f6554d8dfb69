#include "screens/settings/ProductionList.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/ProductionListModel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ravesk {

ProductionList::ProductionList(LibraryStore *store, Navigation *nav, QWidget *parent)
    : QWidget(parent), m_model(new ProductionListModel(store, nav, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->addWidget(new SectionLabel(QStringLiteral("Productions"), this));
    header->addStretch(1);
    QPushButton *plus = VNButtonStyle{.compact = true}.button(QString(), this);
    plus->setIcon(Icons::icon(QStringLiteral("plus"), VN::text, 11));
    plus->setToolTip(QStringLiteral("Nouvelle production (reprend les destinations et le DIT)"));
    plus->setAccessibleName(QStringLiteral("Nouvelle production"));
    plus->setObjectName(QStringLiteral("newProduction"));
    connect(plus, &QPushButton::clicked, m_model, &ProductionListModel::newProject);
    header->addWidget(plus);
    column->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(inner);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    m_rowsLayout->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ProductionList::rebuild);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ProductionList::rebuild);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ProductionList::rebuild);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ProductionList::refresh);
    rebuild();
}

void ProductionList::rebuild()
{
    for (ProductionRow *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater(); // its own menu may be the one being used
    }
    m_rows.clear();
    for (int i = 0; i < m_model->rowCount(); ++i) {
        auto *row = new ProductionRow(m_model, i, this);
        m_rowsLayout->insertWidget(i, row);
        m_rows.append(row);
    }
}

void ProductionList::refresh()
{
    for (ProductionRow *row : std::as_const(m_rows))
        row->refresh();
}

void ProductionList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, QRectF(rect()), 18, VN::well, VN::stroke);
}

// ---- ProductionRow ----------------------------------------------------------------------

ProductionRow::ProductionRow(ProductionListModel *model, int row, QWidget *parent)
    : QAbstractButton(parent), m_model(model), m_row(row)
{
    // One production among several: screen readers hear a radio button,
    // checked on the current one; the list is one Tab stop.
    setCheckable(true);
    setAutoExclusive(true);
    DarkStyle::showFocus(this);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(10 + 6 + 10, 8, 10, 8); // the mark is painted in the first 6 px
    line->setSpacing(10);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // The name and company are shortened with their whole text in a
    // tooltip; the summary ("3 jours · 12 cartes · 2026-03-05") goes on a
    // second line between two words rather than losing its last date.
    m_name = new ElidedLabel(Qt::ElideRight, Fonts::text(12, QFont::Bold), VN::text, this);
    m_company = new ElidedLabel(Qt::ElideRight, Fonts::text(10), VN::text2, this);
    m_summary = new QLabel(this);
    m_summary->setFont(Fonts::mono(9));
    m_summary->setWordWrap(true);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette pal = m_summary->palette();
    pal.setColor(QPalette::WindowText, VN::text3);
    m_summary->setPalette(pal);
    texts->addWidget(m_name);
    texts->addWidget(m_company);
    texts->addWidget(m_summary);
    line->addLayout(texts, 1);
    line->addSpacing(4);

    auto *menuButton = new QToolButton(this);
    menuButton->setIcon(Icons::icon(QStringLiteral("ellipsis"), VN::text3, 11));
    menuButton->setAutoRaise(true);
    menuButton->setToolTip(QStringLiteral("Options"));
    menuButton->setAccessibleName(QStringLiteral("Options"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setIconSize(QSize(14, 14));
    menuButton->setFixedSize(16, 16);
    menuButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; } QToolButton::menu-indicator { image: none; }"));
    DarkStyle::showFocus(menuButton);
    auto *menu = new QMenu(menuButton);
    menu->addAction(QStringLiteral("Ouvrir"), this, [this] { m_model->open(id()); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Supprimer la production…"), this, [this] { m_model->requestDeletion(id()); });
    menuButton->setMenu(menu);
    line->addWidget(menuButton);
    setCursor(Qt::PointingHandCursor);
    // Whatever ticks the row (a click, the space bar, a screen reader's
    // toggle) opens its production; the mark then shows the current one,
    // even where the switch was refused.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (!on || m_current)
            return;
        m_model->open(id());
        for (ProductionRow *row : siblings())
            row->refresh();
    });
    refresh();
}

QUuid ProductionRow::id() const
{
    return m_model->index(m_row).data(ProductionListModel::IdRole).toUuid();
}

QString ProductionRow::name() const
{
    return m_name->text();
}

QString ProductionRow::summary() const
{
    return m_summary->text();
}

void ProductionRow::refresh()
{
    const QModelIndex i = m_model->index(m_row);
    m_name->setText(i.data().toString());
    m_company->setText(i.data(ProductionListModel::CompanyRole).toString());
    m_summary->setText(i.data(ProductionListModel::SummaryRole).toString());
    setAccessibleName(i.data().toString());
    setText(i.data().toString());
    const bool current = i.data(ProductionListModel::CurrentRole).toBool();
    {
        // An exclusive row stays ticked until another is: the current one
        // unticks it, and a list with no current row ticks none.
        const QSignalBlocker shown(this);
        setAutoExclusive(false);
        setChecked(current);
        setAutoExclusive(true);
    }
    if (current != m_current) {
        m_current = current;
        update();
    }
}

QList<ProductionRow *> ProductionRow::siblings() const
{
    QList<ProductionRow *> rows;
    // Rows of an earlier list, hidden, wait to be deleted.
    for (ProductionRow *row : parentWidget()->findChildren<ProductionRow *>(Qt::FindDirectChildrenOnly))
        if (!row->isHidden())
            rows.append(row);
    return rows;
}

void ProductionRow::keyPressEvent(QKeyEvent *event)
{
    // The arrows go from row to row without opening any: opening a
    // production takes the space bar, as a click.
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    const QList<ProductionRow *> rows = siblings();
    const qsizetype at = rows.indexOf(this) + (key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1);
    if (at >= 0 && at < rows.size())
        rows.at(at)->setFocus(Qt::TabFocusReason);
}

void ProductionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    const QRectF r = QRectF(rect());
    Painting::roundedBox(p, r, 10, m_current ? VN::card : VN::clear, m_current ? VN::strokeStrong : VN::clear);
    if (m_current) {
        p.setPen(Qt::NoPen);
        p.setBrush(VN::lime);
        p.drawEllipse(QRectF(10, r.center().y() - 3, 6, 6));
    }
}

void ProductionRow::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Ouvrir"), this, [this] { m_model->open(id()); });
    menu->addAction(QStringLiteral("Supprimer la production…"), this, [this] { m_model->requestDeletion(id()); });
    menu->popup(event->globalPos());
}

} // namespace ravesk
