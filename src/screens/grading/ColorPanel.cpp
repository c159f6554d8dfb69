/*
 * Shows ColorPanelModel's state as widgets and turns clicks, typing and menu choices into calls on
 * that model, keeping no grading state in the widgets. A control calls the model, the model's
 * signals reach the refresh functions, and these rewrite the widgets. The library gets one LookRow
 * per look identifier, rebuilt only when the list differs from the one last shown; the RAW editor
 * is rebuilt when its clip changes and otherwise refreshed in place. Panel and rows share one
 * model, which the panel owns. A clip change while the panel is hidden is caught up when it is
 * next shown.
 */
#include "screens/grading/ColorPanel.h"

#include "screens/offload/OffloadParts.h"

#include "model/Pick.h"

#include "app/AppEnvironment.h"
#include "ui/AccessibleControls.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Painting.h"
#include "app/ScreenHosts.h"
#include "ui/SectionLabel.h"
#include "app/Shortcuts.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "media/ColourMath.h"
#include "model/LibraryStore.h"
#include "screens/grading/ColorPanelModel.h"
#include "screens/grading/GradeControls.h"
#include "screens/grading/ParamField.h"
#include "screens/grading/SymbolButton.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// A separating line: one pixel high, as wide as the layout makes it.
class Rule : public QWidget
{
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), VN::stroke); }
};

// The colour goes into the style sheet as #rrggbb, so any transparency in `color` is lost.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return l;
}

// Each call replaces the label's whole style sheet, so the transparent background has to be
// repeated in both forms. A `border` of VN::clear means no frame and no padding. The border is
// written with its alpha, unlike the text colour.
void setColor(QLabel *l, const QColor &color, const QColor &border = VN::clear)
{
    if (border == VN::clear)
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    else
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: 1px solid %2; "
                                        "border-radius: 3px; padding: 0 5px;")
                             .arg(color.name(), border.name(QColor::HexArgb)));
}

VNButtonStyle compactStyle() { return VNButtonStyle{.compact = true, .tint = VN::select}; }

} // namespace

// ---- LookRow ----------------------------------------------------------------------

LookRow::LookRow(ColorPanelModel *model, const QUuid &id, QWidget *parent) : QWidget(parent), m_model(model), m_id(id)
{
    // Name, swatch and summary are read here once and refresh() does not read them again: a look
    // whose contents change needs a new row. An identifier the model no longer knows gives a row
    // showing a default Look.
    const std::optional<Look> look = model->look(id);
    const Look shown = look.value_or(Look{});
    setAccessibleName(shown.name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(8);
    row->addWidget(new LookSwatch(shown.cdl, this));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    // A long name ends with "…" (the whole name in its tooltip), never cut
    // in the middle of a word.
    auto *name = new OffloadParts::ElidedLabel(Qt::ElideRight, this);
    name->setFont(Fonts::text(12));
    name->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VN::text.name()));
    name->setFullText(shown.name);
    m_name = name;
    lines->addWidget(m_name);
    // Shares the column with the name label; refresh() shows one or the other.
    m_rename = new QLineEdit(this);
    m_rename->setFont(Fonts::text(11));
    m_rename->setAccessibleName(QStringLiteral("Nom du look"));
    m_rename->hide();
    // Each change goes straight to the model, which holds the name being typed; Return then needs
    // to pass only the identifier.
    connect(m_rename, &QLineEdit::textChanged, this, [this](const QString &text) { m_model->setNewName(text); });
    connect(m_rename, &QLineEdit::returnPressed, this, [this] { m_model->rename(m_id); });
    lines->addWidget(m_rename);
    auto *summaryLine = label(summary(shown), Fonts::mono(9), VN::text3, this);
    lines->addWidget(summaryLine);
    row->addLayout(lines, 1);

    // The first click of a double click must not select the look: selecting
    // previews it on the player, which stores it on the clip on screen after
    // the grade session's pause, and that clip need not be among those the
    // double click applies the look to.
    m_click.setSingleShot(true);
    m_click.setInterval(QApplication::doubleClickInterval());
    // The timer is a member, so a selection still pending is dropped with the row.
    connect(&m_click, &QTimer::timeout, this, [this] { m_model->select(m_id); });
    // A row built while its look is being renamed opens with the field already showing.
    refresh();
}

bool LookRow::edited() const { return m_model->editingLookID() == m_id; }

