/*
 * Lays out a thin bar with the breadcrumb and a count on the left, and the search field, optional
 * menus, thumbnail slider and list/grid switch on the right. The slider and the switch write to
 * the model, whose changed signal runs refresh() to bring the widgets in line with it. Since
 * refresh() sets the slider too, the slider's handler has to tell such an echo from a move by the
 * user. The bar paints its own background and the well behind the switch, below the child widgets.
 */
#include "app/SubBar.h"

#include "app/AppEnvironment.h"
#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "app/MainWindowModel.h"
#include "app/ScreenHosts.h"
#include "ui/SearchField.h"
#include "app/SubBarModel.h"
#include "ui/VN.h"
#include "model/Navigation.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

namespace ravesk {

// One half of the list/grid switch.
class ModeButton : public QAbstractButton
{
public:
    // The button shows an icon alone, so `help` serves both as its tooltip and as the name a
    // screen reader speaks.
    ModeButton(const QString &icon, const QString &help, QWidget *parent) : QAbstractButton(parent), m_icon(icon)
    {
        // Before anything tells a screen reader about the button.
        AccessibleControls::markTab(this);
        setFixedSize(24, 18);
        setCheckable(true);
        setToolTip(help);
        setAccessibleName(help);
        setFocusPolicy(Qt::TabFocus);
        DarkStyle::showFocus(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Only the checked half gets a raised card; the other stays transparent and shows the well
        // painted by SubBar.
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            p.fillPath(shape, VN::card);
        }
        Icons::paint(p, QRectF(rect()), m_icon, isChecked() ? VN::text : VN::text3, 10);
    }

private:
    QString m_icon;
};

namespace {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    // QLabel draws plain text with the WindowText role, so the colour is set there, on the label's
    // own palette.
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

} // namespace

SubBar::SubBar(const ShellContext &context, QWidget *parent)
    : QWidget(parent), m_model(context.window.subBar())
{
    setFixedHeight(28);
    setAutoFillBackground(false);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);

    m_breadcrumb = new QWidget(this);
    m_crumbRow = new QHBoxLayout(m_breadcrumb);
    m_crumbRow->setContentsMargins(0, 0, 0, 0);
    m_crumbRow->setSpacing(6);
    row->addWidget(m_breadcrumb);
    m_count = label(QString(), Fonts::text(11), VN::text3, this);
    row->addWidget(m_count);
    // Takes up the spare width, which pushes everything added after it to the right edge.
    row->addStretch(1);

    // The clip in the player and its timecode come here with the player.

    m_search = new SearchField(context.window.nav(), this);
    row->addWidget(m_search);

    // This menu and the next may be null, so each is tested before use, here and in refresh().
    m_groupMenu = ScreenHosts::makeOptional(ScreenHosts::Place::groupMenu, context, this);
    if (m_groupMenu)
        row->addWidget(m_groupMenu);
    m_columnsMenu = ScreenHosts::makeOptional(ScreenHosts::Place::columnsMenu, context, this);
    if (m_columnsMenu)
        row->addWidget(m_columnsMenu);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(int(SubBarModel::thumbLow), int(SubBarModel::thumbHigh));
    m_slider->setFixedWidth(90);
    m_slider->setAccessibleName(QStringLiteral("Taille des vignettes"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        // refresh() sets the slider to the rounded size, which fires this signal. For a model size
        // of 120.4 the slider gets 120, equal to the rounded value, and nothing is written back;
        // without the test the model would lose its fraction and could be changed again from
        // within a refresh.
        if (v != qRound(m_model.thumbSize()))
            m_model.setThumbSize(v);
    });
    row->addWidget(m_slider);

    m_switch = new QWidget(this);
    AccessibleControls::markTabList(m_switch);
    m_switch->setObjectName(QStringLiteral("modeSwitch"));
    m_switch->setAccessibleName(QStringLiteral("Présentation des clips"));
    auto *sw = new QHBoxLayout(m_switch);
    sw->setContentsMargins(0, 0, 0, 0);
    sw->setSpacing(0);
    m_list = new ModeButton(QStringLiteral("list.bullet"), QStringLiteral("Liste"), m_switch);
    m_grid = new ModeButton(QStringLiteral("square.grid.2x2"), QStringLiteral("Vignettes"), m_switch);
    sw->addWidget(m_list);
    sw->addWidget(m_grid);
    row->addWidget(m_switch);
    connect(m_list, &QAbstractButton::clicked, this, [this] { m_model.setMode(QStringLiteral("list")); });
    connect(m_grid, &QAbstractButton::clicked, this, [this] { m_model.setMode(QStringLiteral("grid")); });

    connect(&m_model, &SubBarModel::changed, this, &SubBar::refresh);
    // Fills the widgets a first time, as the signal connected above reports only later changes.
    refresh();
}

void SubBar::refresh()
{
    // The breadcrumb, rebuilt only when its titles change.
    const QStringList titles = m_model.breadcrumb();
    // The titles last shown are kept in a dynamic property of the breadcrumb. Before the first
    // build it reads as an empty list, so an empty breadcrumb builds nothing.
    if (m_breadcrumb->property("titles").toStringList() != titles) {
        m_breadcrumb->setProperty("titles", titles);
        // takeAt() hands over the layout item but leaves its widget alive under the breadcrumb, so
        // both are deleted; otherwise the old labels would stay visible beside the new ones.
        while (QLayoutItem *item = m_crumbRow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (qsizetype i = 0; i < titles.size(); ++i) {
            // A chevron goes before each title but the first: three titles give three labels and
            // two chevrons, with the last title, the current place, in bold.
            if (i > 0) {
                auto *chevron = new QLabel(m_breadcrumb);
                chevron->setPixmap(Icons::pixmap(QStringLiteral("chevron.right"), VN::text3, 8, devicePixelRatioF()));
                m_crumbRow->addWidget(chevron);
            }
            const bool last = i == titles.size() - 1;
            m_crumbRow->addWidget(label(titles.at(i), Fonts::text(11, last ? QFont::DemiBold : QFont::Normal),
                                        last ? VN::text : VN::text2, m_breadcrumb));
        }
        m_breadcrumb->setAccessibleName(titles.join(QStringLiteral(" › ")));
    }
    m_count->setText(m_model.countText());

    const Layout page = m_model.page();
    const bool browser = SubBarModel::browserControlsShown(page);
    const bool grid = m_model.mode() == QStringLiteral("grid");
    if (m_groupMenu)
        m_groupMenu->setVisible(browser);
    // The columns menu goes with the list and the slider with the grid, so the two are never shown
    // together; outside the browser pages both are hidden.
    if (m_columnsMenu)
        m_columnsMenu->setVisible(browser && !grid);
    m_slider->setVisible(browser && grid);
    // Emits valueChanged at once when the value differs, even while the slider is hidden; the
    // comparison in the constructor's handler absorbs it.
    m_slider->setValue(qRound(m_model.thumbSize()));
    m_switch->setVisible(browser);
    m_list->setChecked(!grid);
    m_grid->setChecked(grid);
    m_switch->update();
}

void SubBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), VN::panel);
    // The switch is a direct child, so its geometry is already in this widget's coordinates.
    // Without the test, a hidden switch would leave an empty well at its last position.
    if (m_switch->isVisible()) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_switch->geometry()), 5, 5);
        p.fillPath(shape, VN::well);
    }
}

} // namespace ravesk
