/*
 * Builds the inspector tab where the numbering, rating, flag, label, comment and custom fields of
 * the shown clips are edited. showClips() takes in the clips, remembers their ids and calls
 * fill(), which shows the value the clips share or, in a text field, a prompt for several values.
 * Edits go the other way: a control hands m_ids and its new value to m_edits and leaves m_refs
 * untouched. When showClips() is called again for the same clips, fill() spares the text of the
 * field being typed in.
 */
#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Indicators.h"
#include "ui/SegmentTabs.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNField.h"
#include "model/LibraryStore.h"
#include "screens/library/InspectorTabs.h"
#include "screens/offload/OffloadParts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ravesk {

using namespace InspectorRules;
using namespace OffloadParts;

namespace {

// One clip label as a 15 px round swatch; the selected one is outlined in
// white.
class Swatch : public QAbstractButton
{
public:
    Swatch(const QString &name, const QColor &color, QWidget *parent) : QAbstractButton(parent), m_name(name), m_color(color)
    {
        // A screen reader's press or toggle is a click: it sets the label.
        // Marked before anything tells a screen reader about the swatch.
        AccessibleControls::markToggle(this);
        setCheckable(true);
        // The 15 px circle sits 2 px in from each edge, 2 + 15 + 2 = 19. That leaves room for the
        // 2 px outline of the checked state, half of which, 1 px, falls outside the circle.
        setFixedSize(19, 19);
        setCursor(Qt::PointingHandCursor);
        const QString title = name.isEmpty() ? QStringLiteral("Aucun") : name;
        setToolTip(title);
        setAccessibleName(title);
        // Reached with Tab, but a mouse click does not take the focus, so it stays in the field
        // where the user was typing.
        setFocusPolicy(Qt::TabFocus);
        DarkStyle::showFocus(this);
    }
    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(2, 2, 15, 15);
        p.setBrush(m_color);
        if (isChecked())
            p.setPen(QPen(VN::white, 2));
        else
            p.setPen(QPen(VN::strokeStrong, 1));
        p.drawEllipse(circle);
        if (m_name.isEmpty())
            Icons::paint(p, circle, QStringLiteral("slash.circle"), VN::text3, 10);
    }
    // Replaces the toggling of a checkable button: a click still emits clicked, but the check
    // moves only when fill() calls setChecked(). Otherwise a second click on the selected swatch
    // would uncheck it while the clips keep their label.
    void nextCheckState() override {} // the tab shows the library's label

private:
    QString m_name;
    QColor m_color;
};

// The fixed width makes the controls of successive rows start at the same x.
QLabel *caption(const QString &title, QWidget *parent)
{
    QLabel *label = text(title, 11, VN::text3, QFont::Normal, false, parent);
    label->setFixedWidth(60);
    return label;
}

QWidget *captioned(const QString &title, QWidget *control, QWidget *parent, bool stretch = true)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(caption(title, row));
    // The row becomes the control's parent and so its owner, which is why callers can pass widgets
    // made without a parent, as the stars, the segment tabs and the swatches are.
    control->setParent(row);
    line->addWidget(control);
    if (stretch)
        line->addStretch(1);
    return row;
}

} // namespace