// Brings the row in line with the model, without touching its swatch or summary. refreshLooks()
// calls it on every row, so it must be harmless when nothing changed.
void LookRow::refresh()
{
    const bool renaming = m_model->renaming() == m_id;
    // isHidden() tells whether the field itself was hidden, whatever its parents do. With
    // isVisible(), a panel off screen would look like a fresh start at each refresh and select the
    // text again.
    if (renaming && m_rename->isHidden()) {
        m_rename->setText(m_model->newName());
        m_rename->show();
        m_rename->setFocus();
        m_rename->selectAll();
    } else if (renaming && m_rename->text() != m_model->newName()) {
        // Reached only when the model's name differs from the field. Text being typed is already
        // in the model, so it is not set again, which would send the cursor to the end.
        m_rename->setText(m_model->newName());
    }
    if (!renaming)
        m_rename->hide();
    m_name->setVisible(!renaming);
    m_name->setFont(Fonts::text(12, edited() ? QFont::DemiBold : QFont::Normal));
    // The background depends on edited() too, and only a repaint picks that up.
    update();
}

void LookRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, rect(), 5, edited() ? VN::selectBg : VN::card, VN::clear);
}

// Nothing is selected yet: the press only starts the wait. The release plays no part, so a button
// held down past the interval selects as well.
void LookRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_click.start();
}

// Qt delivers the second press here instead of to mousePressEvent(), so the timer still runs from
// the first. With an interval of 400 ms and a second press at 250 ms, it is stopped at 250 ms and
// select() is not called.
void LookRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_click.stop();
    m_model->applyByDoubleClick(m_id);
}

QList<std::pair<QString, std::function<void()>>> LookRow::menuItems()
{
    // The actions capture the model and the identifier by value, not the row, so they can still
    // run once the row has been replaced.
    ColorPanelModel *model = m_model;
    const QUuid id = m_id;
    return {
        {QStringLiteral("Appliquer à la sélection"), [model, id] { model->applyToSelection(id); }},
        {QStringLiteral("Renommer"), [model, id] { model->startRename(id); }},
        {QStringLiteral("Dupliquer"), [model, id] { model->duplicate(id); }},
        {QStringLiteral("Exporter en .cube…"), [model, id] { model->exportCube(id); }},
        {QString(), {}},
        {QStringLiteral("Supprimer"), [model, id] { model->remove(id); }},
    };
}

void LookRow::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    QMenu menu;
    // Stays empty when the menu is dismissed, and then nothing runs.
    std::function<void()> chosen;
    for (const auto &[title, action] : menuItems()) {
        if (title.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction *a = menu.addAction(title);
        // Only notes the choice. Capturing `chosen` by reference works because exec() blocks until
        // the menu closes, while `action` is copied out of the loop's list.
        QObject::connect(a, &QAction::triggered, &menu, [&chosen, action] { chosen = action; });
    }
    menu.exec(event->globalPos());
    // Run after the menu is gone: the action may rebuild this row.
    if (chosen)
        chosen();
}

// ---- ColorPanel -------------------------------------------------------------------

