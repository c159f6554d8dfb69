/*
 * Lists what is known of the selected clips in read-only sections: media, camera, security and
 * card. Every change goes through rebuild(), which empties the column and fills it again from
 * m_refs and the store. The fold state m_showAll is the one choice of the user kept between
 * rebuilds, so it lives outside the widgets. The fold button only flips it and queues a rebuild.
 */
#include "ui/Fonts.h"
#include "ui/KV.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/LibraryStore.h"
#include "screens/library/InspectorTabs.h"
#include "screens/offload/OffloadParts.h"
#include "workflow/CardReview.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

using namespace InspectorRules;

InfoTab::InfoTab(LibraryStore &store, QWidget *parent) : InspectorTabView(parent), m_store(store)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
}

// Works because rebuild() makes each group with the tab itself as parent; a group nested deeper
// would not be found.
QList<InspectorGroup *> InfoTab::groups() const { return findChildren<InspectorGroup *>(Qt::FindDirectChildrenOnly); }

void InfoTab::showClips(const QList<ClipRef> &refs, bool sameClips)
{
    // The other camera keys fold again when other clips come; a change of
    // the library keeps them as the user left them.
    if (!sameClips)
        m_showAll = false;
    m_refs = refs;
    rebuild();
}

namespace {

void addRows(InspectorGroup *group, const QList<InfoRow> &rows)
{
    // A row without a valid colour of its own takes the normal text colour.
    for (const InfoRow &row : rows)
        group->addRow(new KV(row.key, row.value, row.mono, row.color.isValid() ? row.color : VN::text, group));
}

} // namespace

void InfoTab::rebuild()
{
    // Read only and small: the sections are made again from the clips.
    OffloadParts::clear(m_column);
    // The old button went with the column, and the rebuild may not make a new one.
    m_fold = nullptr;
    if (m_refs.isEmpty())
        return;
    const ClipRef &first = m_refs.first();
    const std::optional<CardOffload> card = m_store.card(first.cardID);

    auto *media = new InspectorGroup(QStringLiteral("Média"), this);
    addRows(media, mediaRows(m_refs));
    m_column->addWidget(media);

    // Camera keys describe one clip, so the section is left out for several clips or when there is
    // no metadata.
    if (m_refs.size() == 1 && !first.clip.cameraMetadata.isEmpty()) {
        const CameraRows rows = cameraRows(first.clip.cameraMetadata);
        auto *camera = new InspectorGroup(QStringLiteral("Caméra"), this);
        for (const auto &[label, value] : rows.known)
            camera->addRow(new KV(label, value, false, VN::text, camera));
        if (!rows.others.isEmpty()) {
            m_fold = new QPushButton(foldTitle(rows.others.size(), m_showAll), camera);
            m_fold->setFlat(true);
            m_fold->setCursor(Qt::PointingHandCursor);
            m_fold->setFont(Fonts::text(11));
            m_fold->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                                 "text-align: left; padding: 0; }")
                                      .arg(VN::sky.name()));
            // The wrapper lets the button start 100 px in, while the trailing stretch keeps it at
            // its natural width.
            auto *indent = new QWidget(camera);
            auto *line = new QHBoxLayout(indent);
            line->setContentsMargins(100, 0, 0, 0);
            line->addWidget(m_fold);
            line->addStretch(1);
            camera->addRow(indent);
            connect(m_fold, &QPushButton::clicked, this, [this] {
                // Flipped at once while the rebuild waits: two clicks before it runs cancel out,
                // and the rebuild reads the final value.
                m_showAll = !m_showAll;
                // Later: the button goes with the rows it rebuilds.
                QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
            });
            if (m_showAll)
                for (const auto &[key, value] : rows.others)
                    camera->addRow(new KV(key, value, true, VN::text2, camera));
        }
        m_column->addWidget(camera);
    }

    auto *security = new InspectorGroup(QStringLiteral("Sécurité"), this);
    addRows(security, securityRows(m_refs, m_store.project().requiredCopies, card));
    m_column->addWidget(security);

    // The block below dereferences `card` without a test, so showsCardSection() has to be false
    // when the store has no such card.
    if (showsCardSection(m_refs, card)) {
        auto *section = new InspectorGroup(QStringLiteral("Carte"), this);
        // Why it is not ready, as the rule says it now.
        QStringList reasons;
        // The count for this very card, whereas the security section above uses the project's.
        const int required = CardReview::requiredCopiesFor(m_store, card->id);
        // A running card, or one ready to format, gets no reasons: the list goes to cardRows()
        // empty.
        if (card->status != CardStatus::running && !card->readyToFormat(required))
            reasons = CardReview::lines(*card, required,
                                        CardReview::destinationNames(*card, CardReview::productionOf(m_store, card->id)));
        addRows(section, cardRows(*card, reasons));
        m_column->addWidget(section);
    }
}

} // namespace ravesk