UserTab::UserTab(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent)
    : InspectorTabView(parent)
    , m_store(store)
    , m_nav(nav)
    , m_edits(store, nav, player)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const VNButtonStyle small{.compact = true, .tint = VN::select};

    // Scene, shot, take.
    auto *numbering = new InspectorGroup(QStringLiteral("Séquence · plan · prise"), this);
    auto *fields = new QWidget(numbering);
    auto *row = new QHBoxLayout(fields);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QList<std::pair<InspectorEdits::Text, QString>> texts{
        {InspectorEdits::Text::scene, QStringLiteral("Séquence")},
        {InspectorEdits::Text::shot, QStringLiteral("Plan")},
        {InspectorEdits::Text::take, QStringLiteral("Prise")},
    };
    for (const auto &[which, title] : texts) {
        auto *field = new VNField(title, QString(), true, fields);
        // A copy for the lambda, which lives on after the loop and its list.
        const InspectorEdits::Text kind = which;
        // Every keystroke goes to the clips shown when it was typed.
        connect(field, &VNField::textEdited, this, [this, kind](const QString &value) { m_edits.setText(m_ids, kind, value); });
        m_fields.insert(which, field);
        row->addWidget(field, 1, Qt::AlignBottom);
    }
    m_plusOne = small.button(QStringLiteral("+1"), fields);
    m_plusOne->setToolTip(QStringLiteral("Prise suivante pour le clip suivant (reprend séquence et plan)"));
    m_plusOne->setAccessibleName(QStringLiteral("Prise suivante"));
    // The clips are looked up in the store at the press, from the ids, rather than taken from the
    // copies in m_refs.
    connect(m_plusOne, &QPushButton::clicked, this,
            [this] { m_edits.nextTake(inspectorRefs(m_store, m_ids)); });
    row->addWidget(m_plusOne, 0, Qt::AlignBottom);
    numbering->addRow(fields);
    m_quick = small.button(QStringLiteral("Saisie rapide…"), numbering);
    // Only sets a state in the navigation; the tab does not create the sheet itself.
    connect(m_quick, &QPushButton::clicked, this, [this] { m_nav.setQuickEntryShown(true); });
    numbering->addRow(m_quick);
    numbering->rows()->setAlignment(m_quick, Qt::AlignLeft);
    column->addWidget(numbering);

    // Rating, flag, label.
    auto *rating = new InspectorGroup(QStringLiteral("Évaluation"), this);
    m_stars = new Stars(0, [this](int value) { m_edits.setRating(m_ids, value); });
    rating->addRow(captioned(QStringLiteral("Note"), m_stars, rating));
    m_flags = new SegmentTabs({{int(ClipFlag::none), QStringLiteral("Aucun")},
                               {int(ClipFlag::circled), QStringLiteral("Cerclée")},
                               {int(ClipFlag::rejected), QStringLiteral("Rejetée")}},
                              int(ClipFlag::none));
    m_flags->setAccessibleName(QStringLiteral("Repère"));
    // Every press writes, the one shown included: "Aucun" over mixed flags
    // clears them all.
    connect(m_flags, &SegmentTabs::activated, this, [this](const QVariant &value) { m_edits.setFlag(m_ids, ClipFlag(value.toInt())); });
    rating->addRow(captioned(QStringLiteral("Repère"), m_flags, rating));
    auto *swatches = new QWidget;
    auto *line = new QHBoxLayout(swatches);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    for (const VN::LabelColor &entry : VN::labelColors) {
        auto *swatch = new Swatch(entry.name.toString(), entry.color, swatches);
        const QString name = entry.name.toString();
        connect(swatch, &QAbstractButton::clicked, this, [this, name] { m_edits.setLabel(m_ids, name); });
        m_swatches.append(swatch);
        line->addWidget(swatch);
    }
    rating->addRow(captioned(QStringLiteral("Libellé"), swatches, rating));
    column->addWidget(rating);

    // Comment.
    auto *remarks = new InspectorGroup(QStringLiteral("Commentaire"), this);
    m_comment = new QTextEdit(remarks);
    // Pasted formatting is dropped, since only plain text is read back and stored.
    m_comment->setAcceptRichText(false);
    // Keeps Tab usable to move through the form; otherwise it would type a tab character into the
    // comment.
    m_comment->setTabChangesFocus(true);
    m_comment->setFont(Fonts::text(12));
    m_comment->setFixedHeight(64);
    m_comment->setAccessibleName(QStringLiteral("Commentaire"));
    m_comment->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 5px; "
                                            "padding: 4px; }")
                                 .arg(VN::field.name(), VN::text.name(), VN::strokeStrong.name()));
    connect(m_comment, &QTextEdit::textChanged, this, [this] {
        // Only what the user types; the tab's own filling is not an edit.
        if (m_comment->property("filling").toBool())
            return;
        m_edits.setText(m_ids, InspectorEdits::Text::comment, m_comment->toPlainText());
    });
    DarkStyle::showFocus(m_comment);
    remarks->addRow(m_comment);
    column->addWidget(remarks);

    // Custom fields.
    m_customGroup = new InspectorGroup(QStringLiteral("Champs personnalisés"), this);
    auto *customs = new QWidget(m_customGroup);
    m_customRows = new QVBoxLayout(customs);
    m_customRows->setContentsMargins(0, 0, 0, 0);
    m_customRows->setSpacing(5);
    m_customGroup->addRow(customs);
    auto *adding = new QWidget(m_customGroup);
    auto *addLine = new QHBoxLayout(adding);
    addLine->setContentsMargins(0, 0, 0, 0);
    addLine->setSpacing(6);
    m_newField = new QLineEdit(adding);
    m_newField->setPlaceholderText(QStringLiteral("Nouveau champ (ex. Objectif, Filtre)"));
    m_newField->setAccessibleName(QStringLiteral("Nouveau champ"));
    m_newField->setFont(Fonts::text(11));
    m_add = small.button(QStringLiteral("Ajouter"), adding);
    m_add->setEnabled(false);
    addLine->addWidget(m_newField, 1);
    addLine->addWidget(m_add);
    // Shared by Return and the button. The typed name is cleared only when addField() accepts it,
    // so a refused one stays there to be corrected.
    auto add = [this] {
        if (m_edits.addField(m_newField->text()))
            m_newField->clear();
    };
    // A name made only of spaces or tabs counts as empty and leaves the button disabled. Return is
    // not held back by this and reaches addField() whatever was typed.
    connect(m_newField, &QLineEdit::textChanged, this,
            [this](const QString &typed) { m_add->setEnabled(!trimSpacesAndTabs(typed).isEmpty()); });
    connect(m_newField, &QLineEdit::returnPressed, this, add);
    connect(m_add, &QPushButton::clicked, this, add);
    m_customGroup->addRow(adding);
    column->addWidget(m_customGroup);
}