ColorPanel::ColorPanel(ColorPanelModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The panel takes ownership: whoever creates the model must not delete it.
    m_model->setParent(this);
    setAccessibleName(QStringLiteral("Looks et étalonnage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- Header ----
    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setPixmap(Icons::pixmap(QStringLiteral("camera.filters"), VN::amber, 16, devicePixelRatioF()));
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    // Long names end in "…" (the whole in the tooltip) before the buttons.
    const auto title = [this](const QFont &font, const QColor &color) {
        auto *l = new OffloadParts::ElidedLabel(Qt::ElideRight, this);
        l->setFont(font);
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
        return l;
    };
    m_clip = title(Fonts::mono(11, QFont::DemiBold), VN::text);
    m_look = title(Fonts::text(10), VN::text3);
    titles->addWidget(m_clip);
    titles->addWidget(m_look);
    header->addLayout(titles, 1);
    m_wipe = new SymbolButton(QStringLiteral("rectangle.split.2x1"), 16, QSize(22, 22),
                              QStringLiteral("Avant / après (") + Shortcuts::text(QStringLiteral("⌥⌘B")) + QLatin1Char(')'), this);
    // Colour and toggle state are asked of the model through callbacks instead of being stored in
    // the button, so refreshHeader() only has to request a repaint.
    m_wipe->color = [this] { return m_model->wipeOn() ? VN::lime : VN::text2; };
    connect(m_wipe, &QAbstractButton::clicked, m_model, &ColorPanelModel::toggleWipe);
    AccessibleControls::markToggle(m_wipe, [this] { return m_model->wipeOn(); });
    header->addWidget(m_wipe);
    m_scopes = new SymbolButton(QStringLiteral("waveform.path.ecg.rectangle"), 16, QSize(22, 22),
                                QStringLiteral("Scopes (") + Shortcuts::text(QStringLiteral("⌥⌘W")) + QLatin1Char(')'), this);
    m_scopes->color = [this] { return m_model->scopesOn() ? VN::lime : VN::text2; };
    connect(m_scopes, &QAbstractButton::clicked, m_model, &ColorPanelModel::toggleScopes);
    AccessibleControls::markToggle(m_scopes, [this] { return m_model->scopesOn(); });
    header->addWidget(m_scopes);
    column->addLayout(header);
    column->addWidget(new Rule(this));

    // ---- Scrolling content ----
    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // the keyboard goes to its controls; it follows
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Without a horizontal bar, content wider than the column is cut off, so the sections have to
    // fit. The vertical bar is always there, so the width does not jump as the content grows.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // Order matters: buildRaw() inserts the RAW editor at index 0 and its rule at index 1, pushing
    // the looks section down. The stretch at the end keeps everything at the top.
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(10, 10, 10, 10);
    m_content->setSpacing(14);

    // The looks section.
    auto *library = new QVBoxLayout;
    library->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    m_libraryTitle = new SectionLabel(QString(), content);
    titleRow->addWidget(m_libraryTitle);
    titleRow->addStretch(1);
    m_import = compactStyle().button(QStringLiteral("Importer"), content);
    m_import->setIcon(Icons::icon(QStringLiteral("square.and.arrow.down"), VN::text, 12));
    m_import->setToolTip(QStringLiteral("Importer .cdl, .ccc ou .cube"));
    connect(m_import, &QPushButton::clicked, m_model, &ColorPanelModel::importLooks);
    titleRow->addWidget(m_import);
    library->addLayout(titleRow);
    // The rows have a layout of their own, so refreshLooks() can append to it and still stay above
    // the empty-library text.
    m_rowsBox = new QVBoxLayout;
    m_rowsBox->setSpacing(6);
    library->addLayout(m_rowsBox);
    m_empty = label(QStringLiteral("Enregistrez un réglage ou importez une CDL du chef op."), Fonts::text(11), VN::text3,
                    content);
    m_empty->setWordWrap(true);
    library->addWidget(m_empty);
    m_content->addLayout(library);
    m_content->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(new Rule(this));

    // ---- Apply bar ----
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    bar->setSpacing(6);
    m_newLook = compactStyle().button(QStringLiteral("Nouveau look"), this);
    connect(m_newLook, &QPushButton::clicked, m_model, &ColorPanelModel::saveAsLook);
    bar->addWidget(m_newLook);
    // Has no text until refreshApplyBar() gives it one or hides it.
    m_update = compactStyle().button(QString(), this);
    connect(m_update, &QPushButton::clicked, m_model, &ColorPanelModel::updateLook);
    bar->addWidget(m_update);
    bar->addStretch(1);
    column->addLayout(bar);

    connect(m_model, &ColorPanelModel::headerChanged, this, &ColorPanel::refreshHeader);
    connect(m_model, &ColorPanelModel::rawChanged, this, &ColorPanel::buildRaw);
    connect(m_model, &ColorPanelModel::looksChanged, this, &ColorPanel::refreshLooks);
    // A change of renaming leaves the list of looks equal, so refreshLooks() keeps the rows and
    // the rename field is not destroyed under the user.
    connect(m_model, &ColorPanelModel::renamingChanged, this, &ColorPanel::refreshLooks);
    // While hidden the change is skipped; showEvent() loads whichever clip is current by then.
    connect(m_model, &ColorPanelModel::clipChanged, this, [this] {
        if (isVisible())
            m_model->loadFromClip();
    });
    // The signals report later changes only, so the first contents are filled in by hand.
    refreshHeader();
    buildRaw();
    refreshLooks();
}

QWidget *ColorPanel::make(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    // Created without a parent; the ColorPanel constructor adopts it on the next line.
    auto *model = new ColorPanelModel(env.store(), env.nav(), env.player(), env.log(), env.grade());
    auto *panel = new ColorPanel(model, parent);
    // The desktop's save panel through the project's picker, in the home
    // folder with the look's name proposed.
    model->setSavePanel([](const QString &proposed) -> std::optional<QString> {
        return Pick::saveFile(QDir::homePath(), proposed, QStringLiteral("cube"));
    });
    return panel;
}

void ColorPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->loadFromClip();
}

// A spontaneous hide comes from the window system, as when the window is minimised, and leaves the
// renaming open.
void ColorPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the grading page ends a renaming; the shell keeps the panel.
    if (!event->spontaneous())
        m_model->endRenaming();
}

