/*
 * Builds the form that edits the current production and shows its shooting day. An edit goes
 * straight to the store through ProjectEdit::set, and refresh(), registered with
 * ProjectEdit::follow, writes the store's state back into the widgets. Fields and facts are kept
 * in two lists whose order ties the constructor to refresh(), so the two must change together. The
 * day row is made of nested WrappingRow widgets that stack their parts when the width runs short.
 */
#include "screens/settings/ProductionForm.h"

#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/SectionLabel.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "ui/VNField.h"
#include "model/LibraryStore.h"
#include "platform/Clock.h"
#include "screens/settings/FormKit.h"
#include "screens/settings/ProductionFormModel.h"
#include "screens/settings/ProductionList.h"
#include "screens/settings/ProjectEdit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// The layout must not belong to a widget yet, since the group takes it over. The widgets already
// in it, made as children of the card, move under the group with it.
QWidget *group(const QString &title, QLayout *content, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new SectionLabel(title, w));
    column->addLayout(content);
    return w;
}

QWidget *divider(QWidget *parent)
{
    auto *w = new QWidget(parent);
    // The line is placed by hand at x = 16 in a width of 16 + 1 + 16 = 33. No layout is involved,
    // so the fixed size is what keeps the line centred, and wrap() has to read the width from the
    // minimum size.
    w->setFixedSize(1 + 32, 34);
    w->setContentsMargins(16, 0, 16, 0);
    lineOf(VN::stroke, Qt::Vertical, w)->setGeometry(16, 0, 1, 34);
    return w;
}

// A row of two parts, side by side where both fit at their natural width
// (with `joint` between them, if any), else the second under the first: on
// a narrow sheet (a small screen at a high scale) it never widens the form
// past its pane. Side by side, `spread` pushes the second to the far end;
// otherwise both keep to the start.
class WrappingRow : public QWidget
{
public:
    WrappingRow(QWidget *lead, QWidget *trail, int spacing, bool spread, QWidget *parent, QWidget *joint = nullptr)
        : QWidget(parent), m_lead(lead), m_trail(trail), m_joint(joint),
          m_box(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(spacing);
        // Callers may create the parts under another widget; they become children here. The joint
        // is optional and may be null.
        for (QWidget *part : {lead, joint, trail})
            if (part)
                part->setParent(this);
        // With spread, the lead takes the spare width and pushes the trail to the end. Without it,
        // the stretch added last takes that width, so both parts stay at the start.
        m_box->addWidget(lead, spread ? 1 : 0);
        if (joint)
            m_box->addWidget(joint);
        m_box->addWidget(trail, 0, Qt::AlignLeft);
        if (!spread)
            m_box->addStretch(1);
    }

    // As narrow as the wider part: the row wraps rather than push its pane.
    QSize minimumSizeHint() const override
    {
        // Side by side, the box layout's own minimum is the sum of the parts. Parts of 200 and 120
        // would then hold the row at 320 or more, and it could not shrink far enough to wrap; this
        // gives 200. The height still comes from the layout in its present direction.
        const QSize lead = m_lead->minimumSizeHint(), trail = m_trail->minimumSizeHint();
        return {std::max(lead.width(), trail.width()), QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        wrap();
    }

    // A part that grows (a longer date) may no longer fit beside the other.
    bool event(QEvent *event) override
    {
        // The base class goes first so that the layout has dealt with the request before the parts
        // are measured.
        const bool done = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest)
            wrap();
        return done;
    }

private:
    void wrap()
    {
        // (A joint of a fixed size may have no size hint.)
        const int joint =
            m_joint ? m_joint->sizeHint().expandedTo(m_joint->minimumSize()).width() + m_box->spacing() : 0;
        // With a joint the spacing counts twice, once on each side of it. For parts of 180 and
        // 150, a joint of 33 and no spacing, the sum is 363: a row 363 wide keeps them side by
        // side, one of 362 stacks them.
        const bool fits =
            m_lead->sizeHint().width() + m_box->spacing() + joint + m_trail->sizeHint().width() <= width();
        const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Turning the box or hiding the joint posts another LayoutRequest, which leads back here
        // through event(). Leaving when the direction is already right ends that loop.
        if (m_box->direction() == direction)
            return;
        m_box->setDirection(direction);
        // A vertical divider has meaning only between parts on one line, so it goes when they are
        // stacked.
        if (m_joint)
            m_joint->setVisible(fits);
    }

    QWidget *m_lead;
    QWidget *m_trail;
    QWidget *m_joint;
    QBoxLayout *m_box;
};

