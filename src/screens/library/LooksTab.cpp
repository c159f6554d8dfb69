/*
 * Shows the looks that the selected clips can take, with the chosen one ticked, then their shared
 * CDL values and two buttons. showClips() stores the selection and rebuild() makes the whole
 * column again from it and from the store's project. A row that becomes ticked passes its choice
 * to m_edits with the clip ids it was built for. Nothing is updated in place: a row's mark and
 * title weight are set at construction, so a change of look shows fully only after the next
 * rebuild.
 */
#include "ui/Fonts.h"
#include "ui/KV.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "media/ColourMath.h"
#include "model/LibraryStore.h"
#include "screens/library/InspectorTabs.h"
#include "screens/offload/OffloadParts.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

using namespace InspectorRules;
using namespace OffloadParts;

namespace {

// One choice of look: a radio mark, the title over its detail, the whole
// face clickable, on VN::selectBg when chosen.
class LookRow : public QAbstractButton
{
public:
    LookRow(const QString &title, const QString &detail, bool on, QWidget *parent) : QAbstractButton(parent)
    {
        // One look among several: screen readers hear a radio button.
        setCheckable(true);
        // Exclusivity works among buttons of the same parent, so the rows of one group must share
        // it. It also keeps a click on the ticked row from unticking it.
        setAutoExclusive(true);
        // Set before rebuild() connects to toggled(), so the initial tick does not count as a
        // choice.
        setChecked(on);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(6, 6, 6, 6);
        line->setSpacing(8);
        line->addWidget(symbol(on ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                               on ? VN::selectHi : VN::text3, 11, 12, this));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        // A long name ends with "…" (whole in the tooltip), never cut mid-word.
        auto *name = new OffloadParts::ElidedLabel(Qt::ElideRight, this);
        name->setFont(Fonts::text(12, on ? QFont::DemiBold : QFont::Normal));
        OffloadParts::setColor(name, VN::text);
        name->setFullText(title);
        texts->addWidget(name);
        setToolTip(title);
        QLabel *sub = OffloadParts::text(detail, 10, VN::text3, QFont::Normal, true, this);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        // Runs once all the labels exist. They let the mouse through, so a press anywhere on the
        // row reaches the button itself.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Both hints come from the layout installed by the constructor, so the row is sized by its
    // texts.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Draws only the background, which follows the live checked state; the child labels paint
        // themselves on top.
        p.setBrush(isChecked() ? VN::selectBg : VN::card);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
};

} // namespace

LooksTab::LooksTab(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent)
    : InspectorTabView(parent)
    , m_store(store)
    , m_edits(store, nav, player)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
}

void LooksTab::showClips(const QList<ClipRef> &refs, bool)
{
    m_refs = refs;
    // rebuild() always adds at least the "Aucun" row, so an empty list means nothing was built yet
    // and no row can be in the middle of a click.
    if (m_choices.isEmpty()) {
        rebuild();
        return;
    }
    // Later: a button of the rows may be the one whose click brought the
    // change.
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void LooksTab::rebuild()
{
    clear(m_column);
    // m_choices and m_cdl refer to widgets of the previous build, so they are reset along with the
    // column.
    m_choices.clear();
    m_cdl = nullptr;
    const QSet<QUuid> ids = idsOf(m_refs);
    // Two levels of optional: the outer one empty ticks no row at all, the inner one empty ticks
    // "Aucun", and an id ticks the look that has it.
    const std::optional<std::optional<QUuid>> shared = sharedLook(m_refs);

    auto *applied = new InspectorGroup(QStringLiteral("Look appliqué"), this);
    auto *none = new LookRow(QStringLiteral("Aucun"), QStringLiteral("image d'origine"), shared && !shared->has_value(), applied);
    // Whatever ticks a row (a click, the arrows, a screen reader's toggle)
    // chooses its look; the rows are made again from the library after.
    connect(none, &QAbstractButton::toggled, this, [this, ids](bool on) {
        // The row that loses its tick also emits toggled(), with false; ignoring it leaves one
        // edit per choice.
        if (on)
            m_edits.chooseNoLook(ids);
    });
    applied->addRow(none);
    m_choices.append(none);
    for (const Look &look : m_store.project().looks) {
        const bool on = shared && *shared == look.id;
        auto *row = new LookRow(look.name, summary(look), on, applied);
        const QUuid lookID = look.id;
        connect(row, &QAbstractButton::toggled, this, [this, ids, lookID](bool on) {
            if (on)
                m_edits.chooseLook(ids, lookID);
        });
        applied->addRow(row);
        m_choices.append(row);
    }
    m_column->addWidget(applied);

    // Without a shared CDL the group is not made and m_cdl stays null.
    if (const std::optional<CDL> cdl = sharedCdl(m_refs)) {
        auto *group = new InspectorGroup(QStringLiteral("CDL propre au clip"), this);
        for (const auto &[key, value] : cdlRows(*cdl))
            group->addRow(new KV(key, value, true, VN::text, group));
        m_column->addWidget(group);
        m_cdl = group;
    }

    auto *buttons = new QWidget(this);
    auto *line = new QHBoxLayout(buttons);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QPushButton *grade = VNButtonStyle{.tint = VN::select}.button(QStringLiteral("Étalonner…"), buttons);
    QPushButton *exportCdl = VNButtonStyle{.compact = true, .tint = VN::select}.button(QStringLiteral("Exporter CDL…"), buttons);
    // Copied like `ids`, so grading opens on the clips shown when the button was made; the export
    // takes no clips.
    const QList<ClipRef> refs = m_refs;
    connect(grade, &QPushButton::clicked, this, [this, refs] { m_edits.grade(refs); });
    connect(exportCdl, &QPushButton::clicked, this, [this] { m_edits.exportCdl(); });
    line->addWidget(grade);
    line->addWidget(exportCdl);
    line->addStretch(1);
    m_column->addWidget(buttons);
}

} // namespace ravesk