void ColorPanel::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), VN::panel); }

// m_rows is a map sorted by identifier, so the order on screen has to come from m_rowOrder.
QList<LookRow *> ColorPanel::rows() const
{
    QList<LookRow *> list;
    for (const QUuid &id : m_rowOrder)
        list.append(m_rows.value(id));
    return list;
}

void ColorPanel::refreshHeader()
{
    m_clip->setFullText(m_model->clipTitle());
    m_look->setFullText(m_model->lookTitle());
    m_wipe->update();
    m_scopes->update();
}

// Decides between refreshing, rebuilding and removing the RAW editor. It runs on every rawChanged,
// so a change of value on the same clip must not replace the controls in use.
void ColorPanel::buildRaw()
{
    const std::optional<ClipRef> shown = m_model->ref();
    // The clip the editor should be for, or none when the model shows no editor or there is no
    // clip.
    const std::optional<QUuid> wanted = m_model->showsRawEditor() && shown ? std::optional<QUuid>(shown->id())
                                                                           : std::nullopt;
    // Same clip with its editor built, or no editor wanted and none there: nothing to build. In
    // the second case refreshRaw() returns at once.
    if (wanted == m_rawFor && (m_raw != nullptr) == wanted.has_value()) {
        refreshRaw();
        return;
    }
    m_rawFor = wanted;
    if (m_raw) {
        // deleteLater() acts only once control is back in the event loop, so a control of the old
        // editor may still be handling its signal. Hiding it first keeps it from showing beside
        // the new one until then.
        m_raw->hide();
        m_raw->deleteLater();
        m_rawRule->hide();
        m_rawRule->deleteLater();
        m_raw = m_rawRule = nullptr;
        m_rawFields.clear();
    }
    if (!wanted)
        return;

    const Clip clip = shown->clip;
    QWidget *content = m_content->parentWidget();
    m_raw = new QWidget(content);
    m_raw->setAccessibleName(QStringLiteral("RAW"));
    auto *editor = new QVBoxLayout(m_raw);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(8);

    auto *title = new QHBoxLayout;
    m_rawTitle = new SectionLabel(ColorPanelModel::rawTitle(clip), m_raw);
    // In a narrow column the title gives way to the badge and the button.
    m_rawTitle->setElidable(true);
    title->addWidget(m_rawTitle);
    m_badge = label(QString(), Fonts::mono(9, QFont::DemiBold), VN::text3, m_raw);
    m_badge->setFixedHeight(15);
    title->addWidget(m_badge);
    title->addStretch(1);
    m_asShot = compactStyle().button(QStringLiteral("Tel que tourné"), m_raw);
    connect(m_asShot, &QPushButton::clicked, m_model, &ColorPanelModel::asShot);
    title->addWidget(m_asShot);
    editor->addLayout(title);

    auto *isoRow = new QHBoxLayout;
    auto *isoLabel = label(QStringLiteral("ISO"), Fonts::text(11), VN::text2, m_raw);
    isoLabel->setFixedWidth(62);
    isoRow->addWidget(isoLabel);
    m_iso = new QComboBox(m_raw);
    m_iso->setFixedWidth(130);
    m_iso->setFont(Fonts::text(11));
    AccessibleControls::namePicker(m_iso, QStringLiteral("ISO"), isoLabel);
    // activated comes only from a choice by the user, not from the index set in refreshRaw(), so
    // refilling the list does not write an ISO back to the model.
    connect(m_iso, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_iso->itemData(index);
        if (value.isValid())
            m_model->chooseIso(value.toInt());
    });
    isoRow->addWidget(m_iso);
    isoRow->addStretch(1);
    editor->addLayout(isoRow);

    // The set of fields and their specs come from this clip, which is why another clip needs a new
    // editor and not just a refresh.
    for (ColorPanelModel::RawField &f : m_model->rawFields(clip)) {
        auto *row = new QHBoxLayout;
        auto *field = new ParamField(f.spec, f.value, m_raw);
        m_rawFields.append(field);
        row->addWidget(field);
        row->addStretch(1);
        editor->addLayout(row);
    }
    m_status = label(QString(), Fonts::text(10), VN::text3, m_raw);
    m_status->setWordWrap(true);
    editor->addWidget(m_status);

    m_rawRule = new Rule(content);
    m_content->insertWidget(0, m_raw);
    m_content->insertWidget(1, m_rawRule);
    // Fills the badge, ISO list and status line, all left empty above.
    refreshRaw();
}