// The pointer to member names the string of Project that a field edits, so one loop can create and
// connect all the fields.
struct FieldSpec
{
    const char16_t *title;
    const char16_t *prompt;
    QString Project::*field;
    bool mono;
};

} // namespace

ProductionForm::ProductionForm(LibraryStore *store, Navigation *nav, bool showsList, std::function<void()> onOpen,
                               QWidget *parent)
    : QWidget(parent), m_store(store)
{
    auto *body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    if (showsList) {
        auto *list = new ProductionList(store, nav, this);
        list->setFixedWidth(250);
        body->addWidget(list);
    }
    auto *card = new RoundedBox(18, VN::panel, VN::stroke, this);
    body->addWidget(card, 1, Qt::AlignTop);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);

    // The order matters: the grids below pick fields by index and refresh() lists the same members
    // in the same order. Index 5, for example, is the DIT's name in all three places, so a new
    // entry in the middle shifts the others.
    const FieldSpec specs[] = {
        {u"Titre", u"Titre du projet", &Project::name, false},
        {u"Société de production", u"—", &Project::production, false},
        {u"Lieu", u"—", &Project::location, false},
        {u"Réalisation", u"—", &Project::director, false},
        {u"Image", u"—", &Project::dop, false},
        {u"DIT", u"Nom", &Project::ditName, false},
        {u"E-mail", u"—", &Project::ditEmail, true},
        {u"Téléphone", u"—", &Project::ditPhone, true},
    };
    for (const FieldSpec &spec : specs) {
        auto *f = new VNField(QString::fromUtf16(spec.title), QString::fromUtf16(spec.prompt), spec.mono, card);
        // Copied out so that the lambda holds the member pointer itself and nothing of specs,
        // which is gone once the constructor returns.
        QString Project::*member = spec.field;
        connect(f, &VNField::textEdited, this, [store, member](const QString &text) {
            ProjectEdit::set(*store, member, text);
        });
        m_fields.append(f);
    }

    auto *identity = new QGridLayout;
    identity->setHorizontalSpacing(12);
    identity->setVerticalSpacing(12);
    identity->addWidget(m_fields.at(0), 0, 0, 1, 2);
    identity->addWidget(m_fields.at(1), 1, 0);
    identity->addWidget(m_fields.at(2), 1, 1);
    column->addWidget(group(QStringLiteral("Identité"), identity, card));

    auto *crew = new QGridLayout;
    crew->setHorizontalSpacing(12);
    crew->setVerticalSpacing(12);
    crew->addWidget(m_fields.at(3), 0, 0);
    crew->addWidget(m_fields.at(4), 0, 1);
    crew->addWidget(m_fields.at(5), 1, 0);
    crew->addWidget(m_fields.at(6), 1, 1);
    crew->addWidget(m_fields.at(7), 2, 0);
    // Equal stretches in both grids give two columns of equal width, so the fields of the two
    // groups line up under each other.
    crew->setColumnStretch(0, 1);
    crew->setColumnStretch(1, 1);
    identity->setColumnStretch(0, 1);
    identity->setColumnStretch(1, 1);
    column->addWidget(group(QStringLiteral("Équipe"), crew, card));

    // The day row: its facts, then "Nouveau jour". Where the pane is too
    // narrow, the button goes under the facts, and the count of cards and
    // the volume under the day and its date.
    const QStringList labels{QStringLiteral("Jour"), QStringLiteral("Date"), QStringLiteral("Cartes"),
                             QStringLiteral("Volume")};
    QWidget *pairs[2];
    for (int pair = 0; pair < 2; ++pair) {
        pairs[pair] = new QWidget(card);
        auto *row = new QHBoxLayout(pairs[pair]);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(0);
        // The first pair takes labels 0 and 1, the second 2 and 3. An odd index puts a divider
        // before its fact, inside the pair; the one between the pairs is the joint passed to
        // WrappingRow, as it must vanish when they stack.
        for (int i = 2 * pair; i < 2 * pair + 2; ++i) {
            if (i % 2)
                row->addWidget(divider(card));
            auto *fact = new QVBoxLayout;
            fact->setSpacing(3);
            QLabel *caption = textLabel(labels.at(i).toUpper(), 9, VN::text3, card, QFont::ExtraBold);
            caption->setFont(Fonts::tracked(caption->font(), 1.6));
            fact->addWidget(caption);
            auto *value = new QLabel(card);
            value->setFont(i == 0 ? Fonts::mono(20, QFont::Bold) : Fonts::mono(12, QFont::DemiBold));
            QPalette p = value->palette();
            p.setColor(QPalette::WindowText, VN::text);
            value->setPalette(p);
            // fact() finds a value by this name, so it keeps the label as written, not the
            // capitals of the caption.
            value->setAccessibleName(labels.at(i));
            fact->addWidget(value);
            m_facts.append(value);
            row->addLayout(fact);
        }
        row->addStretch(1);
    }
    auto *facts = new WrappingRow(pairs[0], pairs[1], 0, false, card, divider(card));
    QPushButton *newDay = VNButtonStyle{}.button(QStringLiteral("Nouveau jour"), card);
    newDay->setToolTip(QStringLiteral("Ouvre le jour suivant"));
    // The time is read at the click, not when the form is built. The handler only changes the
    // store and leaves the labels to refresh().
    connect(newDay, &QPushButton::clicked, this,
            [store] { ProductionFormModel::newDay(*store, clock().now()); });
    auto *dayLayout = new QVBoxLayout;
    dayLayout->setContentsMargins(0, 0, 0, 0);
    // The rows are nested, with the facts as the lead of the outer one: each level compares its
    // own parts with its own width and turns independently of the other.
    dayLayout->addWidget(new WrappingRow(facts, newDay, 12, true, card));
    column->addWidget(group(QStringLiteral("Journée"), dayLayout, card));

    column->addWidget(lineOf(VN::stroke, Qt::Horizontal, card));

    auto *signatureRow = new QHBoxLayout;
    signatureRow->setSpacing(14);
    auto *sigColumn = new QVBoxLayout;
    sigColumn->setSpacing(3);
    sigColumn->addWidget(new SectionLabel(QStringLiteral("Signature des ASC MHL"), card));
    m_signature = new ElidedLabel(Qt::ElideMiddle, Fonts::mono(11), VN::text2, card);
    sigColumn->addWidget(m_signature);
    signatureRow->addLayout(sigColumn, 1);
    QPushButton *open = VNButtonStyle{.prominent = true}.button(QStringLiteral("Ouvrir le déchargement"), card);
    connect(open, &QPushButton::clicked, this, [onOpen] {
        // An empty std::function throws when called, so a form made without a callback must be
        // checked for here.
        if (onOpen)
            onOpen();
    });
    signatureRow->addWidget(open);
    column->addLayout(signatureRow);

    // Ctrl+Return anywhere in the form, also before any field has the focus
    // (a sheet just opened): the shortcut belongs to the form's window and
    // holds while the form shows.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut.
        // Both click the button and so share its handler.
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, open, &QPushButton::click);
    }

    // Registered once all the widgets exist, since refresh() writes to every field and fact. The
    // direct call then fills the blank form.
    ProjectEdit::follow(store, this, [this] { refresh(); });
    refresh();
}