// Null for a kind that has no VNField here, such as the comment, which lives in m_comment.
VNField *UserTab::field(InspectorEdits::Text text) const { return m_fields.value(text); }

// Null when the project has no custom field of that name, or when fill() has not yet built it.
VNField *UserTab::customField(const QString &name) const { return m_custom.value(name); }

void UserTab::showClips(const QList<ClipRef> &refs, bool sameClips)
{
    m_refs = refs;
    // Set before fill(), because the edit handlers write to m_ids: from here on an edit goes to
    // the new clips.
    m_ids = idsOf(refs);
    fill(sameClips);
}

bool UserTab::typingIn(QWidget *field, bool sameClips) const
{
    // A change of the library leaves the field being typed in alone; other
    // clips replace it whatever the focus.
    return sameClips && field->hasFocus();
}

void UserTab::fill(bool sameClips)
{
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it) {
        // A pointer to the member of Clip that this field edits, so one loop serves scene, shot
        // and take.
        QString Clip::*m = InspectorEdits::member(it.key());
        const std::optional<QString> value = common(m_refs, [m](const Clip &c) { return c.*m; });
        // The prompt is renewed even in the field being typed in; only its text is spared. When
        // the clips differ, the text is emptied and the prompt says that there are several values.
        it.value()->setPrompt(value ? QString() : severalValues, severalValuesShorter);
        if (!typingIn(it.value()->lineEdit(), sameClips))
            it.value()->setText(value.value_or(QString()));
    }

    const std::optional<QString> comment = common(m_refs, [](const Clip &c) { return c.comment; });
    // Setting the text resets the cursor and the undo history of a QTextEdit, so it is done only
    // when the text really differs.
    if (!typingIn(m_comment, sameClips) && m_comment->toPlainText() != comment.value_or(QString())) {
        // textChanged also fires for setPlainText(), during the call itself. Without this mark,
        // merely showing clips would write the comment back to them, and clips with different
        // comments would all get an empty one.
        m_comment->setProperty("filling", true);
        m_comment->setPlainText(comment.value_or(QString()));
        m_comment->setProperty("filling", false);
    }

    // Clips that differ show no star and no flag: ratings 3 and 3 give 3, ratings 3 and 5 give 0.
    // This is display only and writes nothing to the clips.
    m_stars->setRating(common(m_refs, [](const Clip &c) { return c.rating; }).value_or(0));
    m_flags->setSelection(int(common(m_refs, [](const Clip &c) { return c.flag; }).value_or(ClipFlag::none)));
    // Clips with different labels check no swatch at all, which sets them apart from clips that
    // share one, the empty label included.
    const std::optional<QString> label = common(m_refs, [](const Clip &c) { return c.label; });
    for (QAbstractButton *swatch : m_swatches)
        swatch->setChecked(label && static_cast<Swatch *>(swatch)->name() == *label);

    const QList<QString> names = m_store.project().customFieldNames;
    // The rows are rebuilt only when the names or their order change. It comes before the loop
    // below, so that fields just created get their values in the same pass.
    if (names != m_customNames) {
        m_customNames = names;
        rebuildCustomFields();
    }
    for (auto it = m_custom.constBegin(); it != m_custom.constEnd(); ++it) {
        const QString name = it.key();
        // A clip without this custom field counts as having an empty one, so next to a clip that
        // has it filled the field shows several values.
        const std::optional<QString> value = common(m_refs, [&name](const Clip &c) { return c.customFields.value(name); });
        it.value()->setPrompt(value ? QString() : severalValues, severalValuesShorter);
        if (!typingIn(it.value()->lineEdit(), sameClips))
            it.value()->setText(value.value_or(QString()));
    }
}

// Brings the rows in line with m_customNames. Going from Objectif, Filtre to Filtre, Optique
// deletes the first field, keeps the second with its text and creates the third.
void UserTab::rebuildCustomFields()
{
    // The fields of names still there are kept (one may be being typed in);
    // only those of removed names go.
    QMap<QString, VNField *> kept;
    // Deleting a layout item does not delete its widget, so the fields themselves survive this and
    // are sorted out below.
    while (QLayoutItem *item = m_customRows->takeAt(0))
        delete item;
    for (auto it = m_custom.constBegin(); it != m_custom.constEnd(); ++it) {
        if (m_customNames.contains(it.key()))
            kept.insert(it.key(), it.value());
        else
            delete it.value();
    }
    // Cleared only now, since the loop above still walks the map; the pointers to deleted fields
    // go with it.
    m_custom.clear();
    for (const QString &name : m_customNames) {
        VNField *field = kept.value(name);
        if (!field) {
            // Made without a parent; adding it to the layout below gives it to the widget that
            // holds the rows.
            field = new VNField(name, QString(), false);
            connect(field, &VNField::textEdited, this,
                    [this, name](const QString &value) { m_edits.setCustom(m_ids, name, value); });
        }
        // Kept and new fields are added in the order of m_customNames, so a mere reordering of the
        // names moves the rows.
        m_customRows->addWidget(field);
        m_custom.insert(name, field);
    }
}

} // namespace ravesk