void ColorPanel::refreshRaw()
{
    // m_raw stands for the whole editor: the controls used below exist only while it is set.
    if (!m_raw)
        return;
    const std::optional<ClipRef> shown = m_model->ref();
    if (!shown)
        return;
    const RawSettings &raw = m_model->raw();
    const bool gpu = m_model->decodesOnGPU();
    m_badge->setText(m_model->decodeBadge());
    m_badge->setToolTip(m_model->decodeHelp());
    // Half-transparent lime frames the badge for GPU decoding: an alpha of 0.5 becomes 128, so the
    // colour is written as #80 followed by its rgb digits. Otherwise the frame is VN::stroke.
    QColor border = VN::lime;
    border.setAlphaF(0.5f);
    setColor(m_badge, gpu ? VN::lime : VN::text3, gpu ? border : VN::stroke);
    m_asShot->setEnabled(ColorPanelModel::anySet(raw));

    // Clearing and refilling moves the current index, which no user asked for. The blocker
    // silences the box until this function returns.
    const QSignalBlocker quiet(m_iso);
    m_iso->clear();
    const int chosen = ColorPanelModel::chosenIso(shown->clip, raw);
    for (const ColorPanelModel::IsoItem &item : ColorPanelModel::isoItems(shown->clip, raw)) {
        m_iso->addItem(item.text, item.value);
        // Tested right after the item is added, so its index is count() - 1. When no value
        // matches, the box stays on its first item.
        if (item.value == chosen)
            m_iso->setCurrentIndex(m_iso->count() - 1);
    }
    for (ParamField *f : m_rawFields)
        f->refresh();
    m_status->setText(ColorPanelModel::statusLine(raw));
}

void ColorPanel::refreshLooks()
{
    const QList<Look> looks = m_model->looks();
    m_libraryTitle->setText(m_model->libraryTitle());
    // Rows are built anew only when the looks themselves changed.
    if (looks != m_shownLooks) {
        // Keeps the list as the model gave it, repeated identifiers included. For looks A, B, A it
        // holds three entries while two rows are built; storing only the two would make every
        // later comparison differ and rebuild the rows.
        m_shownLooks = looks;
        for (LookRow *r : std::as_const(m_rows)) {
            // Deleted later because this can be reached from a row's own signal, such as Return in
            // its rename field.
            r->hide();
            r->deleteLater();
        }
        m_rows.clear();
        m_rowOrder.clear();
        QWidget *content = m_content->parentWidget();
        for (const Look &look : looks) {
            // Two looks with one identifier (a hand-edited file) show once.
            if (m_rows.contains(look.id))
                continue;
            auto *r = new LookRow(m_model, look.id, content);
            m_rows.insert(look.id, r);
            m_rowOrder.append(look.id);
            m_rowsBox->addWidget(r);
        }
    }
    // Rows that were kept still need this to follow the edited look and the renaming.
    for (LookRow *r : std::as_const(m_rows))
        r->refresh();
    m_empty->setVisible(looks.isEmpty());
    refreshApplyBar();
}

// Fits the update button's text to the bar. The result depends on the panel's width, so it runs on
// each resize as well as on each refresh of the looks.
void ColorPanel::refreshApplyBar()
{
    const std::optional<QString> update = m_model->updateLabel();
    m_update->setVisible(update.has_value());
    if (!update)
        return;
    // The verb stays whole and the name is shortened in its middle to the
    // room the bar leaves; the button says all of it in its tooltip.
    const QFontMetrics metrics(m_update->font());
    // The button's own padding, found by taking the width of its present text from its size hint;
    // a negative result counts as 0 below.
    const int margins = m_update->sizeHint().width() - metrics.horizontalAdvance(m_update->text());
    // Subtracts the bar's two side margins of 10, one gap of 6, the other button and the padding.
    // A panel 300 wide with a 90-wide button and a padding of 20 leaves 300 - 20 - 6 - 90 - 20 =
    // 164. These constants must follow the bar's margins and spacing set in the constructor.
    const int room = width() - 2 * 10 - 6 - m_newLook->sizeHint().width() - std::max(0, margins);
    // The dereference relies on updatingLookName() holding a name whenever updateLabel() returns a
    // label.
    m_update->setText(ColorPanelModel::updateLabel(*m_model->updatingLookName(), metrics, room));
    m_update->setToolTip(*update);
    // Screen readers get the full label, not the shortened text.
    m_update->setAccessibleName(*update);
}

void ColorPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshApplyBar();
}

} // namespace ravesk
