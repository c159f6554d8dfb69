/*
 * Shows where the copies of a clip lie and which files it is made of, then finds out in the
 * background whether each copy is there. showClips() makes all rows again from the store and
 * starts a check, whose answers come back later and change only the symbols and reveal buttons.
 * Answers are kept by location in m_exists, apart from the rows, so they outlive a rebuild and
 * colour the new rows until fresh ones arrive. m_copies must match the rows on screen, since
 * painting goes through the widget pointers it holds.
 */
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/VN.h"
#include "model/LibraryStore.h"
#include "platform/DiskReading.h"
#include "platform/FileRevealer.h"
#include "screens/library/InspectorTabs.h"
#include "screens/offload/OffloadParts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

using namespace InspectorRules;
using namespace OffloadParts;

FilesTab::FilesTab(LibraryStore &store, QWidget *parent) : InspectorTabView(parent), m_store(store)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
}

// The rebuild comes first because check() takes its locations from the rows just made. The flag
// for unchanged clips is ignored: the tab has no input field whose text a rebuild could lose.
void FilesTab::showClips(const QList<ClipRef> &refs, bool)
{
    m_refs = refs;
    rebuild();
    check();
}

void FilesTab::showEvent(QShowEvent *event)
{
    // Qt marks the widget visible before it delivers this event, so check() passes its isVisible()
    // test here. This also makes up for a showClips() that came while the tab was hidden, whose
    // own check did nothing.
    InspectorTabView::showEvent(event);
    // A disk may have come or gone while the tab was hidden.
    check();
}

CopyState FilesTab::state(int row) const
{
    // A location with no entry in m_exists goes to copyState() as nullopt, neither present nor
    // absent: no check has covered it yet, or its disk gave no answer in the last one.
    const CopyRow &copy = m_copies.at(row).row;
    auto it = m_exists.constFind(copy.location);
    return copyState(it == m_exists.constEnd() ? std::nullopt : std::optional<bool>(*it), copy.verified);
}