void ProductionForm::refresh()
{
    const Project p = m_store->project();
    // Parallel to specs in the constructor. The loop runs over m_fields, so this array needs at
    // least as many entries, or it would be read past its end.
    const QString Project::*members[] = {&Project::name, &Project::production, &Project::location,
                                         &Project::director, &Project::dop, &Project::ditName,
                                         &Project::ditEmail, &Project::ditPhone};
    for (int i = 0; i < m_fields.size(); ++i)
        m_fields.at(i)->setText(p.*members[i]);

    const ProductionFormModel::DayFacts facts = ProductionFormModel::dayFacts(*m_store);
    const QString values[] = {facts.day, facts.date, facts.cards, facts.volume};
    for (int i = 0; i < m_facts.size(); ++i)
        m_facts.at(i)->setText(values[i]);

    // Text and colour come from the same copy of the project, so the advice and its amber always
    // go together.
    m_signature->setText(ProductionFormModel::signature(p));
    m_signature->setColor(ProductionFormModel::signatureWarns(p) ? VN::amber : VN::text2);
}

// The title must match the one given in the constructor exactly, accents included; any other gives
// nullptr.
VNField *ProductionForm::field(const QString &title) const
{
    for (VNField *f : m_fields)
        if (f->title() == title)
            return f;
    return nullptr;
}

QString ProductionForm::signatureText() const
{
    return m_signature->text();
}

QColor ProductionForm::signatureColor() const
{
    return m_signature->color();
}

QString ProductionForm::fact(const QString &label) const
{
    // Looks for the label as written, so "Cartes" finds the count and "CARTES" gives an empty
    // string.
    for (QLabel *l : m_facts)
        if (l->accessibleName() == label)
            return l->text();
    return {};
}

} // namespace ravesk
