/*
 * Keeps one source armed at a time and carries it from its arrival to the start of its offload. A
 * mounted volume is armed, or waits while another is; arming settles a camera and a roll, then
 * runs the preflight, and the first checks decide whether the timer counts down. A start, from the
 * user or the timer, runs the checks again; their answer then blocks it, asks the user a question
 * or hands the card to the workflow centre, and the next waiting volume is armed. Disk answers and
 * questions come back later, so they are matched with the armed card's id, and searches and checks
 * with a round number too.
 */
#include "workflow/StationModel.h"

#include "model/AppLog.h"
#include "model/Fmt.h"
#include "model/LibraryStore.h"
#include "model/Pick.h"
#include "platform/Clock.h"
#include "platform/DiskReading.h"
#include "workflow/CardReview.h"
#include "workflow/PathRules.h"
#include "workflow/VolumeMonitor.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>

namespace ravesk {

namespace {

// A card named after its roll by the camera: a capital letter and three digits.
const QRegularExpression &rollInName()
{
    // Anchored at the start only: a volume named A003_DAY2 matches and its captured text is A003,
    // while a003 or CAM_A003 does not match.
    static const QRegularExpression re(QStringLiteral("^[A-Z][0-9]{3}"));
    return re;
}

bool hasLevel(const QList<PreflightItem> &checks, std::initializer_list<PreflightItem::Level> levels)
{
    return std::any_of(checks.cbegin(), checks.cend(), [&](const PreflightItem &item) {
        return std::find(levels.begin(), levels.end(), item.level) != levels.end();
    });
}

} // namespace

StationModel::StationModel(LibraryStore *store, WorkflowCenter *offload, VolumeMonitor *volumes, AppLog *log,
                           QObject *parent)
    : QObject(parent), m_store(store), m_offload(offload), m_volumes(volumes), m_log(log)
{
    // One shot per countdown. The timer does not carry the card itself: schedule() notes its id in
    // m_timerFor, and fire() compares that id with the card armed when the time is up.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { fire(m_timerFor); });
    if (m_volumes) {
        // The mount callback is a plain function kept by the monitor, so destroying this model
        // does not disconnect it as it does the signal connection below. The QPointer makes a late
        // call do nothing.
        QPointer<StationModel> self(this);
        m_volumes->setOnMount([self](const VolumeInfo &volume) {
            if (self)
                self->mounted(volume);
        });
        connect(m_volumes, &VolumeMonitor::volumesChanged, this, &StationModel::volumesChanged);
    }
    // A card's copy taken up from the library or the jobs view reads the card
    // where it is mounted now: the armed card of that name, else a mounted
    // volume of that name.
    if (m_offload) {
        QPointer<StationModel> self(this);
        m_offload->setSourceFinder([self](const CardOffload &card) -> std::optional<SourceItem> {
            if (!self || card.volumeName.isEmpty())
                return std::nullopt;
            if (self->m_armed && self->m_armed->source.name == card.volumeName)
                return self->m_armed->source;
            if (self->m_volumes)
                for (const VolumeInfo &v : self->m_volumes->volumes())
                    if (v.name == card.volumeName)
                        return sourceItem(v);
            return std::nullopt;
        });
    }
}

StationModel::~StationModel() = default;

SourceItem StationModel::sourceItem(const VolumeInfo &volume)
{
    SourceItem item;
    item.url = volume.url;
    item.name = volume.name;
    item.kind = volume.cameraKind;
    item.kindPending = volume.cameraKindPending;
    // Clamped at zero, so a volume reporting more available than total space shows 0 bytes used
    // instead of a negative size. A total of 100 with 30 available gives 70.
    item.usedBytes = std::max<qint64>(0, volume.total - volume.available);
    item.totalBytes = volume.total;
    item.format = volume.format;
    item.isVolumeRoot = true;
    return item;
}

SourceItem StationModel::folderItem(const QUrl &folder)
{
    SourceItem item;
    item.url = folder;
    item.name = QFileInfo(folder.toLocalFile()).fileName();
    item.kind = QStringLiteral("Dossier");
    item.isVolumeRoot = false;
    return item;
}

// ---------------------------------------------------------------------------
// Arrival and arming

bool StationModel::holdsDestination(const QUrl &volumeRoot) const
{
    const QString root = volumeRoot.toLocalFile();
    if (root.isEmpty())
        return false;
    // Both the library's production and the settings the offload works with are searched, since
    // either may name a destination the other lacks. A destination that is switched off or has no
    // path does not count.
    for (const Project &p : {m_store->project(), m_offload->settings()})
        for (const DestinationConfig &d : p.destinations)
            if (d.enabled && !d.path.isEmpty() && PathRules::isSameOrInside(d.path, root))
                return true;
    return false;
}

void StationModel::mounted(const VolumeInfo &volume)
{
    // A copy disk coming back is no card: it may only be chosen by hand.
    if (holdsDestination(volume.url))
        return;
    const SourceItem item = sourceItem(volume);
    QString text = volume.name;
    if (volume.cameraKind)
        text += QStringLiteral(" · ") + *volume.cameraKind;
    text += QStringLiteral(" · ") + Fmt::byteCount(item.usedBytes.value_or(0));
    m_log->add(LogEntry::Level::info, text, QStringLiteral("Carte détectée"));

    // Only one source is armed at a time; a volume that arrives meanwhile waits for armNext().
    if (!m_armed) {
        arm(item, m_store->project().autoStart);
        return;
    }
    if (!m_waiting.contains(item)) {
        m_waiting.append(item);
        Q_EMIT waitingChanged();
    }
}

void StationModel::volumesChanged()
{
    // A folder picked by hand is not among the mounted volumes, so without this test the first
    // change of volumes would take it for a card pulled out.
    if (!m_armed || !m_armed->source.isVolumeRoot)
        return;
    const QList<VolumeInfo> &mounted = m_volumes->volumes();
    const QUrl url = m_armed->source.url;
    if (std::any_of(mounted.cbegin(), mounted.cend(), [&](const VolumeInfo &v) { return v.url == url; }))
        return;
    const QString name = m_armed->source.name;
    // A card put back after its offload and taken out again: nothing of it
    // is left to do.
    const Preflight::Earlier &earlier = m_armed->earlier;
    // This refers into m_armed, so the card's roll has to be written to the journal before
    // removeArmed() resets it. All three conditions are needed: a card of the library, the same
    // files on this one, and enough copies for it to be formatted. Failing one of them, the
    // removal is logged as a warning.
    if (earlier.card && earlier.files == Preflight::Earlier::Files::same
        && earlier.card->readyToFormat(CardReview::requiredCopiesFor(*m_store, earlier.card->id))) {
        m_log->add(LogEntry::Level::info, name + QStringLiteral(" retirée : déjà déchargée (bobine ") + earlier.card->roll
                                              + QStringLiteral("), prête à formater."));
        removeArmed();
        return;
    }
    m_log->add(LogEntry::Level::warn,
               name + QStringLiteral(" a été retirée avant son déchargement : elle n'est plus prête. Réinsérez-la "
                                     "pour la décharger."),
               QStringLiteral("Carte retirée"));
    removeArmed();
}

// Returns the camera and the roll. An empty roll tells arm() to look for a free one: a volume
// named A003 gives A and A003 while that roll is free, A and nothing once it is given. A name
// without a roll gets its camera from the card's family and leaves the roll open.
std::pair<QString, QString> StationModel::suggestion(const SourceItem &source) const
{
    const QRegularExpressionMatch m = rollInName().match(source.name);
    if (m.hasMatch()) {
        const QString roll = m.captured(0);
        // A roll is given once: the card copying now under that name's roll,
        // an offload in line with it (two cards of one name put in
        // together), or a card of the library whose copy is finished (this
        // one put back in, or another of its name: offloaded again, it is a
        // second card) has it, and this card goes to its camera's next free
        // roll. A copy left unfinished keeps its roll for its take-up.
        const QList<CardOffload> cards = m_store->allCards();
        const QList<QueuedOffload> queue = m_offload->queue();
        const bool given = std::any_of(cards.cbegin(), cards.cend(),
                                       [&](const CardOffload &c) {
                                           return c.roll == roll
                                                  && (c.status == CardStatus::running
                                                      || c.status == CardStatus::verified);
                                       })
                           || std::any_of(queue.cbegin(), queue.cend(),
                                          [&](const QueuedOffload &q) { return q.roll == roll; });
        return {roll.left(1), given ? QString() : roll};
    }
    return {cameraFor(m_store->allCards(), source.kind), QString()};
}

// Picks a camera letter from the library's cards, in their order there. A source of no known
// family follows the last card; a known family gets the letter it had last; a new family gets a
// letter no other family holds. Example: A belongs to one family and B, the last card, to another;
// a card of a third family finds B taken and gets C.
QString StationModel::cameraFor(const QList<CardOffload> &cards, const std::optional<QString> &kind)
{
    if (cards.isEmpty())
        return QStringLiteral("A");
    const QString last = cards.constLast().camera;
    const bool known = kind && !kind->isEmpty() && *kind != QLatin1String("Dossier");
    if (!known)
        return last;
    // Searched from the end, so a family that has used two letters goes on with the more recent
    // one in the list.
    for (auto c = cards.crbegin(); c != cards.crend(); ++c)
        if (c->cameraKind == *kind)
            return c->camera;
    // A family seen for the first time: the letters other families hold
    // are theirs.
    QSet<QString> taken;
    QSet<QString> used;
    for (const CardOffload &c : cards) {
        used.insert(c.camera);
        if (!c.cameraKind.isEmpty() && c.cameraKind != QLatin1String("Dossier"))
            taken.insert(c.camera);
    }
    // The last letter can be shared when only cards without a known family carry it, for example
    // folders offloaded before.
    if (!taken.contains(last))
        return last;
    // Tested against the used letters, a wider set than the taken ones, so a new family does not
    // land on a letter already borne by cards of no known family. With A to Z all used, the last
    // letter is given again.
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
        if (!used.contains(QString(QChar(letter))))
            return QString(QChar(letter));
    return last;
}

// Finds the first roll name after the camera's highest number that neither the queue nor an
// answering destination holds, and hands it to done. The folders are looked up on the disks' own
// lanes, so done usually runs after this returns; with no destination to ask, it runs before.
void StationModel::nextFreeRoll(const QString &camera, const QString &sourceName,
                                std::function<void(const QString &)> done)
{
    std::optional<qint64> largest;
    for (const CardOffload &card : m_store->allCards()) {
        if (card.camera != camera)
            continue;
        if (const std::optional<qint64> n = Preflight::rollNumber(card.roll))
            largest = largest ? std::max(*largest, *n) : *n;
    }
    // Saturating, so a roll numbered at the integer limit cannot wrap the search around.
    constexpr qint64 top = std::numeric_limits<qint64>::max() - 1000;
    // Caps the candidates at 999. If the highest roll of the camera has number 7, they run from 8
    // to 1006. At the integer limit, first is at most max - 999, so first + tries, the furthest
    // number formed, is exactly max and does not overflow.
    constexpr int tries = 999;
    const qint64 first = largest ? std::min(*largest, top) + 1 : 1;

    // The candidates, and those a queued offload takes already.
    QSet<QString> queuedRolls;
    for (const QueuedOffload &q : m_offload->queue())
        queuedRolls.insert(q.roll);
    // Shared because the disk reads outlive this call. Both lists are complete before the first
    // read starts and are not changed afterwards, so several lanes can read them at once without a
    // lock.
    auto names = std::make_shared<QStringList>();
    auto queued = std::make_shared<QList<bool>>();
    for (int k = 0; k < tries; ++k) {
        names->append(Preflight::rollName(camera, first + k));
        queued->append(queuedRolls.contains(names->constLast()));
    }
    // Gives the target folders for a roll name, one per destination. The search relies on their
    // order being the same for each name: index j must stand for one destination throughout, in
    // the folders as in heard and freeFrom.
    const auto folders = m_offload->targetFoldersOf(camera, sourceName);
    const QList<QUrl> roots = folders(names->constFirst());
    const std::shared_ptr<const Disks> disks = m_offload->disks();

    // Each destination says from where on it holds no candidate: the first
    // candidate, at or after a given one, that it does not hold. The
    // candidate free everywhere is where they all agree; a destination that
    // names a later one than the others makes them look again from there.
    struct Search
    {
        QList<bool> heard;       // the destination answered in time this round
        QList<int> freeFrom;     // its answer
        int pending = 0;
        std::function<void(int)> round;
    };
    auto search = std::make_shared<Search>();
    const qsizetype count = roots.size();
    search->heard = QList<bool>(count, true);
    search->freeFrom = QList<int>(count, 0);
    // An index equal to tries means no candidate was free; the name just past the last candidate
    // is then given.
    const auto settle = [names, first, camera, done](int k) {
        done(k < tries ? names->at(k) : Preflight::rollName(camera, first + tries));
    };
    const QPointer<StationModel> self(this);
    const std::weak_ptr<Search> weak = search; // the reads under way hold it
    // The function is stored inside the Search it works on, so it holds that only weakly: a strong
    // pointer would make the object own itself and never be freed. The answers awaited hold the
    // strong one that keeps the search alive between rounds.
    search->round = [self, weak, names, queued, folders, disks, count, settle](int from) {
        const std::shared_ptr<Search> search = weak.lock();
        if (!self || !search)
            return;
        // With no destination that answers, the queue alone decides.
        int alone = from;
        while (alone < tries && queued->at(alone))
            ++alone;
        QList<qsizetype> asked;
        for (qsizetype j = 0; j < count; ++j)
            if (search->heard.at(j))
                asked.append(j);
        if (asked.isEmpty()) {
            settle(alone);
            return;
        }
        // Set to the full count before the first read is launched, so an early answer cannot bring
        // it to zero while other destinations are still to be asked.
        search->pending = int(asked.size());
        // Gathers one round; the last answer decides. If one disk is free from index 2 and another
        // from 5, they disagree and a new round starts at 5. Each answer is at or after the
        // round's start, so after a disagreement the highest lies strictly beyond it and the
        // search moves forward until they agree or reach tries. A silent destination stays out of
        // later rounds; when none is left, the first unqueued name is taken.
        const auto answered = [search, settle, alone](qsizetype j, std::optional<int> k) {
            if (k)
                search->freeFrom[j] = *k;
            else
                search->heard[j] = false; // it does not answer: no say any more
            if (--search->pending > 0)
                return;
            int latest = -1;
            bool agree = true;
            for (qsizetype i = 0; i < search->heard.size(); ++i) {
                if (!search->heard.at(i))
                    continue;
                if (latest >= 0 && search->freeFrom.at(i) != latest)
                    agree = false;
                latest = std::max(latest, search->freeFrom.at(i));
            }
            if (latest < 0)
                settle(alone);
            else if (agree || latest >= tries)
                settle(latest);
            else
                search->round(latest);
        };
        for (qsizetype j : std::as_const(asked)) {
            // The index from is always below tries here, since a round that reaches tries settles
            // instead of starting another. The folder is needed only to find the lane its disk is
            // read on.
            const QString root = folders(names->at(from)).value(j).toLocalFile();
            DiskReading::run<std::optional<int>>(
                self, disks ? disks->laneOf(root) : DiskReading::laneOf(root),
                [names, queued, folders, j, from]() -> std::optional<int> {
                    int k = from;
                    // The queue is tested first, which spares a disk access for a name already
                    // promised to a waiting offload.
                    while (k < tries
                           && (queued->at(k) || QFileInfo::exists(folders(names->at(k)).value(j).toLocalFile())))
                        ++k;
                    return k;
                },
                [answered, j](std::optional<int> k) { answered(j, k); }, self->m_diskWaitMs,
                []() -> std::optional<int> { return std::nullopt; });
        }
    };
    search->round(0);
}

void StationModel::proposeRoll()
{
    if (!m_armed)
        return;
    // A new round makes the answer of an earlier search worthless, such as the one for the camera
    // chosen before. setRoll() raises the same counter, so a typed roll is not overwritten by a
    // search that ends later.
    const quint64 round = ++m_rollRound;
    const QUuid id = m_armed->id;
    m_armed->rollPending = true;
    m_armed->roll.clear();
    // Read on the disks like the checks that follow it.
    m_armed->checking = true;
    const QPointer<StationModel> self(this);
    nextFreeRoll(m_armed->camera, m_armed->source.name, [self, round, id](const QString &roll) {
        // Only the latest search for the card still armed, unless a roll was typed meanwhile.
        if (!self || self->m_rollRound != round || !self->m_armed || self->m_armed->id != id
            || !self->m_armed->rollPending)
            return;
        self->m_armed->roll = roll;
        self->m_armed->rollPending = false;
        Q_EMIT self->armedChanged();
        // The checks were put off while the roll was missing; they can run now that the name of
        // the target folder is known.
        self->check();
    });
}

void StationModel::check()
{
    if (!m_armed)
        return;
    // Raised before the early return below, so checks still under way for the former roll are
    // dropped even while a new one is being looked for.
    const quint64 round = ++m_checkRound;
    const QUuid id = m_armed->id;
    // Said with the checks that come back: the card shown does not change
    // until then.
    m_armed->checking = true;
    // Checked once its roll is found.
    if (m_armed->rollPending)
        return;
    const QPointer<StationModel> self(this);
    // No production given: the one-off settings apply when there are some.
    const std::optional<CardOffload> up = takenUp();
    m_offload->preflight(m_armed->source.url, m_armed->source.name, m_armed->source.usedBytes, m_armed->camera,
                         m_armed->roll, std::nullopt, up ? std::optional<QUuid>(up->id) : std::nullopt, this,
                         [self, round, id](const QList<PreflightItem> &checks, const Preflight::Earlier &earlier) {
                             // Only the latest checks of the card still armed count.
                             if (self && self->m_checkRound == round && self->m_armed && self->m_armed->id == id)
                                 self->checked(checks, earlier);
                         });
}

void StationModel::checked(const QList<PreflightItem> &checks, const Preflight::Earlier &earlier)
{
    // The order matters: unfinishedCard() goes by the name alone while firstChecks is set and by
    // the compared files afterwards. Both the earlier card and the cleared flag must be in place
    // before it is called below.
    m_armed->checks = checks;
    m_armed->earlier = earlier;
    m_armed->checking = false;
    if (m_armed->firstChecks) {
        // The card counts down if it was armed to (or resumed meanwhile) and
        // no check asks for attention.
        m_armed->firstChecks = false;
        // A card the library holds unfinished is held at once, and asked
        // about before anything counts down.
        const std::optional<CardOffload> unfinished = unfinishedCard();
        const bool attention = unfinished
                               || hasLevel(checks, {PreflightItem::Level::warning, PreflightItem::Level::error});
        m_armed->held = !m_armed->countdownWanted || attention;
        // The deadline set by arm() is renewed, so time spent on slow disks is not taken from the
        // countdown the user sees.
        m_armed->deadline = deadlineFromNow();
        if (m_armed->countdownWanted && attention) {
            // The journal says which check holds the card, not only that one does.
            QStringList points;
            if (unfinished)
                points.append(QStringLiteral("la bibliothèque a sa copie inachevée (bobine ") + unfinished->roll
                              + QStringLiteral(")."));
            for (const PreflightItem &item : checks)
                if (item.level == PreflightItem::Level::warning || item.level == PreflightItem::Level::error)
                    points.append(item.text);
            m_log->add(LogEntry::Level::warn,
                       m_armed->source.name
                           + QStringLiteral(" : démarrage automatique suspendu, le contrôle signale un point à vérifier : ")
                           + points.join(QLatin1Char(' ')));
        }
        schedule();
        if (unfinished) {
            Q_EMIT armedChanged();
            // A start asked for during the first checks ends here: the question takes its place,
            // and its answer decides how the card goes on.
            m_startWanted.reset();
            askUnfinished(*unfinished);
            return;
        }
    }
    Q_EMIT armedChanged();
    // Three states: none when no start is awaited, false for a start whose questions are still to
    // be asked, true for one the user has confirmed. Exchanged before the call so that one request
    // starts one offload, and later checks, such as those of recheck(), start nothing by
    // themselves.
    if (const std::optional<bool> confirmed = std::exchange(m_startWanted, std::nullopt))
        startChecked(*confirmed);
}

QDateTime StationModel::deadlineFromNow() const
{
    // At least one second, whatever the production says: a delay of 0 or less becomes 1. With
    // m_secondMs at 1000, a delay of 10 puts the deadline 10,000 ms ahead.
    const int seconds = std::max(1, m_store->project().autoStartDelay);
    return clock().now().addMSecs(qint64(seconds) * m_secondMs);
}

// Replaces whatever is armed. The card begins held, and only the first checks may release it, so
// nothing counts down on a card that has not been checked. The automatic flag merely records the
// wish for a countdown until then.
void StationModel::arm(const SourceItem &source, bool automatic)
{
    const auto [camera, roll] = suggestion(source);

    Armed a;
    a.rollPending = roll.isEmpty();
    a.source = source;
    a.camera = camera;
    a.roll = roll;
    a.deadline = deadlineFromNow();
    a.held = true;
    a.checking = true;
    a.firstChecks = true;
    a.countdownWanted = automatic;
    m_armed = a;
    // A start awaited for the former card must not carry over to this one.
    m_startWanted.reset();
    cancelCountdown();
    Q_EMIT armedChanged();

    if (m_onArmed)
        m_onArmed();
    // Tested again because the callback above may have removed or replaced the card. proposeRoll()
    // calls check() itself once it has a roll, so just one of the two is started here.
    if (m_armed && m_armed->rollPending)
        proposeRoll();
    else
        check();
}

// ---------------------------------------------------------------------------
// Countdown

void StationModel::cancelCountdown()
{
    m_timer.stop();
    m_timerFor = QUuid();
}

void StationModel::schedule()
{
    cancelCountdown();
    if (!m_armed || m_armed->held)
        return;
    // A deadline already past gives 0 and fires at the next turn of the event loop. The upper
    // bound keeps the conversion to the timer's int from wrapping.
    const qint64 remaining = std::max<qint64>(0, clock().now().msecsTo(m_armed->deadline));
    m_timerFor = m_armed->id;
    m_timer.start(int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
}

void StationModel::fire(const QUuid &id)
{
    // The id guards against a timeout meant for a former card, and held against one that comes
    // after the user stopped the countdown. The start is an unconfirmed one, so the countdown
    // cannot skip a question.
    if (m_armed && m_armed->id == id && !m_armed->held)
        start();
}

void StationModel::hold()
{
    if (!m_armed)
        return;
    m_armed->held = true;
    // Without this, first checks still under way would release the card when they come back clear.
    m_armed->countdownWanted = false;
    Q_EMIT armedChanged();
    cancelCountdown();
}

void StationModel::resume()
{
    // A card with an error stays held; a mere warning can be overridden by the user here.
    if (!m_armed || hasLevel(m_armed->checks, {PreflightItem::Level::error}))
        return;
    if (m_armed->firstChecks) {
        // Counts down once the checks have come, unless they ask for attention.
        m_armed->countdownWanted = true;
        return;
    }
    m_armed->held = false;
    // The full delay runs again; what was left when the card was held is not kept.
    m_armed->deadline = deadlineFromNow();
    Q_EMIT armedChanged();
    schedule();
}

void StationModel::recheck()
{
    check();
}

void StationModel::start()
{
    startArmed(false);
}

Confirmation::Question StationModel::againQuestion(const QString &sourceName, const CardOffload &earlier)
{
    // The end of the offload is preferred and its beginning is the fallback; with neither, the
    // text says only that it happened before.
    const std::optional<QDateTime> when = earlier.finished ? earlier.finished : earlier.started;
    Confirmation::Question q;
    q.title = QStringLiteral("« ") + sourceName + QStringLiteral(" » a déjà été déchargée");
    q.text = QStringLiteral("Elle a été déchargée ")
             + (when ? QStringLiteral("le ") + Fmt::longDate(*when) + QStringLiteral(" à ") + Fmt::time(when)
                     : QStringLiteral("auparavant"))
             + QStringLiteral(", bobine ") + earlier.roll
             + QStringLiteral(". La décharger encore crée une seconde carte avec les mêmes clips, sans les notes, "
                              "notations et étalonnages de la première.");
    q.acceptLabel = QStringLiteral("Décharger encore");
    q.cancelLabel = QStringLiteral("Annuler");
    return q;
}

// Words the question for a card that shares a name with one in the library. Files that could not
// be read are told apart from files that differ, because in the first case it may still be the
// same card. The roll passed in is the one the card will get if the user accepts, so the caller
// must have settled it first.
Confirmation::Question StationModel::namesakeQuestion(const QString &sourceName, const CardOffload &earlier,
                                                     Preflight::Earlier::Files files, const QString &roll)
{
    const std::optional<QDateTime> when = earlier.finished ? earlier.finished : earlier.started;
    const QString at = when ? QStringLiteral("le ") + Fmt::longDate(*when) + QStringLiteral(" à ") + Fmt::time(when)
                            : QStringLiteral("auparavant");
    QString offloaded = QStringLiteral(" » a été déchargée ");
    // An unverified earlier card did not finish its copy: an end date then says when it stopped,
    // and without one the date is that of its beginning.
    if (earlier.status != CardStatus::verified)
        offloaded = earlier.finished ? QStringLiteral(" » a une copie inachevée, arrêtée ")
                                     : QStringLiteral(" » a une copie inachevée, commencée ");
    Confirmation::Question q;
    q.title = QStringLiteral("« ") + sourceName + QStringLiteral(" » : une autre carte du même nom");
    q.text = QStringLiteral("Une carte « ") + sourceName + offloaded + at
             + QStringLiteral(" (bobine ") + earlier.roll + QStringLiteral("), ")
             + (files == Preflight::Earlier::Files::unread
                    ? QStringLiteral("mais les fichiers de celle-ci n'ont pas pu être lus pour les comparer : rien ne "
                                     "dit qu'ils soient sur les disques.")
                    : QStringLiteral("mais celle-ci ne porte pas les mêmes fichiers (noms, tailles ou dates) : c'est "
                                     "une autre carte, ou la même changée depuis, et ses clips ne sont pas tous "
                                     "copiés."))
             + QStringLiteral(" Elle sera déchargée comme une nouvelle bobine, ") + roll + QLatin1Char('.');
    q.acceptLabel = QStringLiteral("Décharger en ") + roll;
    q.cancelLabel = QStringLiteral("Annuler");
    return q;
}

// The meaning of the accept button depends on canTakeUp. With it there are three answers: accept
// takes the copy up, other makes a second card, cancel does nothing. Without it there is no other
// button and accept itself means a second card, so askUnfinished() has to read the answer with the
// same canTakeUp value.
Confirmation::Question StationModel::unfinishedQuestion(const QString &sourceName, const CardOffload &earlier,
                                                       Unfinished what, bool canTakeUp)
{
    const std::optional<QDateTime> when = earlier.finished ? earlier.finished : earlier.started;
    const QString offload = (when ? QStringLiteral("Son déchargement du ") + Fmt::longDate(*when) + QStringLiteral(" à ")
                                        + Fmt::time(when)
                                  : QStringLiteral("Son déchargement"))
                            + QStringLiteral(" (bobine ") + earlier.roll + u')';
    const QString second = QStringLiteral("La décharger encore crée une seconde carte ; une fois celle-ci prête à "
                                          "formater, la première lui laisse sa place (clic droit sur sa bobine "
                                          "› Remplacer par …).");
    Confirmation::Question q;
    q.title = QStringLiteral("« ") + sourceName + QStringLiteral(" » a une copie incomplète");
    q.cancelLabel = QStringLiteral("Annuler");
    q.acceptLabel = QStringLiteral("Décharger encore");
    if (canTakeUp) {
        // The same card of the library, into the same folders: what it
        // secured stays, what is missing is copied and sealed.
        const QString takeUp = QStringLiteral("Reprendre poursuit cette copie sur la même carte de la bibliothèque et "
                                              "dans les mêmes dossiers, après le dernier fichier sécurisé ; Décharger "
                                              "encore crée une seconde carte.");
        q.acceptLabel = QStringLiteral("Reprendre");
        q.otherLabel = QStringLiteral("Décharger encore");
        switch (what) {
        case Unfinished::relaunch:
            q.text = offload + QStringLiteral(" s'est arrêté avant la fin. ") + takeUp;
            break;
        case Unfinished::ended:
            q.title = QStringLiteral("« ") + sourceName + QStringLiteral(" » est à revoir");
            q.text = offload + QStringLiteral(" a pris fin sans que la carte soit prête à formater ; la vue Tâches dit "
                                              "pourquoi. Reprendre relit ses copies, copie ce qui leur manque et scelle "
                                              "ce qui ne l'est pas, sur la même carte de la bibliothèque ; Décharger "
                                              "encore crée une seconde carte.");
            break;
        case Unfinished::restarted:
            q.text = offload + QStringLiteral(" n'a pas rendu la carte prête à formater, et Ravesk a été redémarré "
                                              "depuis. ")
                     + takeUp;
            break;
        }
        return q;
    }
    switch (what) {
    case Unfinished::relaunch:
    case Unfinished::restarted:
        q.text = offload + QStringLiteral(" s'est arrêté avant la fin et ne peut pas être repris : la bibliothèque ne "
                                          "dit pas où ses copies ont été faites. ")
                 + second;
        break;
    case Unfinished::ended:
        q.title = QStringLiteral("« ") + sourceName + QStringLiteral(" » est à revoir");
        q.text = offload + QStringLiteral(" a pris fin sans que la carte soit prête à formater ; la vue Tâches dit "
                                          "pourquoi. ")
                 + second;
        break;
    }
    return q;
}

// Tried from the most precise case to the least: a run that failed or was cancelled, then another
// unarchived run with a backup job for that card, and last no such run at all, which is taken as
// the application having been restarted since.
StationModel::Unfinished StationModel::howToFinish(const CardOffload &card) const
{
    if (relaunchable(card))
        return Unfinished::relaunch;
    for (const WorkflowRun *run : m_offload->runs())
        if (run->cardID == card.id && !run->archived && run->backup())
            return Unfinished::ended;
    return Unfinished::restarted;
}

WorkflowRun *StationModel::relaunchable(const CardOffload &card) const
{
    for (WorkflowRun *run : m_offload->runs()) {
        // An active run is passed over even if its backup has failed, since its other jobs may
        // still be working. The pointer returned belongs to the workflow centre.
        if (run->cardID != card.id || run->archived || run->isActive() || !run->backup())
            continue;
        const JobState state = run->backup()->state();
        if (state == JobState::failed || state == JobState::cancelled)
            return run;
    }
    return nullptr;
}

// Needs an armed card. It is held before the question is put, so with no one to ask, or with a
// question already open, it simply stays held and the new question is dropped.
void StationModel::holdAndAsk(const Confirmation::Question &question, std::function<void()> accepted)
{
    if (!m_armed->held) {
        m_armed->held = true;
        Q_EMIT armedChanged();
    }
    if (!m_confirmation || m_asking)
        return;
    m_asking = true;
    const QUuid id = m_armed->id;
    QPointer<StationModel> self(this);
    m_confirmation->ask(question, [self, id, accepted = std::move(accepted)](bool yes) {
        if (!self)
            return;
        self->m_asking = false;
        // The user may answer after the card was pulled out or replaced; the acceptance then
        // applies to nothing.
        if (yes && self->m_armed && self->m_armed->id == id)
            accepted();
    });
}

std::optional<CardOffload> StationModel::unfinishedCard() const
{
    if (!m_armed)
        return std::nullopt;
    // Until the checks have compared the card's files, the newest of its name.
    if (m_armed->firstChecks)
        return m_store->unfinishedOffload(m_armed->source.name);
    // Another card of that name, by its files: nothing of it to take up.
    const Preflight::Earlier &earlier = m_armed->earlier;
    // Only files known to differ rule the unfinished card out. When they could not be read, it is
    // still returned, and the user is asked.
    if (earlier.unfinishedFiles == Preflight::Earlier::Files::other)
        return std::nullopt;
    return earlier.unfinished;
}

std::optional<CardOffload> StationModel::takenUp() const
{
    if (!m_armed || m_armed->secondCard)
        return std::nullopt;
    // Being unfinished is not enough: the workflow centre must also be able to go on with the
    // copy.
    std::optional<CardOffload> card = unfinishedCard();
    if (!card || !m_offload->canTakeUp(card->id))
        return std::nullopt;
    return card;
}

void StationModel::askUnfinished(const CardOffload &card)
{
    const QUuid cardID = card.id;
    const bool canTakeUp = m_offload->canTakeUp(cardID);
    const Confirmation::Question question =
        unfinishedQuestion(m_armed->source.name, card, howToFinish(card), canTakeUp);
    if (!m_armed->held) {
        m_armed->held = true;
        Q_EMIT armedChanged();
    }
    // The question can come up while the timer runs; stopping it keeps the card from starting
    // while the user is still deciding.
    cancelCountdown();
    if (!m_confirmation || m_asking)
        return;
    m_asking = true;
    const QUuid id = m_armed->id;
    QPointer<StationModel> self(this);
    m_confirmation->choose(question, [self, id, cardID, canTakeUp](Confirmation::Answer answer) {
        if (!self)
            return;
        self->m_asking = false;
        if (!self->m_armed || self->m_armed->id != id || answer == Confirmation::Answer::cancel)
            return;
        // Without a copy to take up, the one way on is a second card.
        if (answer == Confirmation::Answer::other || !canTakeUp) {
            // Set before the start: takenUp() then finds nothing, so the new checks treat the card
            // as a fresh offload. Being confirmed, that start does not ask this question again.
            self->m_armed->secondCard = true;
            Q_EMIT self->armedChanged();
            self->startArmed(true);
            return;
        }
        // The sheet's check says "Bloqué": the copy goes on once it passes
        // (a destination unticked, a disk put back), as a start would.
        const QList<PreflightItem> &checks = self->m_armed->checks;
        // These are the checks as they stand when the answer comes, which may be newer than those
        // the question was raised on. The card stays armed and held, so the user can clear the
        // error and start again.
        if (hasLevel(checks, {PreflightItem::Level::error})) {
            QStringList why;
            for (const PreflightItem &item : checks)
                if (item.level == PreflightItem::Level::error)
                    why.append(item.text);
            self->m_armed->held = true;
            Q_EMIT self->armedChanged();
            self->m_log->add(LogEntry::Level::warn,
                             self->m_armed->source.name + QStringLiteral(" : reprise bloquée par le contrôle : ")
                                 + why.join(QLatin1Char(' ')),
                             QStringLiteral("Reprise bloquée"));
            return;
        }
        // Into the destinations ticked in the sheet: those unticked there
        // are left out as those switched off in the production.
        QList<QUuid> without;
        for (const DestinationConfig &d : self->m_offload->settings().destinations)
            if (!d.enabled)
                without.append(d.id);
        const SourceItem source = self->m_armed->source;
        // The card leaves the armed place only if the take-up was accepted; otherwise it stays
        // there, held, and can be tried again.
        if (self->m_offload->takeUp(cardID, source, without))
            self->removeArmed();
    });
}

void StationModel::startArmed(bool confirmed)
{
    if (!m_armed)
        return;
    cancelCountdown();
    // Only notes the wish; checked() acts on it when the fresh checks arrive. The decision thus
    // rests on the disks as they are now, not as they were when the card was armed.
    m_startWanted = confirmed;
    check();
}

void StationModel::startChecked(bool confirmed)
{
    // Tested before the questions and whatever confirmed says: the user's agreement settles what
    // to do with a known card, but does not override an error.
    if (hasLevel(m_armed->checks, {PreflightItem::Level::error})) {
        m_armed->held = true;
        Q_EMIT armedChanged();
        cancelCountdown();
        return;
    }
    cancelCountdown();
    // A card the library holds already, whatever became of it, goes again
    // only when the user says so; the countdown never decides it.
    if (!confirmed) {
        if (const std::optional<CardOffload> unfinished = unfinishedCard()) {
            askUnfinished(*unfinished);
            return;
        }
    }
    // A card of a name offloaded before: the same card only when it holds
    // the same files; otherwise another card, offloaded as a roll of its own.
    // So is a card that is not the one whose copy the library holds
    // unfinished under its name.
    Preflight::Earlier earlier = m_armed->earlier;
    // Same name and same files mean the same card. Accepting comes back through startArmed(true),
    // so the checks run once more and the questions are then skipped.
    if (!confirmed && earlier.card && earlier.files == Preflight::Earlier::Files::same) {
        holdAndAsk(againQuestion(m_armed->source.name, *earlier.card), [this] { startArmed(true); });
        return;
    }
    // Done on the local copy, so the armed card keeps what the checks found. It makes an
    // unfinished namesake with other files go through the same question as a finished one.
    if (!earlier.card && earlier.unfinishedFiles == Preflight::Earlier::Files::other) {
        earlier.card = earlier.unfinished;
        earlier.files = Preflight::Earlier::Files::other;
    }
    if (!confirmed && earlier.card) {
        const QList<CardOffload> cards = m_store->allCards();
        const QString armedRoll = m_armed->roll;
        // The armed roll is kept if no card of the library has it. Otherwise a free one is
        // searched first, so that the question can name it: armed as A003 with A003 already in the
        // library, the card may be offered number 12 if 11 is the camera's highest and 12 is free.
        const bool taken = std::any_of(cards.cbegin(), cards.cend(), [&](const CardOffload &c) { return c.roll == armedRoll; });
        const QUuid id = m_armed->id;
        const QPointer<StationModel> self(this);
        auto ask = [self, id, earlier](const QString &roll) {
            // Only for the card still armed: the roll was looked for on the disks.
            if (!self || !self->m_armed || self->m_armed->id != id)
                return;
            self->holdAndAsk(self->namesakeQuestion(self->m_armed->source.name, *earlier.card, earlier.files, roll),
                             [self, roll] {
                if (!self || !self->m_armed)
                    return;
                // Set only on acceptance; a refusal leaves the armed card with the roll it had.
                self->m_armed->roll = roll;
                self->startArmed(true);
            });
        };
        if (taken)
            nextFreeRoll(m_armed->camera, m_armed->source.name, ask);
        else
            ask(armedRoll);
        return;
    }
    // Copied because m_armed is emptied before the signals go out, while offloadStarted still
    // needs its id. armNext() comes last, so listeners hear of this start before another card
    // takes the place.
    const Armed a = *m_armed;
    m_offload->start(a.source.url, a.source.name, a.camera, a.roll.trimmed(), a.source.isVolumeRoot, a.source.kind);
    m_armed.reset();
    Q_EMIT armedChanged();
    Q_EMIT offloadStarted(a.id);
    armNext();
}

// ---------------------------------------------------------------------------
// The user's edits

void StationModel::setCamera(const QString &value)
{
    if (!m_armed)
        return;
    m_armed->camera = value;
    // An edit stops the countdown, and the card waits for the user to start or resume it.
    m_armed->held = true;
    // A roll read from the card's own name belongs to the card, whatever the camera.
    if (!rollInName().match(m_armed->source.name).hasMatch())
        proposeRoll();
    Q_EMIT armedChanged();
    cancelCountdown();
}

void StationModel::setRoll(const QString &value)
{
    if (!m_armed)
        return;
    m_armed->roll = value;
    // Together with the raised round, this makes a search under way drop its answer. No check runs
    // here; a start runs them again before the copy, on the roll as typed.
    m_armed->rollPending = false;
    ++m_rollRound;
    m_armed->held = true;
    Q_EMIT armedChanged();
    cancelCountdown();
}

void StationModel::addFolder()
{
    const std::optional<QString> picked = Pick::folder(QStringLiteral("Dossier à décharger"));
    if (!picked)
        return;
    // Cleaning removes a trailing slash, so the same folder picked twice is listed once, and its
    // last component can serve as its name.
    const QUrl folder = QUrl::fromLocalFile(QDir::cleanPath(*picked));
    if (!m_folders.contains(folder)) {
        m_folders.append(folder);
        Q_EMIT foldersChanged();
    }
    // A folder does not count down by itself: the user starts it. It takes the place of an armed
    // card, which is not put back among the waiting ones but can be chosen again from
    // availableSources().
    arm(folderItem(folder), false);
}

void StationModel::removeArmed()
{
    cancelCountdown();
    m_startWanted.reset();
    m_armed.reset();
    Q_EMIT armedChanged();
    armNext();
}

void StationModel::armNext()
{
    // Volumes unmounted while they waited are dropped on the way: with two waiting and the first
    // gone, the second is armed. Each one taken off the list is announced, armed or not.
    while (!m_waiting.isEmpty()) {
        const SourceItem item = m_waiting.takeFirst();
        Q_EMIT waitingChanged();
        const QList<VolumeInfo> &mounted = m_volumes->volumes();
        const bool stillThere = std::any_of(mounted.cbegin(), mounted.cend(),
                                            [&](const VolumeInfo &v) { return v.url == item.url; });
        if (stillThere) {
            arm(item, m_store->project().autoStart);
            return;
        }
    }
}

QList<SourceItem> StationModel::availableSources() const
{
    QList<SourceItem> all;
    for (const VolumeInfo &v : m_volumes->sources()) {
        SourceItem item = sourceItem(v);
        // A disk that holds a destination is marked rather than left out, so the user can still
        // choose it by hand, though mounted() never arms it.
        item.isDestination = holdsDestination(item.url);
        all.append(item);
    }
    for (const QUrl &f : m_folders)
        all.append(folderItem(f));

    QList<SourceItem> out;
    for (const SourceItem &item : std::as_const(all)) {
        // Busy sources are left out so that a card being copied cannot be chosen a second time;
        // the armed one is left out because it is already shown in its own place.
        if (m_offload->isBusy(item.url))
            continue;
        if (m_armed && item.url.path() == m_armed->source.url.path())
            continue;
        out.append(item);
    }
    return out;
}

} // namespace ravesk