namespace {

// A path of two lines at most, cut in the middle, selectable through its
// tooltip.
QWidget *pathLabel(const QString &path, QWidget *parent)
{
    auto *label = new ElidedLabel(Qt::ElideMiddle, parent);
    label->setLines(2);
    label->setFont(Fonts::mono(10));
    setColor(label, VN::text3);
    label->setFullText(path);
    label->setToolTip(path);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A row of "Emplacements": the symbol, then the title over the path.
Box *placeRow(QWidget *parent, const QString &symbolName, const QString &title, const QString &path, QLabel **symbolLabel)
{
    auto *row = new Box(VN::clear, parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(6, 6, 6, 6);
    line->setSpacing(6);
    QLabel *mark = symbol(symbolName, VN::text3, 11, 14, row);
    line->addWidget(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(text(title, 11, VN::text, QFont::Medium, false, row));
    texts->addWidget(pathLabel(path, row));
    // The stretch gives the texts all the spare width, so a button appended to the row later sits
    // at its right edge.
    line->addLayout(texts, 1);
    // Null for a row whose symbol is not repainted later, as for the source.
    if (symbolLabel)
        *symbolLabel = mark;
    return row;
}

} // namespace

void FilesTab::rebuild()
{
    // The pointers in m_copies belong to the rows being cleared, so both are emptied together
    // before anything can paint. With no clip the tab stays blank and check() has nothing to ask.
    clear(m_column);
    m_copies.clear();
    if (m_refs.isEmpty())
        return;
    const FilesView view = filesView(m_store, m_refs);

    if (view.several)
        m_column->addWidget(text(QStringLiteral("Fichiers du premier clip sélectionné."), 11, VN::text3, QFont::Normal, false, this));

    auto *places = new InspectorGroup(QStringLiteral("Emplacements"), this);
    for (const CopyRow &copy : view.copies) {
        QLabel *state = nullptr;
        // The index counts from 0, so index 0 reads "Copie 1".
        Box *row = placeRow(places, QStringLiteral("circle"), QStringLiteral("Copie ") + QString::number(copy.index + 1),
                            copy.destination, &state);
        row->setFill(VN::card);
        row->setRadius(5);
        auto *reveal = new QPushButton(row);
        reveal->setFlat(true);
        reveal->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
        // Disabled (the copy is not there), the arrow fades into the row.
        QIcon arrow;
        arrow.addPixmap(Icons::pixmap(QStringLiteral("arrow.right.circle"), VN::text2, 13, devicePixelRatioF()), QIcon::Normal);
        arrow.addPixmap(Icons::pixmap(QStringLiteral("arrow.right.circle"), VN::withAlpha(VN::text3, 0.35), 13, devicePixelRatioF()),
                        QIcon::Disabled);
        reveal->setIcon(arrow);
        reveal->setIconSize(QSize(13, 13));
        reveal->setToolTip(QStringLiteral("Afficher dans le gestionnaire de fichiers"));
        reveal->setAccessibleName(QStringLiteral("Afficher la copie ") + QString::number(copy.index + 1));
        // Off until paintStates() finds the copy present; the call at the end of this method may
        // already turn it on from an earlier answer.
        reveal->setEnabled(false);
        // Captured by value, because a click comes after `view` and its rows are gone.
        const QString location = copy.location;
        connect(reveal, &QPushButton::clicked, this, [location] { fileRevealer().reveal({location}); });
        // Relies on placeRow() giving the row a QHBoxLayout: the cast is not checked at run time.
        static_cast<QHBoxLayout *>(row->layout())->addWidget(reveal);
        places->addRow(row);
        m_copies.append(CopyWidgets{copy, state, reveal});
    }
    // The source gets no entry in m_copies, hence no existence check and no reveal button.
    if (!view.sourcePath.isEmpty()) {
        Box *row = placeRow(places, QStringLiteral("sdcard"), QStringLiteral("Source"), view.sourcePath, nullptr);
        row->setOutline(VN::stroke, 5);
        places->addRow(row);
    }
    m_column->addWidget(places);

    auto *files = new InspectorGroup(QStringLiteral("Fichiers · ") + QString::number(view.files.size()), this);
    for (const FileRow &file : view.files) {
        auto *entry = new QWidget(files);
        auto *column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 3, 0, 3);
        column->setSpacing(2);
        auto *top = new QHBoxLayout;
        QLabel *name = text(file.name, 11, VN::text, QFont::Normal, true, entry);
        name->setToolTip(file.path);
        top->addWidget(name, 1);
        top->addWidget(text(file.size, 10, VN::text3, QFont::Normal, true, entry));
        column->addLayout(top);
        QLabel *hash = text(file.hash, 10, VN::text3, QFont::Normal, true, entry);
        hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
        hash->setWordWrap(true);
        column->addWidget(hash);
        if (!file.source.isEmpty()) {
            QLabel *source = text(QStringLiteral("source : ") + file.source, 10, VN::text3, QFont::Normal, true, entry);
            source->setWordWrap(true);
            column->addWidget(source);
        }
        files->addRow(entry);
        files->addRow(rule(VN::stroke, Qt::Horizontal, files));
    }
    m_column->addWidget(files);
    // Uses the answers of the last finished check, so a copy already known keeps its state instead
    // of reading as unanswered after each change of the library.
    paintStates();
}

void FilesTab::check()
{
    // A skipped check leaves m_generation alone and does not emit checked().
    if (m_copies.isEmpty() || !isVisible())
        return;
    QStringList locations;
    for (const CopyWidgets &copy : m_copies)
        locations.append(copy.row.location);
    // From here m_pending counts the replies of this check alone. With three copies it goes 3, 2,
    // 1, 0: the first two replies only fill `found`, the third publishes it.
    const quint64 generation = ++m_generation;
    m_pending = int(locations.size());
    // An unmounted network disk can take seconds to answer: each copy is
    // asked on its own disk's lane, never on the main thread, and one that
    // does not answer in time reads unknown without holding the others.
    auto found = std::make_shared<QHash<QString, bool>>();
    for (const QString &location : std::as_const(locations)) {
        DiskReading::runAt<std::optional<bool>>(
            this, location, [location]() -> std::optional<bool> { return QFileInfo::exists(location); },
            [this, generation, location, found](std::optional<bool> exists) {
                // A reply to an older check stops here; further down it would lower the newer
                // check's count and publish its answers too early.
                if (generation != m_generation)
                    return;
                // A timeout adds no entry but still counts as a reply below, otherwise one silent
                // disk would keep the others from being shown.
                if (exists)
                    found->insert(location, *exists);
                if (--m_pending > 0)
                    return;
                // The whole table is replaced, so an earlier answer for a disk that is now silent
                // is dropped rather than shown as current.
                m_exists = *found;
                paintStates();
                Q_EMIT checked();
            },
            checkTimeoutMs, []() -> std::optional<bool> { return std::nullopt; });
    }
}

void FilesTab::paintStates()
{
    for (int i = 0; i < m_copies.size(); ++i) {
        const CopyState s = state(i);
        setSymbol(m_copies.at(i).symbol, copySymbol(s), copyColor(s), 11);
        m_copies.at(i).symbol->setAccessibleName(s == CopyState::checking   ? QStringLiteral("Vérification")
                                                 : s == CopyState::missing  ? QStringLiteral("Copie absente")
                                                 : s == CopyState::verified ? QStringLiteral("Copie vérifiée")
                                                                            : QStringLiteral("Copie non vérifiée"));
        // Stays off while the copy is being checked or is missing, since there would be nothing to
        // reveal.
        m_copies.at(i).reveal->setEnabled(s == CopyState::verified || s == CopyState::unverified);
    }
}

} // namespace ravesk
