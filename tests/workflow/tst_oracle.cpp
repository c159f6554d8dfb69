#include "ShootDayOracle.h"

#include "AscMhlTool.h"
#include "OwnMounts.h"
#include "TestEnvironment.h"
#include "Tools.h"
#include "WorkflowFixture.h"

#include "model/AppPaths.h"
#include "model/LibraryStoreFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

using namespace ravesk;
using namespace ravesk::test;

// Shoot days generated from a seed, driven through the application's own
// workflow, and after each step an oracle that trusts none of it (see
// ShootDayOracle.h) reads every byte of every card and copy and checks the
// one promise: a card the library calls ready, and a clip that counts N
// copies, has each of its files' bytes at the card's own path on that many
// distinct stores; no history on a copy vouches for other bytes than the
// card's; nothing the library or a good copy held is lost.
//
// "The card's bytes" are, for each record of the card, what the card held
// when that record's jobs last read it (an offload or a relaunch starting;
// either state of a file changed before an attempt the card was pulled out
// of): a card changed afterwards is the next attempt's to notice, on its own
// record. A history may vouch for any bytes the card held when a job read
// it; the reference tool's findings that the card's own story explains are
// no fault while the card is not ready (see toolFindingsLeft); a ready card's
// copies verify clean, whatever the tool's wording. A copy the test damaged
// counts as still good until a job that reads that destination again has run
// (a re-verification; a relaunch or a take-up that started its engine,
// whatever its end; an extra copy that took that copy for its source): the
// library cannot know what nobody read. A day that cannot be built is a
// fault of its own, never a skip.
//
// "At the card's own path", save for one placement: a card sealed at its
// root (by the reference tool or the oracle's own writer, once or twice)
// holds the history each copy's own goes on from. Its generations lie on
// the copy at their own path with the card's bytes, and the copy's chain
// there records every generation the card's chain does (same number, name
// and identifier); where the copy's history is another, each of the card's
// history files lies beside it as "<name>.carte", byte for byte.
//
// As root, each day's disks are memory file systems of their own, ext4
// images on them, two slices of one image, two images in one store, two
// folders of one store, bind mounts and FUSE views (bindfs) of a store: each
// counts as the one store it lies on. Without root, plain folders, each
// declared a disk of its own; the output says so.
//
// CI runs a fixed seed for 12 days (cut short after 170 s). A longer run
// with a random seed:
//   scripts/oracle [seconds]
// or by hand: RAVESK_ORACLE_SEED=<n> RAVESK_ORACLE_SECONDS=<s> tst_workflow_oracle
// RAVESK_ORACLE_DAY=<d> replays one day of a seed; RAVESK_ORACLE_ALL=1 also
// draws the steps that still fail (listed at start), RAVESK_ORACLE_ALSO=<name>,...
// those named.
// RAVESK_ORACLE_KEEP=<folder> keeps there the library file of a day at its first fault;
// RAVESK_ORACLE_LOG=1 prints every day's steps.

namespace {

// ---- what may be drawn ------------------------------------------------------

// A kind of layout, card or step, and whether CI draws it: those off still
// find a fault being fixed, named here.
struct Feature
{
    const char *name;
    const char *stillFails; // null when it holds
};

const Feature features[] = {
    {"memory stores", nullptr},
    {"ext4 images", nullptr},
    {"two folders of one store", nullptr},
    {"bind mounts", nullptr},
    {"an image beside its own store", nullptr},
    {"FUSE views", nullptr},
    {"two images in one store", nullptr},
    {"slices of one image", nullptr},
    {"folders named ascmhl", nullptr},
    {"nested histories", nullptr},
    {"root histories", nullptr},
    {"read-only cards", nullptr},
    {"odd names", nullptr},
    {"offload", nullptr},
    {"failed file", nullptr},
    {"destination full", nullptr},
    {"card pulled", nullptr},
    {"relaunch", nullptr},
    {"room made, then relaunch", nullptr},
    {"a copy of a failed card damaged, then relaunch", nullptr},
    {"card changed", nullptr},
    {"card sealed again", nullptr},
    {"extra copy", nullptr},
    {"an extra copy reads a damaged copy", nullptr},
    {"re-verification", nullptr},
    {"damage: flip", nullptr},
    {"damage: truncate", nullptr},
    {"damage: delete", nullptr},
    {"damage: link", nullptr},
    {"destination unmounted", nullptr},
    {"destination unmounted mid-copy", nullptr},
    {"application restarted", nullptr},
    {"killed", nullptr},
    {"offload again", nullptr},
    {"card read errors", nullptr},
    {"write lands wrong", nullptr},
    {"take-up", nullptr},
    {"killed during a follow-up", nullptr},
    {"another card", "another card of the record's names, sizes and modification seconds (other bytes) "
                     "is not refused by a relaunch or a take-up of a record that holds files, where every file of "
                     "the day shares one second: seed 884758151 with RAVESK_ORACLE_ALSO=\"another card\", in the "
                     "whole run only, once in each of two runs (the day's replay gives the files another second "
                     "and the other card is refused): day 17 step 3, A004 (the one folder CARTES, its two copies "
                     "on one store) relaunched: that card copied, its clips' copies not vouched for by the CARTES "
                     "histories (they count nothing), but its DOCS/ascmhl/plan.bin (a plain folder named ascmhl) "
                     "proven and sealed as \"original\" in generation 0002 of both copies; day 58 step 3, A003 "
                     "(D2 a FUSE view, C0001 rewritten on the card after its copy) taken up: that card's "
                     "ÇÀ/très/profond/ç.mov proven and sealed, the first card's good copies no longer at their "
                     "paths. Not yet told whose fault: the engine alone refuses another card of the same names, "
                     "sizes and times (its table's rows; tried too with a card holding its own history and a "
                     "folder named ascmhl)"},
    {"card changed after success", nullptr},
    {"a secured file changed, then taken up", nullptr},
    {"card grown, then an extra copy", nullptr},
    {"an extra copy written wrong", nullptr},
    // Drawn only inside the step above.
    {"card files renamed or deleted", "not yet told whose fault: a clip whose file was copied (proven on D1 to D3), "
                                      "then rewritten on the card during an extra copy (its proofs withdrawn), then "
                                      "deleted from the card, is dropped from the library by the next take-up as "
                                      "copied nowhere, while the test holds that a clip once copied stays (seed "
                                      "2278940047 day 23 step 8, replay reproduces); the product's, not of this "
                                      "draw's steps, there before the sealing listed clips gone from the card: a card "
                                      "sealed at its root whose chain on D1 the test replaced by a link, changed and "
                                      "taken up, keeps ascmhl/ascmhl_chain.xml proven on D1 (seed 3212908311 day 12 "
                                      "step 4, replay reproduces). A take-up after a destination's history was "
                                      "removed and a clip renamed or deleted on the card holds (seed 526676210 day 2 "
                                      "step 15), as do CI's seed within its budget and random runs of 300 s (seeds "
                                      "259482526, 1819901227, 2750982736 and earlier 2462239554, 3990311886, "
                                      "1128492764, 3440806368)"},
    {"rewritten while read", nullptr},
    {"two cards at once", nullptr},
    {"one folder for every card", nullptr},
    {"destination full mid-copy", nullptr},
    {"md5", nullptr},
    {"sha1", nullptr},
    {"three copies", nullptr},
    {"every card can be finished", "the product's, not mended: a clip changed on the card a second time after "
                                   "a relaunch sealed its first change (its earlier copy set aside as .ancienne, "
                                   "the card's bytes renamed into the name) is set aside again as .ancienne-2, "
                                   "and the card's new bytes at the name are sealed as \"failed\": readers follow "
                                   "a name through one rename only, our verifier refuses the history (\"Empreinte "
                                   "changée d'une génération à l'autre\" on C0001.MP4) and the card never ends "
                                   "ready (seed 3837565292 day 25 step 20, with RAVESK_ORACLE_ALSO=\"every card can "
                                   "be finished\"; the engine's peer row "
                                   "\"one file rewritten\" holds the second change as refused by both readers); "
                                   "the same card also holds DOCS/ascmhl, a folder of that name without a chain, "
                                   "which our verifier refuses on every copy (\"Historique sans génération ni "
                                   "chaîne\", not yet told whose fault)"},
};

bool allFeatures()
{
    return qEnvironmentVariableIntValue("RAVESK_ORACLE_ALL") != 0;
}

// RAVESK_ORACLE_ONLY=<name>,<name>... draws only those (and plain offloads
// to memory stores), to tell which kind a fault comes with;
// RAVESK_ORACLE_ALSO=<name>,<name>... draws those beside what CI draws, to
// try one step still left out.
bool drawn(const char *name)
{
    static const QStringList only = qEnvironmentVariable("RAVESK_ORACLE_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    static const QStringList also = qEnvironmentVariable("RAVESK_ORACLE_ALSO").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const Feature &f : features)
        if (qstrcmp(f.name, name) == 0) {
            if (!only.isEmpty())
                return only.contains(QString::fromLatin1(name)) || qstrcmp(name, "memory stores") == 0
                       || qstrcmp(name, "offload") == 0;
            return !f.stillFails || allFeatures() || also.contains(QString::fromLatin1(name));
        }
    qFatal("unknown oracle feature %s", name);
}

// The chain of a history at the card's root, as a path of the card.
const QLatin1String rootChain("ascmhl/ascmhl_chain.xml");

// ---- the seeded choices ---------------------------------------------------

class Dice
{
public:
    explicit Dice(quint64 seed) : m_gen(quint32(seed ^ (seed >> 32))) {}
    int below(int n) { return n <= 1 ? 0 : int(m_gen.bounded(quint32(n))); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(double p) { return m_gen.generateDouble() < p; }
    template <typename T> const T &pick(const QList<T> &list) { return list.at(below(int(list.size()))); }
    QByteArray bytes(qint64 n)
    {
        QByteArray b(n, Qt::Uninitialized);
        for (qint64 i = 0; i < n; i += 4) {
            const quint32 v = m_gen.generate();
            std::memcpy(b.data() + i, &v, size_t(std::min<qint64>(4, n - i)));
        }
        return b;
    }

private:
    QRandomGenerator m_gen;
};

// ---- the disks the test builds ----------------------------------------------

// ": <what errno says> (errno <n>)", read at once after the call that failed.
QString errnoText()
{
    const int e = errno;
    return QStringLiteral(": %1 (errno %2)").arg(QString::fromLocal8Bit(strerror(e))).arg(e);
}

// One destination folder and where it lies.
struct Dest
{
    QString label;
    QString path;      // the folder the production names
    QString store;     // the oracle's name of the store holding its bytes
    QString kind;
    QString mountPoint; // a file system of its own that the test can unmount, or empty
    QString device;
    bool mounted = true;
};

class Layout
{
public:
    explicit Layout(bool asRoot) : m_root(asRoot) {}
    ~Layout() { tearDown(); }

    bool asRoot() const { return m_root; }
    bool open()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no scratch folder under /var/tmp: ") + m_dir.errorString());
        return true;
    }
    QString base() const { return m_dir.path(); }
    QString why() const { return m_why; }
    // Records why a part of the day could not be made; false.
    bool failWith(const QString &why) { return fail(why); }
    QString fresh(const QString &stem) { return base() + QStringLiteral("/m/") + stem + QString::number(++m_counter); }

    // A store of its own: a memory file system as root, a folder declared a
    // disk otherwise.
    QString store(const QString &name, int mib)
    {
        const QString where = fresh(QStringLiteral("store-"));
        QDir().mkpath(where);
        if (m_root) {
            const QByteArray options = "size=" + QByteArray::number(mib) + "m";
            if (::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options.constData()) != 0) {
                fail(QStringLiteral("tmpfs at ") + where + errnoText());
                return {};
            }
            m_mounts.append(where);
        }
        m_stores.append({where, name});
        m_storeRoots.insert(name, where);
        m_storeSizes.insert(name, mib);
        return where;
    }
    QString storeRoot(const QString &name) const { return m_storeRoots.value(name); }
    QStringList storeNames() const { return m_storeRoots.keys(); }

    // The file of an image of `mib` MiB in store `store`, every block of it
    // taken: a disk's blocks are there whatever fills the store beside it.
    // A sparse image would turn a store filled by a folder beside it into a
    // device that loses the image's writes (the kernel then drops written
    // blocks with only a line in its log), which no full disk does. The
    // store grows by as much, so that the folders beside keep their room.
    bool imageFile(const QString &img, const QString &store, int mib)
    {
        const QString root = storeRoot(store);
        if (m_root) {
            const int size = m_storeSizes.value(store) + mib;
            const QByteArray options = "size=" + QByteArray::number(size) + "m";
            if (::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", MS_REMOUNT, options.constData()) != 0)
                return fail(QStringLiteral("growing the store ") + root + errnoText());
            m_storeSizes.insert(store, size);
        }
        const int fd = ::open(QFile::encodeName(img).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QStringLiteral("image ") + img + errnoText());
        const int err = ::posix_fallocate(fd, 0, qint64(mib) << 20);
        ::close(fd);
        if (err != 0) {
            errno = err;
            return fail(QStringLiteral("image ") + img + errnoText());
        }
        return true;
    }

    // An ext4 image of `mib` MiB in store `store`, mounted; its mount point.
    QString image(const QString &store, int mib, QString *device)
    {
        const QString img = storeRoot(store) + QStringLiteral("/disk") + QString::number(++m_counter) + QStringLiteral(".img");
        if (!imageFile(img, store, mib))
            return {};
        const QString dev = attach({img});
        if (dev.isEmpty() || !mkfs(dev))
            return {};
        const QString where = fresh(QStringLiteral("image-"));
        if (!mountDevice(dev, where))
            return {};
        m_stores.append({where, store});
        *device = dev;
        return where;
    }

    // Two slices of one image in `store`, each a file system of its own.
    QStringList slices(const QString &store)
    {
        const QString img = storeRoot(store) + QStringLiteral("/drive") + QString::number(++m_counter) + QStringLiteral(".img");
        if (!imageFile(img, store, 48))
            return {};
        const QString whole = attach({img});
        if (whole.isEmpty())
            return {};
        QStringList out;
        for (qint64 offset : {qint64(0), qint64(24) << 20}) {
            const QString slice = attach({QStringLiteral("-o"), QString::number(offset), QStringLiteral("--sizelimit"),
                                          QString::number(qint64(22) << 20), whole});
            const QString where = fresh(QStringLiteral("slice-"));
            if (slice.isEmpty() || !mkfs(slice) || !mountDevice(slice, where))
                return {};
            m_stores.append({where, store});
            out.append(where);
        }
        return out;
    }

    // A bind mount of `folder` (in store `store`) elsewhere.
    QString bind(const QString &folder, const QString &store)
    {
        const QString where = fresh(QStringLiteral("bind-"));
        QDir().mkpath(where);
        QDir().mkpath(folder);
        if (::mount(QFile::encodeName(folder).constData(), QFile::encodeName(where).constData(), nullptr, MS_BIND, nullptr) != 0)
            return failed(QStringLiteral("bind mount of ") + folder + errnoText());
        m_mounts.append(where);
        m_stores.append({where, store});
        return where;
    }

    // A FUSE view (bindfs) of `folder` (in store `store`).
    QString fuse(const QString &folder, const QString &store)
    {
        const QString where = fresh(QStringLiteral("fuse-"));
        QDir().mkpath(where);
        QDir().mkpath(folder);
        const ToolResult r = runTool(QStringLiteral("bindfs"), {folder, where});
        if (r.exitCode != 0)
            return failed(QStringLiteral("bindfs: ") + QString::fromLocal8Bit(r.err));
        m_mounts.append(where);
        m_stores.append({where, store});
        return where;
    }

    // A card: its folder seen at `where` (read-only when asked), as a
    // reader's mount shows it.
    bool insert(const QString &folder, const QString &where, bool readOnly)
    {
        QDir().mkpath(where);
        if (::mount(QFile::encodeName(folder).constData(), QFile::encodeName(where).constData(), nullptr, MS_BIND, nullptr) != 0)
            return fail(QStringLiteral("bind mount of a card ") + folder + QStringLiteral(" at ") + where + errnoText());
        m_mounts.append(where);
        if (readOnly
            && ::mount(nullptr, QFile::encodeName(where).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return fail(QStringLiteral("read-only card at ") + where + errnoText());
        return true;
    }

    // The store that holds `path`: the deepest place the test put a store,
    // an image, a slice or a view.
    QString storeOf(const QString &path) const
    {
        QString best, store;
        for (const auto &[where, name] : m_stores)
            if ((path == where || path.startsWith(where + QLatin1Char('/'))) && where.size() > best.size()) {
                best = where;
                store = name;
            }
        return store;
    }

    bool unmount(const QString &where)
    {
        return ::umount2(QFile::encodeName(where).constData(), MNT_DETACH) == 0;
    }
    bool remount(const QString &device, const QString &where)
    {
        return ::mount(QFile::encodeName(device).constData(), QFile::encodeName(where).constData(), "ext4", 0, nullptr) == 0;
    }

    void tearDown()
    {
        for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it)
            ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
        m_mounts.clear();
        for (auto it = m_loops.crbegin(); it != m_loops.crend(); ++it)
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), *it});
        m_loops.clear();
    }

private:
    bool fail(const QString &why)
    {
        m_why = why;
        return false;
    }
    QString failed(const QString &why)
    {
        m_why = why;
        return {};
    }
    QString attach(const QStringList &args)
    {
        const ToolResult r = runTool(QStringLiteral("losetup"), QStringList{QStringLiteral("-f"), QStringLiteral("--show")} + args);
        if (r.exitCode != 0)
            return failed(QStringLiteral("losetup: ") + QString::fromLocal8Bit(r.err));
        const QString dev = QString::fromLatin1(r.out.trimmed());
        m_loops.append(dev);
        return dev;
    }
    bool mkfs(const QString &device)
    {
        // No discard: it would punch the image's blocks out of its store.
        const ToolResult r = runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-E"),
                                                                   QStringLiteral("nodiscard"), device});
        return r.exitCode == 0 || fail(QStringLiteral("mkfs.ext4: ") + QString::fromLocal8Bit(r.err));
    }
    bool mountDevice(const QString &device, const QString &where)
    {
        QDir().mkpath(where);
        if (!remount(device, where))
            return fail(QStringLiteral("mount ") + device + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno)));
        m_mounts.append(where);
        return true;
    }

    bool m_root;
    QTemporaryDir m_dir{QStringLiteral("/var/tmp/ravesk-oracle-XXXXXX")};
    QString m_why;
    int m_counter = 0;
    QStringList m_mounts;
    QStringList m_loops;
    QList<std::pair<QString, QString>> m_stores; // place -> store
    QHash<QString, QString> m_storeRoots;
    QHash<QString, int> m_storeSizes; // MiB
};

// ---- the cards ----------------------------------------------------------------

using CardState = QMap<QString, oracle::Digest>; // relative path -> its bytes

// What a record of a card vouches for: the card as that record's jobs read
// it. A card changed since is the next attempt's to notice, on that
// attempt's record. An attempt cut short by the card pulled out may have
// read any file as it was before or as it is now: either is the card's.
struct Reading
{
    QList<CardState> states; // the first is one a job surely read whole

    const CardState &surely() const { return states.first(); }
    bool holds(const QString &relative, const oracle::Digest &bytes) const
    {
        return std::any_of(states.cbegin(), states.cend(), [&](const CardState &s) {
            const auto found = s.constFind(relative);
            return found != s.cend() && *found == bytes;
        });
    }
    bool lists(const QString &relative) const
    {
        return std::any_of(states.cbegin(), states.cend(), [&](const CardState &s) { return s.contains(relative); });
    }
    QStringList paths() const
    {
        QStringList out;
        for (const CardState &s : states)
            out += s.keys();
        out.removeDuplicates();
        return out;
    }
};

struct Card
{
    QString volume;  // the name it shows
    QString roll;
    QString truth;   // where the test keeps its bytes (in the card store)
    QString view;    // where the application reads it
    bool readOnly = false;
    bool present = true;
    CardState expected;         // what it held when last read by a job
    QList<CardState> everRead;  // every state a job read it in
    QHash<QUuid, Reading> readBy;
    Reading readingOf(const QUuid &id) const { return readBy.value(id, Reading{{expected}}); }
    // The card as the record `id` now reads it, after an attempt that may
    // have been cut short (`cut`).
    void readBack(const QUuid &id, bool cut)
    {
        Reading &r = readBy[id];
        if (cut && !r.states.isEmpty()) {
            if (!r.states.contains(expected))
                r.states.append(expected);
            return;
        }
        // A file no longer on the card keeps what the record read of it:
        // its copies still hold that card's bytes.
        CardState gone;
        for (const CardState &state : std::as_const(r.states))
            for (auto it = state.cbegin(); it != state.cend(); ++it)
                if (!expected.contains(it.key()) && !gone.contains(it.key()))
                    gone.insert(it.key(), it.value());
        r.states = {expected};
        if (!gone.isEmpty())
            r.states.append(gone);
    }
    // Files the test changed keeping their size and their modification
    // time to the second, as the library keeps times: a job that lists the
    // card without reading them cannot tell them from the bytes it copied.
    QSet<QString> unseen;
    QList<QUuid> ids;                       // its offloads in the library
    QPointer<WorkflowRun> run;              // the run of its last offload, while this application lives
    QStringList blockers;                   // folders in the way of its copies, each until removed
    QString impostor;                       // another card's folder mounted at its place, while it is
    // Records this card, as it is now, rightly reads as another card: not
    // one file they hold a checksum of is on it with those bytes (each was
    // changed keeping its size and time). Nothing of them is taken from it.
    QSet<QUuid> anotherTo;
};

// Files the test itself damaged on one copy folder that the card no longer
// holds, each with whether no job has read it since.
using HurtFiles = QHash<QString, bool>;
QStringList toolFindingsLeft(const Card &card, int rc, const QString &output, bool ready,
                             const HurtFiles &hurt = {});

// A card mounted at `path`, for "Reprendre".
SourceItem sourceAt(const QString &path, const QString &volume)
{
    SourceItem item;
    item.url = QUrl::fromLocalFile(path);
    item.name = volume;
    return item;
}

// ---- the day ------------------------------------------------------------------

struct Fault
{
    int day;
    int step;
    QString text;
};

class GeneratedDay
{
public:
    GeneratedDay(quint64 seed, int number, bool asRoot, const AscMhlTool *tool, bool bindfs)
        : m_dice(seed), m_carryDice(seed ^ 2), m_number(number), m_layout(asRoot), m_tool(tool), m_bindfs(bindfs)
    {
    }
    ~GeneratedDay() { closeApp(); }

    // Builds the day; false (and why()) when the layout cannot be built.
    bool build();
    QString why() const { return m_layout.why(); }
    // Runs `steps` steps, checking after each; stops at the first fault.
    void run(int steps);
    // At the day's end: the reference tool verifies every copy folder that
    // holds the card's bytes whole.
    void checkWithTool();
    // At the day's end: every card not ready is taken up with the disks made
    // ready for it, and ends ready.
    void finishEveryCard();

    QList<Fault> faults;
    QStringList log;     // the day's steps, for a failure's replay
    int stepsRun = 0;
    int checks = 0;
    qint64 bytesRead = 0;

private:
    // Layout and cards.
    bool makeDest(const QString &label, QList<Dest> &into);
    bool makeCard(int index);
    // Seals `root` by the reference tool where `byTool` and it takes the
    // card (`byTool` then says which sealed it), else by the oracle's own
    // writer (never the application's: a fault in it must show on the
    // copies it seals, not keep the day from being built).
    bool sealCard(const QString &root, bool &byTool, QString *why = nullptr);
    // The application.
    void openApp();
    void closeApp();
    bool idle(int timeoutMs = 60000);
    // Steps.
    void step();
    // Whether a carried step was drawn (and run, as a step of its own).
    bool carriedStep();
    void offload(Card &card);
    void relaunch(Card &card, bool armed = true);
    void roomThenRelaunch(Card &card);
    void damagedThenRelaunch(Card &card);
    // The files filling a disk that the last attempt of `card` was refused
    // for lack of room on.
    QStringList fillersNamedBy(const Card &card) const;
    // Whether an extra copy is made with the card in, out, or either.
    enum class CardIn { maybe, out, in };
    // `to`: the disk it copies to (else one drawn).
    void extraCopy(Card &card, CardIn in = CardIn::maybe, const Dest *to = nullptr);
    // An extra disk that holds no folder of the record `id`, where an extra
    // copy is not refused as made already; null when there is none.
    const Dest *extraDiskWithout(const QUuid &id);
    void grownThenExtraCopy(Card &card);
    void securedChangedThenTakenUp(Card &card);
    void damagedSourceCopied(Card &card);
    void reverify(Card &card);
    // Whether a copy was damaged.
    bool damage(Card &card, const QString &onlyFolder = {}, const QString &onlyKind = {}, const QString &onlyFile = {});
    // Each copy the record `id` holds secured of a file of the card (not a
    // history), as folder + '\n' + path.
    QStringList provenCopies(const QUuid &id);
    // The files of the card (not histories) the record `id` holds secured.
    QStringList securedFiles(const QUuid &id);
    void changeCard(Card &card);
    void sealAgain(Card &card);
    void unmountedDestination(Card &card);
    void restartApp();
    void takeUp(Card &card, bool armed = true);
    void anotherCard(Card &card);
    // `onlyKind`: that change and no other ("added", "rewritten"...).
    void changeAfterSuccess(Card &card, const QString &onlyKind = {});
    void twoAtOnce(Card &first, Card &second);
    // The checks before the copy, as the station makes them before it starts
    // one: false (and the lines in the day's log) where they refuse it.
    bool checksAllow(const Card &card);
    // The application as a separate process for one job, with a fault of
    // the fault library: killed, a card read error, a write landing wrong.
    // `onlyAction`/`onlyFault`: that job ("copyto", "takeup"...) with that
    // fault ("write wrong", "killed"...), else drawn.
    void inAnotherProcess(Card &card, const QString &onlyAction = {}, const QString &onlyFault = {});
    // After a relaunch or a take-up of the record `id`: what it read.
    // `said`: what the attempt's job said went wrong.
    void afterTakingUp(Card &card, const QUuid &id, const Reading &earlier, bool engineRan, bool cut,
                       const QString &said);
    // The files of the record `id` (by their path on the card) that the
    // card now holds with the bytes the record took a checksum of: any one
    // makes it the record's card.
    QStringList keptAsRecorded(const Card &card, const QUuid &id, const Reading &earlier);
    bool writeFile(const QString &path, const QByteArray &bytes);
    // A file of the card rewritten in place with other bytes of its size,
    // its time kept to the second or not.
    bool rewrite(Card &card, const QString &relative, bool keepTime);
    // The reference tool on every whole copy of the ready cards.
    void checkReadyHistories(const QHash<QString, oracle::LibCard> &library);
    // What the tool said of a folder as it is now, by its files' names,
    // sizes and times: a folder nobody touched is not verified twice.
    QHash<QString, QString> m_toolSaid;
    // Faults set up around an attempt, and taken away.
    void arm(Card &card, const QString &why);
    void disarm(Card &card);
    void pull(Card &card);
    void reinsert(Card &card);
    void snapshot(Card &card);
    void readByAnExtraCopy(Card &card, const QUuid &id);
    void readWholeByAnExtraCopy(Card &card, const QUuid &id, const QStringList &lines, const QString &lateRewrite = {},
                                const CardState &before = {});
    // The oracle.
    void check();
    bool holds(const QUuid &id, const QString &folder, const Reading &reading, const QString &relative);
    bool atPlace(const QString &folder, const QString &relative, const Reading &reading);
    std::optional<QString> goesOn(const QByteArray &chain, const Reading &reading) const;
    bool goesOnFrom(const QByteArray &chain, const QString &cardChain) const;
    void verifyWithTool(const QHash<QString, oracle::LibCard> &library, bool readyOnly);
    // The library's folders of the card record `id`, as its file says.
    QStringList foldersOf(const QUuid &id);
    std::optional<oracle::LibCard> recordOf(const QUuid &id);
    QString keptOf(const QUuid &id);
    void keepMovedAside(const QUuid &id);
    // The folder an extra copy of record `id` reads with the card out.
    QString extraCopySource(const QUuid &id);
    // An extra copy of record `id` read the copy in `folder` for the card.
    void readAsSource(const QUuid &id, const QString &folder);
    // Whether an extra copy of record `id` reads the card itself.
    bool extraCopyReadsCard(const QUuid &id, const Card &card);
    // Copies the test damaged are "unread" for a card record until a job
    // of that record reads its destinations again.
    static QString unreadKey(const QUuid &id, const QString &folder, const QString &relative);
    // `offloadOnly`: only on the offload's own destinations (a relaunch
    // reads no extra copy).
    void readAgain(const QUuid &id, bool offloadOnly = false);
    bool damagedUnread(const QString &folder, const QString &relative) const;
    void fault(const QString &text)
    {
        for (const Fault &f : std::as_const(faults))
            if (f.text == text)
                return;
        faults.append({m_number, stepsRun, text});
        // RAVESK_ORACLE_KEEP=<folder>: the library file as the fault found
        // it, to read the records themselves.
        const QString keep = qEnvironmentVariable("RAVESK_ORACLE_KEEP");
        if (!keep.isEmpty() && faults.size() == 1) {
            QDir().mkpath(keep);
            const QString kept = keep + QStringLiteral("/library-day%1.json").arg(m_number);
            QFile::remove(kept);
            QFile::copy(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), kept);
        }
    }
    void note(const QString &line) { log.append(QStringLiteral("  step %1: ").arg(stepsRun) + line); }

    Dice m_dice;
    // The dice of the carried steps (carriedStep()): the day's other draws
    // go on as they would without them.
    Dice m_carryDice;
    int m_number;
    Layout m_layout;
    const AscMhlTool *m_tool;
    bool m_bindfs;
    QList<Dest> m_primary;
    QList<Dest> m_extra;
    QList<Card> m_cards;
    // A template sends every card into one folder: the station's checks
    // before a copy are what keep a second card out of it, so the day's
    // offloads go through them.
    bool m_oneFolder = false;
    QString m_shared;      // a store that several destinations share, once made
    QString m_pendingSlice;
    QSet<QString> m_imageStores; // stores holding an image
    QString m_cardStore;
    std::shared_ptr<FakeDisks> m_fakeDisks;
    // The application.
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<AppLog> m_appLog;
    std::unique_ptr<WorkflowCenter> m_center;
    ScriptedConfirmation m_yes; // answers yes
    // A destination unmounted during the attempt under way, to mount again.
    Dest *m_away = nullptr;
    // A card to pull once the engine has reported this many times.
    std::shared_ptr<std::atomic<int>> m_pullAfter = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::function<void()>> m_pullNow = std::make_shared<std::function<void()>>();
    // How many times the engine of a copy started, in this process.
    std::shared_ptr<std::atomic<int>> m_engineRuns = std::make_shared<std::atomic<int>>(0);
    // Whether the armed fault pulled the card during the attempt.
    std::shared_ptr<std::atomic<bool>> m_pulled = std::make_shared<std::atomic<bool>>(false);
    // Copies the test damaged that no job has read since (unreadKey).
    QSet<QString> m_unread;
    // A file of the card was rewritten during the job armed now.
    bool m_rewrittenInJob = false;
    // Every file the test damaged on a copy (folder + '\n' + path).
    QSet<QString> m_damaged;
    QHash<QString, QString> m_filler; // store -> a file filling it
    // What the last check found: good copies (folder + '\n' + path -> xxh64),
    // and the library's clips by card.
    QHash<QString, QString> m_good;
    QHash<QString, QSet<QString>> m_clips;
    // Each clip's files, and the clips a check saw a good copy of.
    QHash<QString, QStringList> m_clipFiles;
    QSet<QString> m_clipCopied;
    // Records a check saw holding file records: a record emptied since lost
    // them, it did not keep nothing.
    QSet<QString> m_everFiled;
    // The generations each chain a card held at its root records, by the
    // chain file's xxh64.
    QHash<QString, QList<oracle::ChainEntry>> m_chains;
};

bool GeneratedDay::build()
{
    if (!m_layout.open())
        return false;
    // The cards' own store, never a destination.
    m_cardStore = m_layout.store(QStringLiteral("cards"), 96);
    if (m_cardStore.isEmpty())
        return false;
    const int primaries = m_dice.chance(0.75) ? 2 : 3;
    for (int i = 0; i < primaries; ++i)
        if (!makeDest(QStringLiteral("D") + QString::number(i + 1), m_primary))
            return false;
    for (int i = 0; i < 2; ++i)
        if (!makeDest(QStringLiteral("X") + QString::number(i + 1), m_extra))
            return false;
    if (!m_layout.asRoot()) {
        m_fakeDisks = std::make_shared<FakeDisks>();
        for (const QString &name : m_layout.storeNames())
            if (name != QLatin1String("cards"))
                m_fakeDisks->addDrive(m_layout.storeRoot(name), name);
    }
    const int cards = m_dice.between(2, 4);
    for (int i = 0; i < cards; ++i)
        if (!makeCard(i))
            return false;
    QDir(AppPaths::support()).removeRecursively();
    openApp();
    Project p = m_store->project();
    p.name = QStringLiteral("Jour ") + QString::number(m_number);
    p.requiredCopies = primaries == 3 && drawn("three copies") && m_dice.chance(0.5) ? 3 : 2;
    // Every card into one folder, as a template without the roll sends them.
    m_oneFolder = drawn("one folder for every card") && m_dice.chance(0.15);
    p.namingTemplate = m_oneFolder ? QStringLiteral("CARTES") : QStringLiteral("{bobine}");
    QList<HashAlgorithm> algorithms{HashAlgorithm::xxh64, HashAlgorithm::xxh64};
    if (drawn("md5"))
        algorithms.append(HashAlgorithm::md5);
    if (drawn("sha1"))
        algorithms.append(HashAlgorithm::sha1);
    p.algorithm = m_dice.pick(algorithms);
    p.workflow.extractMetadata = false;
    p.workflow.transcode = false;
    p.workflow.reportAfter = false;
    for (const Dest &d : std::as_const(m_primary))
        p.destinations.append(destination(d.label, d.path));
    m_store->setProject(p);
    QStringList layout;
    for (const Dest &d : std::as_const(m_primary) + m_extra)
        layout.append(d.label + QLatin1Char('=') + d.kind + QLatin1Char('@') + d.store);
    log.append(QStringLiteral("  layout: ") + layout.join(QStringLiteral(", ")));
    log.append(QStringLiteral("  %1 copies required, %2, folders %3")
                   .arg(p.requiredCopies)
                   .arg(rawValue(p.algorithm), p.namingTemplate));
    return true;
}

bool GeneratedDay::makeDest(const QString &label, QList<Dest> &into)
{
    Dest d;
    d.label = label;
    QStringList kinds{QStringLiteral("memory")};
    if (m_layout.asRoot()) {
        for (const char *k : {"ext4 images", "two folders of one store", "bind mounts", "two images in one store",
                              "slices of one image"})
            if (drawn(k))
                kinds.append(QString::fromLatin1(k));
        if (m_bindfs && drawn("FUSE views"))
            kinds.append(QStringLiteral("FUSE views"));
    } else if (drawn("two folders of one store")) {
        kinds.append(QStringLiteral("two folders of one store"));
    }
    d.kind = m_pendingSlice.isEmpty() ? m_dice.pick(kinds) : QStringLiteral("slices of one image");
    const auto shared = [&]() -> QString {
        if (m_shared.isEmpty() && m_layout.store(QStringLiteral("shared"), 128).isEmpty())
            return {};
        m_shared = QStringLiteral("shared");
        return m_shared;
    };
    const QString tag = label.toLower();
    if (d.kind == QLatin1String("memory")) {
        d.store = QStringLiteral("mem-") + tag;
        const QString root = m_layout.store(d.store, 32);
        if (root.isEmpty())
            return false;
        d.path = root + QStringLiteral("/") + label;
    } else if (d.kind == QLatin1String("ext4 images") || d.kind == QLatin1String("two images in one store")) {
        d.store = d.kind == QLatin1String("ext4 images") ? QStringLiteral("mem-") + tag : shared();
        if (d.store.isEmpty() || (d.kind == QLatin1String("ext4 images") && m_layout.store(d.store, 40).isEmpty()))
            return false;
        m_imageStores.insert(d.store);
        d.mountPoint = m_layout.image(d.store, 24, &d.device);
        if (d.mountPoint.isEmpty())
            return false;
        d.path = d.mountPoint + QStringLiteral("/") + label;
    } else if (d.kind == QLatin1String("slices of one image")) {
        d.store = shared();
        if (d.store.isEmpty())
            return false;
        if (m_pendingSlice.isEmpty()) {
            m_imageStores.insert(d.store);
            const QStringList two = m_layout.slices(d.store);
            if (two.size() != 2)
                return false;
            d.path = two.at(0) + QStringLiteral("/") + label;
            m_pendingSlice = two.at(1);
        } else {
            d.path = m_pendingSlice + QStringLiteral("/") + label;
            m_pendingSlice.clear();
        }
    } else if (d.kind == QLatin1String("two folders of one store")) {
        d.store = shared();
        if (m_imageStores.contains(d.store) && !drawn("an image beside its own store")) {
            d.store = QStringLiteral("mem-") + tag;
            if (m_layout.store(d.store, 32).isEmpty())
                return false;
        }
        if (d.store.isEmpty())
            return false;
        d.path = m_layout.storeRoot(d.store) + QStringLiteral("/") + label;
    } else {
        // A second way into a store that holds, or will hold, another
        // destination: the same bytes seen twice count once.
        QStringList stores;
        for (const Dest &other : std::as_const(m_primary) + m_extra)
            if (!m_imageStores.contains(other.store) || drawn("an image beside its own store"))
                stores.append(other.store);
        d.store = stores.isEmpty() ? shared() : m_dice.pick(stores);
        if (d.store.isEmpty())
            return false;
        const QString folder = m_layout.storeRoot(d.store) + QStringLiteral("/view-") + tag;
        const QString where = d.kind == QLatin1String("bind mounts") ? m_layout.bind(folder, d.store)
                                                                     : m_layout.fuse(folder, d.store);
        if (where.isEmpty())
            return false;
        d.path = where + QStringLiteral("/") + label;
    }
    QDir().mkpath(d.path);
    into.append(d);
    return true;
}

bool GeneratedDay::makeCard(int index)
{
    Card c;
    static const QStringList volumes{QStringLiteral("Untitled"), QStringLiteral("NO NAME"), QStringLiteral("A_CAM"),
                                     QStringLiteral("B CAM é"), QStringLiteral("CARTE")};
    c.volume = m_dice.pick(volumes);
    c.roll = QStringLiteral("A%1").arg(index + 1, 3, 10, QLatin1Char('0'));
    c.truth = m_cardStore + QStringLiteral("/card") + QString::number(index);
    c.readOnly = m_layout.asRoot() && drawn("read-only cards") && m_dice.chance(0.4);
    QStringList names;
    const int clips = m_dice.between(2, 5);
    for (int i = 1; i <= clips; ++i) {
        names.append(QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i, 4, 10, QLatin1Char('0')));
        if (m_dice.chance(0.5))
            names.append(QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1M01.XML").arg(i, 4, 10, QLatin1Char('0')));
    }
    if (drawn("odd names") && m_dice.chance(0.6)) {
        static const QStringList odd{QStringLiteral("Notes de prod été.txt"), QStringLiteral("a b#c%20&d.bin"),
                                     QStringLiteral("-début.wav"), QStringLiteral("DCIM/100/IMG 0001 (copie).JPG"),
                                     QStringLiteral("ÇÀ/très/profond/ç.mov"), QStringLiteral(".cache/x")};
        names.append(m_dice.pick(odd));
    }
    if (drawn("folders named ascmhl") && m_dice.chance(0.3))
        names.append(QStringLiteral("DOCS/ascmhl/plan.bin"));
    names.removeDuplicates();
    for (const QString &name : std::as_const(names)) {
        const bool small = name.endsWith(QLatin1String(".XML")) || name.endsWith(QLatin1String(".txt"));
        const qint64 size = small ? m_dice.between(0, 4000) : m_dice.between(20'000, 600'000);
        const QString path = c.truth + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        if (!writeFile(path, m_dice.bytes(size)))
            return false;
    }
    if (m_dice.chance(0.5))
        QDir().mkpath(c.truth + QStringLiteral("/PRIVATE/M4ROOT/SUB/EMPTY"));
    if (m_tool && m_tool->found() && drawn("nested histories") && m_dice.chance(0.3)) {
        const ToolResult r = m_tool->run({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"),
                                          c.truth + QStringLiteral("/PRIVATE")});
        if (r.exitCode != 0)
            qWarning("ascmhl create: %s", r.err.constData());
    }
    // A card sealed at its root (by the reference tool or by the oracle's
    // own writer, as another station would), once or twice
    // with a clip added between.
    if (drawn("root histories") && m_dice.chance(0.35)) {
        const int seals = m_dice.chance(0.4) ? 2 : 1;
        QStringList by;
        for (int s = 0; s < seals; ++s) {
            if (s > 0) {
                const QString added = QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(clips + 1, 4, 10, QLatin1Char('0'));
                if (!writeFile(c.truth + QLatin1Char('/') + added, m_dice.bytes(m_dice.between(20'000, 200'000))))
                    return false;
            }
            bool byTool = m_tool && m_tool->found() && m_dice.chance(0.6);
            QString why;
            if (!sealCard(c.truth, byTool, &why))
                return m_layout.failWith(QStringLiteral("sealing card ") + c.roll + QStringLiteral(" at its root: ") + why);
            by.append(byTool ? QStringLiteral("tool") : QStringLiteral("the oracle"));
        }
        log.append(QStringLiteral("  card %1 sealed at its root by %2").arg(c.roll, by.join(QStringLiteral(", then "))));
    }
    if (m_layout.asRoot()) {
        c.view = m_layout.fresh(QStringLiteral("card-"));
        if (!m_layout.insert(c.truth, c.view, c.readOnly))
            return false;
    } else {
        c.view = c.truth; // pulled by renaming it away
    }
    snapshot(c);
    m_cards.append(c);
    return true;
}

bool GeneratedDay::sealCard(const QString &root, bool &byTool, QString *why)
{
    const auto refused = [why](const QString &cause) {
        if (why)
            *why = cause;
        return false;
    };
    // The tool refuses a card holding a folder named ascmhl that is no
    // history.
    byTool = byTool && !QFileInfo::exists(root + QStringLiteral("/DOCS/ascmhl"));
    if (byTool) {
        const ToolResult r = m_tool->run({QStringLiteral("create"), QStringLiteral("-h"), QStringLiteral("xxh64"), root});
        if (r.exitCode != 0)
            return refused(QStringLiteral("the reference tool's create, exit %1: %2")
                               .arg(r.exitCode)
                               .arg(QString::fromUtf8(r.err + r.out).simplified().left(300)));
        return true;
    }
    // A folder of the card holding a history of its own vouches for its
    // files: the root's generation lists none of them, as other tools do.
    const auto underOwnHistory = [&root](const QString &rel) {
        for (QString folder = QFileInfo(rel).path(); folder != QLatin1String("."); folder = QFileInfo(folder).path())
            if (QFileInfo::exists(root + QLatin1Char('/') + folder + QStringLiteral("/ascmhl/ascmhl_chain.xml")))
                return true;
        return false;
    };
    QList<oracle::Sealed> entries;
    for (const QString &rel : oracle::filesUnder(root)) {
        if (rel.startsWith(QLatin1String("ascmhl/")) || underOwnHistory(rel))
            continue;
        const std::optional<QByteArray> bytes = oracle::readAt(root, rel);
        if (!bytes)
            return refused(QStringLiteral("cannot read ") + rel + QStringLiteral(" on the card"));
        entries.append({rel, bytes->size(), QFileInfo(root + QLatin1Char('/') + rel).lastModified().toUTC(),
                        oracle::digestOf(*bytes).xxh64});
    }
    QString error;
    if (!oracle::sealAt(root, entries, QDateTime::currentDateTimeUtc(), &error))
        return refused(QStringLiteral("the oracle's writer: ") + error);
    return true;
}

void GeneratedDay::readByAnExtraCopy(Card &card, const QUuid &id)
{
    // An extra copy about to read the card, which may be cut short
    // anywhere: its record may still vouch for the card as it was; what it
    // may seal of a file its record never secured is the card's bytes of
    // now, and a file the record did not list becomes one of its files (the
    // copy learns it).
    if (!card.present)
        return;
    const CardState kept = card.expected;
    snapshot(card);
    Reading &reading = card.readBy[id];
    if (reading.states.isEmpty())
        reading.states.append(kept);
    CardState learnt;
    for (auto it = card.expected.cbegin(); it != card.expected.cend(); ++it)
        if (!reading.lists(it.key()))
            learnt.insert(it.key(), it.value());
    if (!learnt.isEmpty())
        reading.states.append(learnt);
    card.expected = kept;
}

QString brokenHistoryOn(const Card &card, oracle::Generations vouching = oracle::Generations::newest);

// Whether a copy's lines say it gave up writing `relative` to the new
// folder (its temporary refused, or a write that failed): its read of that
// file on the card, if it began, ended there.
bool writeGivenUp(const QStringList &lines, const QString &relative)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) {
        return line.startsWith(relative + QStringLiteral(" : "))
               && (line.contains(QLatin1String(".vnpart")) || line.contains(QStringLiteral("Écriture impossible")));
    });
}

void GeneratedDay::readWholeByAnExtraCopy(Card &card, const QUuid &id, const QStringList &lines,
                                          const QString &lateRewrite, const CardState &before)
{
    // An extra copy that read the card to its end holds its record to the
    // card as it is now: a file changed since its copies were made (found
    // by its bytes, or while the copy read it) no longer counts on them,
    // and a file added is a file of the card, secured only where proven.
    // Only a file rewritten after the copy's last look at the card is held
    // to the bytes it read: the next job that reads the card is the one to
    // notice.
    snapshot(card);
    if (!lateRewrite.isEmpty() && before.contains(lateRewrite)) {
        card.everRead.removeAll(card.expected);
        card.expected.insert(lateRewrite, before.value(lateRewrite));
        if (!card.everRead.contains(card.expected))
            card.everRead.append(card.expected);
    }
    const Reading earlier = card.readingOf(id);
    card.readBack(id, false);
    // A file the test changed keeping its size and its time, whose write the
    // copy gave up before reading it whole: nothing it listed told it from
    // what the record copied, so the record may still vouch for those bytes.
    CardState givenUp;
    for (const QString &rel : std::as_const(card.unseen))
        if (writeGivenUp(lines, rel))
            for (const CardState &state : earlier.states)
                if (state.contains(rel) && state.value(rel) != card.expected.value(rel))
                    givenUp.insert(rel, state.value(rel));
    if (!givenUp.isEmpty())
        card.readBy[id].states.append(givenUp);
    // A history the card holds broken is copied by no station: its files
    // are not read, and what the record read of them is kept beside what
    // they hold now.
    if (brokenHistoryOn(card).isEmpty())
        return;
    CardState unread;
    for (const CardState &state : earlier.states)
        for (auto it = state.cbegin(); it != state.cend(); ++it)
            if ((it.key().startsWith(QLatin1String("ascmhl/")) || it.key().contains(QLatin1String("/ascmhl/")))
                && card.expected.contains(it.key()) && card.expected.value(it.key()) != it.value())
                unread.insert(it.key(), it.value());
    if (!unread.isEmpty())
        card.readBy[id].states.append(unread);
}

void GeneratedDay::snapshot(Card &card)
{
    card.expected.clear();
    for (const QString &rel : oracle::filesUnder(card.truth)) {
        if (const std::optional<QByteArray> bytes = oracle::readAt(card.truth, rel)) {
            const oracle::Digest d = oracle::digestOf(*bytes);
            card.expected.insert(rel, d);
            if (rel == rootChain)
                if (const std::optional<QList<oracle::ChainEntry>> chain = oracle::chainOf(*bytes))
                    m_chains.insert(d.xxh64, *chain);
        }
    }
    if (!card.everRead.contains(card.expected))
        card.everRead.append(card.expected);
}

void GeneratedDay::openApp()
{
    m_store = std::make_unique<LibraryStore>();
    m_store->setSaveDelayMs(50);
    m_appLog = std::make_unique<AppLog>();
    m_store->setLog(m_appLog.get());
    m_center = std::make_unique<WorkflowCenter>(m_store.get(), m_appLog.get());
    if (m_fakeDisks)
        m_center->setDisks(m_fakeDisks);
    m_center->gate().setPollIntervalMs(20);
    m_center->setFollowUpPollMs(20);
    m_center->setConfirmation(&m_yes);
    // The engine as the application runs it; the test may pull the card
    // while it reports.
    auto after = m_pullAfter;
    auto now = m_pullNow;
    auto runs = m_engineRuns;
    m_center->setEngineRunner([after, now, runs](OffloadEngine &engine, const OffloadRequest &request,
                                                 const WorkflowCenter::ProgressFn &progress) {
        runs->fetch_add(1);
        return engine.run(request, [&](const OffloadProgress &p) {
            progress(p);
            if (after->load() > 0 && after->fetch_sub(1) == 1 && *now)
                (*now)();
        });
    });
    // What killed jobs left on their disks is cleaned in the background once
    // those disks are free: the day goes on, and is checked, only once it is,
    // so that what the checks read is what the station leaves, never a
    // history it has still to mend.
    QList<QUuid> cut;
    for (const Project &p : m_store->library().projects)
        for (const ShootDay &d : p.days)
            for (const CardOffload &c : d.cards)
                if (!c.writingTo.isEmpty())
                    cut.append(c.id);
    m_center->cleanInterruptedCards();
    const bool cleaned = QTest::qWaitFor(
        [&] {
            return std::all_of(cut.cbegin(), cut.cend(), [&](const QUuid &id) {
                const std::optional<CardOffload> c = m_store->card(id);
                return !c || c->writingTo.isEmpty();
            });
        },
        60000);
    if (!cleaned)
        fault(QStringLiteral("the folders killed jobs were writing to are still not cleaned after 60 s"));
}

void GeneratedDay::closeApp()
{
    if (m_center) {
        idle(30000);
        m_center.reset();
    }
    if (m_store) {
        m_store->saveNow();
        m_store.reset();
    }
    m_appLog.reset();
    for (Card &c : m_cards)
        c.run.clear();
}

bool GeneratedDay::idle(int timeoutMs)
{
    if (!m_center)
        return true;
    const bool ended = QTest::qWaitFor(
        [this] {
            if (m_center->runningCount() != 0)
                return false;
            for (const WorkflowRun *r : m_center->runs())
                if (r->isActive())
                    return false;
            return true;
        },
        timeoutMs);
    if (!ended)
        fault(QStringLiteral("jobs still running after %1 s").arg(timeoutMs / 1000));
    return ended;
}

void GeneratedDay::run(int steps)
{
    for (int i = 0; i < steps && faults.isEmpty(); ++i) {
        ++stepsRun;
        step();
        if (faults.isEmpty())
            check();
        if (faults.isEmpty() && carriedStep())
            check();
    }
}

// A change carried in one step to the one job that must tell it: steps
// drawn apart rarely meet (a step in another process restarts the
// application, and a failed run with it), and each of these is the only
// step that shows its fault. Drawn with dice of their own, after the
// day's own step.
bool GeneratedDay::carriedStep()
{
    if (!m_carryDice.chance(0.4))
        return false;
    QList<int> partlySecured, ready, offloaded;
    QString error;
    m_store->saveNow();
    const auto library = oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
    for (int i = 0; i < m_cards.size() && library; ++i) {
        const Card &c = m_cards.at(i);
        if (c.ids.isEmpty())
            continue;
        offloaded.append(i);
        if (library->value(oracle::bare(c.ids.last().toString())).claimsReady())
            ready.append(i);
        else if (!securedFiles(c.ids.last()).isEmpty())
            partlySecured.append(i);
    }
    QStringList kinds;
    if (!partlySecured.isEmpty() && drawn("a secured file changed, then taken up"))
        kinds << QStringLiteral("a secured file changed, then taken up");
    if (!ready.isEmpty() && drawn("card grown, then an extra copy"))
        kinds << QStringLiteral("card grown, then an extra copy");
    if (!offloaded.isEmpty() && m_layout.asRoot() && drawn("an extra copy written wrong") && drawn("write lands wrong"))
        kinds << QStringLiteral("an extra copy written wrong");
    if (kinds.isEmpty())
        return false;
    ++stepsRun;
    std::swap(m_dice, m_carryDice);
    const QString kind = m_dice.pick(kinds);
    const auto pickOf = [&](const QList<int> &from) -> Card & { return m_cards[m_dice.pick(from)]; };
    if (kind == QLatin1String("a secured file changed, then taken up"))
        securedChangedThenTakenUp(pickOf(partlySecured));
    else if (kind == QLatin1String("card grown, then an extra copy"))
        grownThenExtraCopy(pickOf(ready));
    else
        inAnotherProcess(pickOf(offloaded), QStringLiteral("copyto"), QStringLiteral("write wrong"));
    std::swap(m_dice, m_carryDice);
    return true;
}

void GeneratedDay::step()
{
    QList<int> fresh, offloaded, failed;
    for (int i = 0; i < m_cards.size(); ++i) {
        const Card &c = m_cards.at(i);
        if (c.ids.isEmpty())
            fresh.append(i);
        else
            offloaded.append(i);
        if (c.run && c.run->backup() && c.run->backup()->state() == JobState::failed)
            failed.append(i);
    }
    // Offloads come first; then anything may happen to what is offloaded.
    QStringList kinds;
    if (!fresh.isEmpty())
        kinds << QStringLiteral("offload") << QStringLiteral("offload");
    if (!offloaded.isEmpty()) {
        for (const char *k : {"extra copy", "re-verification", "destination unmounted", "application restarted"})
            if (drawn(k))
                kinds << QString::fromLatin1(k);
        for (const char *k : {"damage: flip", "damage: truncate", "damage: delete", "damage: link"})
            if (drawn(k)) {
                kinds << QStringLiteral("damage");
                break;
            }
    }
    if (m_layout.asRoot() && (drawn("killed") || drawn("card read errors") || drawn("write lands wrong")))
        kinds << QStringLiteral("in another process") << QStringLiteral("in another process");
    // Cards whose record is not ready to format and that nothing copies now.
    QList<int> unfinished;
    if (!offloaded.isEmpty()) {
        QString error;
        m_store->saveNow();
        if (const auto library = oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error))
            for (int i : std::as_const(offloaded))
                if (!library->value(oracle::bare(m_cards.at(i).ids.last().toString())).claimsReady())
                    unfinished.append(i);
    }
    if (!unfinished.isEmpty() && drawn("take-up"))
        kinds << QStringLiteral("take-up");
    if (!unfinished.isEmpty() && drawn("another card"))
        kinds << QStringLiteral("another card");
    if (!offloaded.isEmpty() && drawn("card changed after success"))
        kinds << QStringLiteral("card changed after success");
    if (fresh.size() >= 2 && drawn("two cards at once"))
        kinds << QStringLiteral("two cards at once");
    QList<int> orphans; // offloaded by an application that is gone, not ready
    for (int i : std::as_const(offloaded))
        if (!m_cards.at(i).run)
            orphans.append(i);
    if (!orphans.isEmpty() && drawn("offload again"))
        kinds << QStringLiteral("offload again");
    QList<int> sealed; // offloaded cards that hold a history at their root
    for (int i : std::as_const(offloaded))
        if (m_cards.at(i).expected.contains(rootChain))
            sealed.append(i);
    if (!sealed.isEmpty() && drawn("card sealed again"))
        kinds << QStringLiteral("card sealed again");
    if (!offloaded.isEmpty() && drawn("an extra copy reads a damaged copy") && drawn("damage: flip"))
        kinds << QStringLiteral("an extra copy reads a damaged copy");
    // Failed cards a disk refused for room.
    QList<int> roomy;
    for (int i : std::as_const(failed))
        if (m_cards.at(i).run->backup()->errors().join(QLatin1Char('\n')).contains(QLatin1String("Place insuffisante sur ")))
            roomy.append(i);
    if (!roomy.isEmpty() && drawn("room made, then relaunch"))
        kinds << QStringLiteral("room made, then relaunch") << QStringLiteral("room made, then relaunch");
    if (!failed.isEmpty() && drawn("a copy of a failed card damaged, then relaunch") && drawn("damage: flip"))
        kinds << QStringLiteral("a copy of a failed card damaged, then relaunch");
    if (!failed.isEmpty()) {
        if (drawn("relaunch"))
            kinds << QStringLiteral("relaunch") << QStringLiteral("relaunch");
        if (drawn("card changed"))
            kinds << QStringLiteral("card changed");
    }
    if (kinds.isEmpty())
        return;
    const QString kind = m_dice.pick(kinds);
    const auto pickOf = [&](const QList<int> &from) -> Card & { return m_cards[m_dice.pick(from)]; };
    if (kind == QLatin1String("offload"))
        offload(pickOf(fresh));
    else if (kind == QLatin1String("offload again"))
        offload(pickOf(orphans));
    else if (kind == QLatin1String("relaunch"))
        relaunch(pickOf(failed));
    else if (kind == QLatin1String("room made, then relaunch"))
        roomThenRelaunch(pickOf(roomy));
    else if (kind == QLatin1String("a copy of a failed card damaged, then relaunch"))
        damagedThenRelaunch(pickOf(failed));
    else if (kind == QLatin1String("an extra copy reads a damaged copy"))
        damagedSourceCopied(pickOf(offloaded));
    else if (kind == QLatin1String("card changed")) {
        // Half the time "Relancer" follows at once, room made as a refusal
        // asked: the attempt that has to tell the change.
        Card &card = pickOf(failed);
        changeCard(card);
        if (m_dice.chance(0.5))
            roomThenRelaunch(card);
    }
    else if (kind == QLatin1String("card sealed again"))
        sealAgain(pickOf(sealed));
    else if (kind == QLatin1String("extra copy"))
        extraCopy(pickOf(offloaded));
    else if (kind == QLatin1String("re-verification"))
        reverify(pickOf(offloaded));
    else if (kind == QLatin1String("damage"))
        damage(pickOf(offloaded));
    else if (kind == QLatin1String("destination unmounted"))
        unmountedDestination(pickOf(offloaded));
    else if (kind == QLatin1String("application restarted"))
        restartApp();
    else if (kind == QLatin1String("in another process"))
        inAnotherProcess(pickOf(fresh + offloaded));
    else if (kind == QLatin1String("take-up"))
        takeUp(pickOf(unfinished));
    else if (kind == QLatin1String("another card"))
        anotherCard(pickOf(unfinished));
    else if (kind == QLatin1String("card changed after success"))
        changeAfterSuccess(pickOf(offloaded));
    else if (kind == QLatin1String("two cards at once")) {
        const int a = m_dice.pick(fresh);
        fresh.removeAll(a);
        twoAtOnce(m_cards[a], m_cards[m_dice.pick(fresh)]);
    }
}

// Sets up a fault for the attempt about to start on `card`.
void GeneratedDay::arm(Card &card, const QString &why)
{
    QStringList kinds{QStringLiteral("none"), QStringLiteral("none")};
    for (const char *k : {"failed file", "destination full", "card pulled", "destination unmounted mid-copy",
                          "destination full mid-copy", "rewritten while read"})
        if (drawn(k))
            kinds.append(QString::fromLatin1(k));
    *m_pulled = false;
    const QString kind = m_dice.pick(kinds);
    if (kind == QLatin1String("failed file")) {
        // A folder where the copy's temporary file goes: that file fails on
        // that destination.
        const Dest &d = m_dice.pick(m_primary);
        const QString rel = m_dice.pick(card.expected.keys());
        const QFileInfo at(d.path + QLatin1Char('/') + card.roll + QLatin1Char('/') + rel);
        card.blockers.append(at.path() + QStringLiteral("/.") + at.fileName() + QStringLiteral(".vnpart"));
        QDir().mkpath(card.blockers.last() + QStringLiteral("/x"));
        note(why + QStringLiteral(": ") + rel + QStringLiteral(" blocked on ") + d.label);
    } else if (kind == QLatin1String("destination full")) {
        const Dest &d = m_dice.pick(m_primary);
        // The file system that holds the destination's folder: its image,
        // its slice, its view, or its store.
        const QString root = QFileInfo(d.path).path();
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(root).constData(), &s) == 0) {
            const qint64 free = qint64(s.f_bavail) * qint64(s.f_frsize);
            const qint64 leave = m_dice.between(0, 400'000);
            const QString filler = root + QStringLiteral("/.filler") + QString::number(m_filler.size());
            const int fd = ::open(QFile::encodeName(filler).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                if (free > leave)
                    ::posix_fallocate(fd, 0, free - leave);
                ::close(fd);
                m_filler.insert(filler, d.label);
                note(why + QStringLiteral(": ") + d.label + QStringLiteral(" full but ") + QString::number(leave) + QStringLiteral(" bytes"));
            }
        }
    } else if (kind == QLatin1String("destination unmounted mid-copy")) {
        // A disk (lazily) unmounted while the engine writes to it: what
        // it wrote stays on it, and it is mounted again after the attempt.
        QList<Dest *> unmountable;
        for (Dest &d : m_primary)
            if (!d.mountPoint.isEmpty() && d.mounted)
                unmountable.append(&d);
        if (!unmountable.isEmpty()) {
            Dest *d = m_dice.pick(unmountable);
            const int after = m_dice.between(1, 6);
            *m_pullAfter = after;
            m_away = d;
            *m_pullNow = [this, d] {
                if (m_layout.unmount(d->mountPoint))
                    d->mounted = false;
            };
            note(why + QStringLiteral(": ") + d->label + QStringLiteral(" unmounted at the engine's report ") + QString::number(after));
        }
    } else if (kind == QLatin1String("card pulled")) {
        const int after = m_dice.between(1, 6);
        *m_pullAfter = after;
        Card *c = &card;
        auto pulled = m_pulled;
        *m_pullNow = [this, c, pulled] {
            *pulled = true;
            pull(*c);
        };
        note(why + QStringLiteral(": card pulled at the engine's report ") + QString::number(after));
    } else if (kind == QLatin1String("destination full mid-copy")) {
        // The disk fills up (another program writes to it) once the copy
        // has begun: the checks before it found room.
        const Dest &d = m_dice.pick(m_primary);
        const QString root = QFileInfo(d.path).path();
        const QString filler = root + QStringLiteral("/.filler") + QString::number(m_filler.size());
        m_filler.insert(filler, d.label);
        const int after = m_dice.between(1, 4);
        *m_pullAfter = after;
        *m_pullNow = [root, filler] {
            struct statvfs s {};
            if (::statvfs(QFile::encodeName(root).constData(), &s) != 0)
                return;
            const int fd = ::open(QFile::encodeName(filler).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::posix_fallocate(fd, 0, qint64(s.f_bavail) * qint64(s.f_frsize));
                ::close(fd);
            }
        };
        note(why + QStringLiteral(": ") + d.label + QStringLiteral(" filled at the engine's report ") + QString::number(after));
    } else if (kind == QLatin1String("rewritten while read") && !card.expected.isEmpty()) {
        // The camera (or anyone) writes a file of the card while the job
        // reads the card: with a new time, as a writer leaves it.
        const QString rel = m_dice.pick(card.expected.keys());
        const int after = m_dice.between(1, 4);
        *m_pullAfter = after;
        Card *c = &card;
        *m_pullNow = [this, c, rel] {
            if (rewrite(*c, rel, false))
                m_rewrittenInJob = true;
        };
        note(why + QStringLiteral(": ") + rel + QStringLiteral(" rewritten on the card at the engine's report ")
             + QString::number(after));
    }
}

void GeneratedDay::disarm(Card &card)
{
    *m_pullAfter = 0;
    *m_pullNow = {};
    m_rewrittenInJob = false;
    if (m_away) {
        if (!m_away->mounted) {
            if (!m_layout.remount(m_away->device, m_away->mountPoint))
                fault(QStringLiteral("could not mount ") + m_away->label + QStringLiteral(" again"));
            m_away->mounted = true;
            note(m_away->label + QStringLiteral(" mounted again"));
        }
        m_away = nullptr;
    }
    if (!card.blockers.isEmpty() && m_dice.chance(0.8)) {
        for (const QString &blocker : std::as_const(card.blockers))
            QDir(blocker).removeRecursively();
        card.blockers.clear();
        note(QStringLiteral("the blocked folder removed"));
    }
    for (auto it = m_filler.begin(); it != m_filler.end();) {
        if (m_dice.chance(0.8)) {
            QFile::remove(it.key());
            note(QStringLiteral("room made again on ") + it.value());
            it = m_filler.erase(it);
        } else {
            ++it;
        }
    }
    if (!card.present && m_dice.chance(0.8))
        reinsert(card);
}

void GeneratedDay::pull(Card &card)
{
    if (!card.present)
        return;
    if (m_layout.asRoot())
        m_layout.unmount(card.view);
    else
        QDir().rename(card.view, card.view + QStringLiteral(".pulled"));
    card.present = false;
}

void GeneratedDay::reinsert(Card &card)
{
    if (card.present)
        return;
    if (m_layout.asRoot()) {
        m_layout.insert(card.truth, card.view, card.readOnly);
    } else {
        QDir().rename(card.view + QStringLiteral(".pulled"), card.view);
    }
    card.present = true;
    note(QStringLiteral("card ") + card.roll + QStringLiteral(" inserted again"));
}

// What a job said went wrong, for the day's log.
QString errorsOf(const JobRecord *job)
{
    return job->errors().isEmpty() ? QString() : QStringLiteral(" — ") + job->errors().join(QStringLiteral(" | "));
}

void GeneratedDay::offload(Card &card)
{
    reinsert(card);
    note(QStringLiteral("offload ") + card.roll + QStringLiteral(" (") + card.volume + (card.readOnly ? QStringLiteral(", read-only)") : QStringLiteral(")")));
    if (!checksAllow(card))
        return;
    arm(card, QStringLiteral("offload"));
    snapshot(card);
    WorkflowRun *run = m_center->start(QUrl::fromLocalFile(card.view), card.volume, QStringLiteral("A"), card.roll, false,
                                       std::nullopt);
    if (!run) {
        note(QStringLiteral("offload refused"));
        disarm(card);
        return;
    }
    card.run = run;
    if (!card.ids.contains(run->cardID))
        card.ids.append(run->cardID);
    card.readBack(run->cardID, false);
    idle();
    // A file rewritten while the offload read the card: the job read it
    // before (and must have seen the change when it ended) or after; the
    // card it may vouch for is the card as it is now.
    if (m_rewrittenInJob) {
        snapshot(card);
        card.readBack(run->cardID, false);
    }
    note(QStringLiteral("backup ") + QString::number(int(run->backup()->state())) + QStringLiteral(" ")
         + run->backup()->detail() + errorsOf(run->backup()));
    disarm(card);
}

void GeneratedDay::relaunch(Card &card, bool armed)
{
    if (!card.run || card.run->backup()->state() != JobState::failed)
        return;
    if (!card.present)
        reinsert(card);
    note(QStringLiteral("relaunch ") + card.roll);
    if (armed)
        arm(card, QStringLiteral("relaunch"));
    const Reading earlier = card.readingOf(card.run->cardID);
    snapshot(card);
    const int engines = *m_engineRuns;
    m_center->requeue(card.run, card.run->backup());
    idle();
    if (!card.run)
        return fault(QStringLiteral("the run of ") + card.roll + QStringLiteral(" went away during its relaunch"));
    afterTakingUp(card, card.run->cardID, earlier, *m_engineRuns != engines, *m_pulled, errorsOf(card.run->backup()));
    note(QStringLiteral("backup ") + QString::number(int(card.run->backup()->state())) + QStringLiteral(" ")
         + card.run->backup()->detail() + errorsOf(card.run->backup()));
    disarm(card);
}

QStringList GeneratedDay::fillersNamedBy(const Card &card) const
{
    if (!card.run || !card.run->backup())
        return {};
    QString refusals;
    for (const QString &e : card.run->backup()->errors())
        if (e.startsWith(QLatin1String("Place insuffisante sur ")))
            refusals += e + QLatin1Char('\n');
    QStringList out;
    for (auto it = m_filler.cbegin(); it != m_filler.cend(); ++it)
        for (const Dest &d : std::as_const(m_primary))
            if (d.label == it.value() && refusals.contains(d.path + QLatin1Char('/')))
                out.append(it.key());
    return out;
}

// The operator makes room on the disk a refusal named (deletes what still
// fills it), then presses "Relancer": an attempt that gets to reading the
// card and its earlier copies.
void GeneratedDay::roomThenRelaunch(Card &card)
{
    QStringList on;
    for (const QString &filler : fillersNamedBy(card)) {
        QFile::remove(filler);
        on.append(m_filler.take(filler));
    }
    if (!on.isEmpty())
        note(QStringLiteral("room made on ") + on.join(QStringLiteral(", ")) + QStringLiteral(" as the refusal asked"));
    relaunch(card, false);
}

// A copy an earlier attempt of a failed card made, a byte of it flipped
// (its size kept), then "Relancer": what that attempt secured counts only
// once read again.
void GeneratedDay::damagedThenRelaunch(Card &card)
{
    const QStringList proven = provenCopies(card.ids.last());
    if (proven.isEmpty())
        return;
    const QString copy = m_dice.pick(proven);
    if (damage(card, copy.section(QLatin1Char('\n'), 0, 0), QStringLiteral("damage: flip"), copy.section(QLatin1Char('\n'), 1)))
        roomThenRelaunch(card);
}

void GeneratedDay::afterTakingUp(Card &card, const QUuid &id, const Reading &earlier, bool engineRan, bool cut,
                                 const QString &said)
{
    snapshot(card); // a file rewritten during the attempt is the card's now
    // Refused as another card: right only where nothing the record knows by
    // its bytes is still on the card as it was. A card written with the
    // record's names, sizes and times and other bytes is just that, whether
    // a camera made it or the files of this card were rewritten in place:
    // its record keeps what it read, and the card is another to it.
    if (said.contains(QStringLiteral("c'est une autre carte"))) {
        card.readBy[id] = earlier;
        const QStringList kept = keptAsRecorded(card, id, earlier);
        if (!kept.isEmpty())
            return fault(card.roll + QStringLiteral(": refused as another card while ") + kept.join(QStringLiteral(", "))
                         + QStringLiteral(" still holds the bytes its record took"));
        card.anotherTo.insert(id);
        note(QStringLiteral("no file its record knows by its bytes is on the card as it was: another card to ")
             + card.roll + QStringLiteral("'s record"));
        return;
    }
    card.anotherTo.remove(id);
    if (!engineRan) {
        // Refused before it read anything: the record still reads the card
        // as it did.
        card.readBy[id] = earlier;
        return;
    }
    card.readBack(id, cut);
    // Only a card pulled out during the attempt, or a disk refused for room
    // before any file was read, may have kept the job from reading a file
    // the test changed keeping its size and its time to the second: nothing
    // it listed told it from what the record copied. Neither read the copies.
    const bool refusedForRoom = said.contains(QLatin1String("Place insuffisante sur "));
    if (cut || refusedForRoom) {
        CardState unread;
        for (const QString &rel : std::as_const(card.unseen))
            for (const CardState &state : earlier.states)
                if (state.contains(rel) && state.value(rel) != card.expected.value(rel))
                    unread.insert(rel, state.value(rel));
        if (!unread.isEmpty())
            card.readBy[id].states.append(unread);
        return;
    }
    // Whatever its end, a job that took the card up read the copies it
    // kept before trusting them.
    readAgain(id, true);
}

QStringList GeneratedDay::keptAsRecorded(const Card &card, const QUuid &id, const Reading &earlier)
{
    QStringList out;
    const std::optional<oracle::LibCard> record = recordOf(id);
    if (!record)
        return out;
    for (const oracle::LibFile &f : record->files) {
        if (f.hash.isEmpty())
            continue;
        const QString path = f.sourceRelativePath.isEmpty() ? f.relativePath : f.sourceRelativePath;
        const auto now = card.expected.constFind(path);
        if (now == card.expected.cend() || now->size != f.size)
            continue;
        const QString mine = now->of(record->algorithm);
        // A kind the oracle does not compute: the bytes as the record read them.
        const bool same = mine.isEmpty() ? f.secured() && earlier.holds(path, *now)
                                         : mine.compare(f.hash, Qt::CaseInsensitive) == 0;
        if (same)
            out.append(path);
    }
    return out;
}

void GeneratedDay::takeUp(Card &card, bool armed)
{
    const QUuid id = card.ids.last();
    reinsert(card);
    note(QStringLiteral("take-up (Reprendre) of ") + card.roll);
    if (armed)
        arm(card, QStringLiteral("take-up"));
    const Reading earlier = card.readingOf(id);
    snapshot(card);
    const int engines = *m_engineRuns;
    WorkflowRun *run = m_center->takeUp(id, sourceAt(card.view, card.volume));
    if (!run) {
        note(QStringLiteral("take-up refused"));
        card.readBy[id] = earlier;
        disarm(card);
        return;
    }
    card.run = run;
    idle();
    afterTakingUp(card, id, earlier, *m_engineRuns != engines, *m_pulled,
                  card.run && card.run->backup() ? errorsOf(card.run->backup()) : QString());
    if (card.run)
        note(QStringLiteral("backup ") + QString::number(int(card.run->backup()->state())) + QStringLiteral(" ")
             + card.run->backup()->detail() + errorsOf(card.run->backup()));
    disarm(card);
}

// Another card, that took this one's volume name, at its mount point when
// its copy is taken up: the same folders and names with other bytes, or
// other names. Nothing of the record may take that card's bytes.
void GeneratedDay::anotherCard(Card &card)
{
    const QUuid id = card.ids.last();
    const QString other = card.truth + QStringLiteral("-autre") + QString::number(stepsRun);
    const bool sameNames = m_dice.chance(0.6);
    int n = 0;
    for (auto it = card.expected.cbegin(); it != card.expected.cend(); ++it, ++n) {
        if (it.key().startsWith(QLatin1String("ascmhl/")))
            continue;
        const QString rel = sameNames ? it.key()
                                      : QFileInfo(it.key()).path() + QStringLiteral("/Z%1.MP4").arg(n, 3, 10, QLatin1Char('0'));
        if (!writeFile(other + QLatin1Char('/') + rel, m_dice.bytes(std::max<qint64>(it->size, 1))))
            return fault(QStringLiteral("cannot make another card: ") + m_layout.why());
    }
    pull(card);
    if (m_layout.asRoot()) {
        if (!m_layout.insert(other, card.view, card.readOnly))
            return fault(QStringLiteral("cannot insert another card: ") + m_layout.why());
    } else if (!QDir().rename(other, card.view)) {
        return fault(QStringLiteral("cannot insert another card at ") + card.view);
    }
    card.impostor = other;
    const bool relaunchIt = card.run && card.run->backup() && card.run->backup()->state() == JobState::failed;
    note(QStringLiteral("another card (") + (sameNames ? QStringLiteral("same names, other bytes") : QStringLiteral("other names"))
         + QStringLiteral(") at ") + card.roll + QStringLiteral("'s place, then ")
         + (relaunchIt ? QStringLiteral("relaunch") : QStringLiteral("take-up")));
    const Reading earlier = card.readingOf(id);
    const QString kept = card.ids.size() == 1 ? keptOf(id) : QStringLiteral("earlier records");
    const bool nothingKept = kept.isEmpty();
    if (kept.startsWith(QLatin1String("no file record")))
        note(QStringLiteral("the record of ") + card.roll + QStringLiteral(" holds ") + kept);
    if (relaunchIt) {
        m_center->requeue(card.run, card.run->backup());
    } else if (WorkflowRun *run = m_center->takeUp(id, sourceAt(card.view, card.volume))) {
        card.run = run;
    } else {
        note(QStringLiteral("take-up refused"));
    }
    idle();
    if (card.run && card.run->backup())
        note(QStringLiteral("backup ") + QString::number(int(card.run->backup()->state())) + QStringLiteral(" ")
             + card.run->backup()->detail() + errorsOf(card.run->backup()));
    // A record that kept nothing of its card (an offload killed before it
    // wrote one file record or one history) has nothing to tell another
    // card of the same volume name by: taking up what stands in the slot is
    // all anyone could do, and from now on that card is the record's. The
    // first card goes back to the drawer; its copies an earlier attempt left
    // at its paths must still lie somewhere, moved aside.
    if (nothingKept && !foldersOf(id).isEmpty() && !keptOf(id).isEmpty()) {
        note(QStringLiteral("the record had kept nothing of ") + card.roll
             + QStringLiteral(": the card in its place is its card from now on"));
        keepMovedAside(id);
        if (m_layout.asRoot()) {
            card.truth = other;
        } else {
            // The first card lies pulled under "<view>.pulled"; the one in
            // the slot keeps the view, which is its truth here.
            QDir().rename(card.view + QStringLiteral(".pulled"), other);
        }
        card.impostor.clear();
        card.unseen.clear();
        card.present = true;
        snapshot(card);
        card.everRead = {card.expected};
        card.readBy.clear();
        card.readBack(id, false);
        return;
    }
    // Whatever it did, the record's card is still the one it read.
    card.readBy[id] = earlier;
    if (m_layout.asRoot())
        m_layout.unmount(card.view);
    else
        QDir().rename(card.view, other);
    card.impostor.clear();
    reinsert(card);
}

void GeneratedDay::extraCopy(Card &card, CardIn in, const Dest *to)
{
    const Dest &target = to ? *to : m_dice.pick(m_extra);
    if (in == CardIn::in)
        reinsert(card);
    else if (in == CardIn::out || m_dice.chance(0.25))
        pull(card);
    // A file of the card rewritten while the copy reads the card.
    QString rewritten;
    if (card.present && drawn("rewritten while read") && m_dice.chance(0.3) && !card.expected.isEmpty())
        rewritten = m_dice.pick(card.expected.keys());
    note(QStringLiteral("extra copy of ") + card.roll + QStringLiteral(" to ") + target.label
         + (card.present ? QString() : QStringLiteral(", card pulled"))
         + (rewritten.isEmpty() ? QString() : QStringLiteral(", ") + rewritten + QStringLiteral(" rewritten on the card once it reads")));
    const QUuid id = card.ids.last();
    const bool present = card.present;
    // It reads the card where the card is there as its record holds it,
    // else a copy.
    const bool readsCard = present && extraCopyReadsCard(id, card);
    const QString readFrom = readsCard ? QString() : extraCopySource(id);
    m_center->schedule(id, false, QUrl::fromLocalFile(target.path), {}, {});
    JobRecord *job = nullptr;
    if (WorkflowRun *r = m_center->runs().isEmpty() ? nullptr : m_center->runs().first())
        job = r->firstJob(JobKind::copyTo);
    // The rewrite lands on the main thread when the job's first report
    // comes through, which may be after the job's own thread last listed
    // the card: only the job's words tell whether it saw the change.
    auto landed = std::make_shared<bool>(false);
    const CardState before = card.expected;
    if (job && !rewritten.isEmpty()) {
        Card *c = &card;
        QObject::connect(job, &JobRecord::changed, job, [this, job, c, rewritten, landed] {
            if (!*landed && job->progress() > 0)
                *landed = rewrite(*c, rewritten, false);
        });
    }
    idle();
    if (job)
        note(QStringLiteral("extra copy ") + QString::number(int(job->state())) + QStringLiteral(" ") + job->detail()
             + QStringLiteral(" ") + job->errors().join(QStringLiteral(" | ")));
    // Refused before it read anything (this disk already holds a copy of
    // the card, no source it may read, no room on it, the chosen folder's
    // disk away, its folder not made there): it read neither the card nor
    // a copy.
    const QString said = job ? job->errors().join(QLatin1Char('\n')) : QString();
    const bool refused = job
                         && (job->state() == JobState::cancelled || !target.mounted
                             || said.contains(QLatin1String("Place insuffisante sur "))
                             || said.startsWith(QStringLiteral("Impossible de créer ") + target.path + QLatin1Char('/')));
    if (!refused && readsCard) {
        // Only a line about the card's file tells that the copy saw it
        // change: its path on the card (bytes other than the record's, a
        // read that failed) or the card listed again. A line about the new
        // folder (a write that failed, the copy missing there, or other
        // bytes found there, as a folder left by an earlier copy holds) says
        // nothing of what the card held.
        const QString onCard = card.view + QLatin1Char('/') + rewritten;
        const bool named = job && std::any_of(job->errors().cbegin(), job->errors().cend(), [&](const QString &line) {
                               return line.contains(onCard)
                                      || (line.startsWith(rewritten + QStringLiteral(" : "))
                                          && line.contains(QStringLiteral(" la carte pendant la copie")));
                           });
        const bool afterItsLook = *landed && !named;
        if (afterItsLook)
            note(rewritten + QStringLiteral(" rewritten after the copy's last look at the card: the next job's to notice"));
        readWholeByAnExtraCopy(card, id, job ? job->errors() : QStringList(), afterItsLook ? rewritten : QString(),
                               before);
    } else if (!refused && target.mounted) {
        // It read the copy it took for the card (none when the chosen
        // folder's disk is away: refused before reading anything).
        readAsSource(id, readFrom);
    }
    if (!card.present && m_dice.chance(0.7))
        reinsert(card);
}

// A byte of the copy an extra copy will read for the card flipped (its
// size kept), then that extra copy with the card out: what it copies from
// there is not the card's, and only its reading tells.
void GeneratedDay::damagedSourceCopied(Card &card)
{
    pull(card);
    const QString source = extraCopySource(card.ids.last());
    // Damage the test made there before is another step's to find.
    const QString earlier = unreadKey(card.ids.last(), source, {});
    const bool hurtBefore = std::any_of(m_unread.cbegin(), m_unread.cend(), [&](const QString &k) { return k.startsWith(earlier); });
    if (source.isEmpty() || hurtBefore) {
        reinsert(card);
        return;
    }
    bool damaged = false;
    for (int tries = 0; tries < 4 && !damaged; ++tries)
        damaged = damage(card, source, QStringLiteral("damage: flip"));
    if (!damaged) {
        reinsert(card);
        return;
    }
    note(QStringLiteral("then an extra copy of ") + card.roll + QStringLiteral(" reads that copy"));
    extraCopy(card, CardIn::out);
}

const Dest *GeneratedDay::extraDiskWithout(const QUuid &id)
{
    const QStringList folders = foldersOf(id);
    QList<const Dest *> free;
    for (const Dest &d : std::as_const(m_extra))
        if (d.mounted && std::none_of(folders.cbegin(), folders.cend(), [&d](const QString &f) {
                return f.startsWith(d.path + QLatin1Char('/'));
            }))
            free.append(&d);
    return free.isEmpty() ? nullptr : m_dice.pick(free);
}

// A ready card the camera went on writing to (a clip added), then "Copier
// vers" a disk that holds no copy of it yet, the card in: the copy reads
// the card as it is, and what it copies of the new clip the record must
// hold (the card is not ready until that clip is on enough disks).
void GeneratedDay::grownThenExtraCopy(Card &card)
{
    const Dest *to = extraDiskWithout(card.ids.last());
    if (!to)
        return;
    changeAfterSuccess(card, QStringLiteral("added"));
    extraCopy(card, CardIn::in, to);
}

// A file an earlier attempt of an unfinished card secured, rewritten on the
// card keeping its size and its time to the second (as a tool that puts the
// time back leaves it), then room made and "Relancer" (this session's failed
// run) or "Reprendre": only the card's bytes tell the file from the one its
// copies hold, and the attempt must read them before keeping those copies.
void GeneratedDay::securedChangedThenTakenUp(Card &card)
{
    const QStringList secured = securedFiles(card.ids.last());
    if (secured.isEmpty())
        return;
    const QString rel = m_dice.pick(secured);
    if (!rewrite(card, rel, true))
        return;
    note(QStringLiteral("card ") + card.roll + QStringLiteral(" changed: ") + rel
         + QStringLiteral(" (secured by an earlier attempt; size and time to the second kept)"));
    // A disk refused for room would keep the attempt from reading anything.
    QStringList on;
    for (auto it = m_filler.cbegin(); it != m_filler.cend(); ++it) {
        QFile::remove(it.key());
        on.append(it.value());
    }
    m_filler.clear();
    if (!on.isEmpty())
        note(QStringLiteral("room made on ") + on.join(QStringLiteral(", ")));
    if (card.run && card.run->backup() && card.run->backup()->state() == JobState::failed)
        relaunch(card, false);
    else
        takeUp(card, false);
}

void GeneratedDay::reverify(Card &card)
{
    note(QStringLiteral("re-verification of ") + card.roll);
    const QUuid id = card.ids.last();
    readAgain(id);
    m_center->schedule(id, true, std::nullopt, {}, {});
    idle();
    if (WorkflowRun *r = m_center->runs().isEmpty() ? nullptr : m_center->runs().first())
        if (JobRecord *job = r->firstJob(JobKind::reverify))
            note(QStringLiteral("re-verification ") + QString::number(int(job->state())) + QStringLiteral(" ") + job->detail()
                 + errorsOf(job));
}

QStringList GeneratedDay::provenCopies(const QUuid &id)
{
    QString error;
    m_store->saveNow();
    const auto library = oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
    if (!library)
        return {};
    const oracle::LibCard lib = library->value(oracle::bare(id.toString()));
    QStringList out;
    for (const oracle::LibFile &f : lib.files) {
        if (!f.secured() || !f.sourceRelativePath.isEmpty() || f.relativePath.startsWith(QLatin1String("ascmhl/"))
            || f.relativePath.contains(QLatin1String("/ascmhl/")))
            continue;
        for (int i : f.verifiedDestinations)
            if (i >= 0 && i < lib.destinationPaths.size() && !f.storedPaths.contains(i))
                out.append(lib.destinationPaths.at(i) + QLatin1Char('\n') + f.relativePath);
    }
    return out;
}

QStringList GeneratedDay::securedFiles(const QUuid &id)
{
    QStringList out;
    for (const QString &copy : provenCopies(id))
        out.append(copy.section(QLatin1Char('\n'), 1));
    out.removeDuplicates();
    return out;
}

bool GeneratedDay::damage(Card &card, const QString &onlyFolder, const QString &onlyKind, const QString &onlyFile)
{
    const QStringList folders = foldersOf(card.ids.last());
    if (folders.isEmpty())
        return false;
    const int index = onlyFolder.isEmpty() ? m_dice.below(int(folders.size())) : int(folders.indexOf(onlyFolder));
    if (index < 0)
        return false;
    const QString folder = folders.at(index);
    // A damage aimed at one copy hurts a file of the card, not a history.
    QStringList files;
    for (const QString &rel : card.expected.keys())
        if (onlyKind.isEmpty() || (!rel.startsWith(QLatin1String("ascmhl/")) && !rel.contains(QLatin1String("/ascmhl/"))))
            files.append(rel);
    if (files.isEmpty())
        return false;
    const QString rel = onlyFile.isEmpty() ? m_dice.pick(files) : onlyFile;
    const QString path = folder + QLatin1Char('/') + rel;
    QFileInfo at(path);
    if (!at.exists() || at.isSymLink())
        return false;
    QStringList kinds;
    for (const char *k : {"damage: flip", "damage: truncate", "damage: delete", "damage: link"})
        if (drawn(k))
            kinds.append(QString::fromLatin1(k));
    const QString kind = onlyKind.isEmpty() ? m_dice.pick(kinds) : onlyKind;
    bool done = false;
    QStringList hurt{rel};
    if (kind == QLatin1String("damage: flip")) {
        QFile f(path);
        if (at.size() > 0 && f.open(QIODevice::ReadWrite)) {
            const qint64 offset = m_dice.below(int(at.size()));
            f.seek(offset);
            char ch = 0;
            f.getChar(&ch);
            f.seek(offset);
            done = f.putChar(char(ch ^ (1 << m_dice.below(8))));
        }
    } else if (kind == QLatin1String("damage: truncate")) {
        done = at.size() > 0 && QFile::resize(path, m_dice.below(int(at.size())));
    } else if (kind == QLatin1String("damage: delete")) {
        done = QFile::remove(path);
    } else {
        // A link to the same file on another destination, or on the card.
        QString other = card.view + QLatin1Char('/') + rel;
        if (folders.size() > 1 && m_dice.chance(0.7))
            other = folders.at((index + 1) % folders.size()) + QLatin1Char('/') + rel;
        done = QFile::remove(path) && QFile::link(other, path);
        if (done && m_dice.chance(0.5)) {
            // The copy's history goes too, and with it whatever the card's
            // own history at its root left there.
            QDir(folder + QStringLiteral("/ascmhl")).removeRecursively();
            for (const QString &file : card.expected.keys())
                if (file.startsWith(QLatin1String("ascmhl/")))
                    hurt.append(file);
            note(QStringLiteral("history removed on ") + folder);
        }
    }
    if (!done)
        return false;
    for (const QString &file : std::as_const(hurt)) {
        m_damaged.insert(folder + QLatin1Char('\n') + file);
        // Damaged by the test, not lost by the application.
        m_good.remove(folder + QLatin1Char('\n') + file);
        for (const QUuid &id : std::as_const(card.ids))
            if (foldersOf(id).contains(folder))
                m_unread.insert(unreadKey(id, folder, file));
    }
    note(kind + QStringLiteral(" on ") + folder + QStringLiteral(" : ") + rel);
    return true;
}

// The card's root history gains a generation after an offload (another
// tool sealed it again): the copies' histories no longer go on from it.
void GeneratedDay::sealAgain(Card &card)
{
    bool byTool = m_tool && m_tool->found() && m_dice.chance(0.5);
    QString why;
    const bool sealed = sealCard(card.truth, byTool, &why);
    note(QStringLiteral("card ") + card.roll + QStringLiteral(" sealed again at its root by ")
         + (byTool ? QStringLiteral("the tool") : QStringLiteral("the oracle's writer"))
         + (sealed ? QString() : QStringLiteral(", refused: ") + why));
}

void GeneratedDay::changeCard(Card &card)
{
    // Bytes of a file the first attempt secured, same size, changed on the
    // card before the next attempt; or a file added.
    // Half the time as a tool that puts the file's time back leaves it:
    // only its bytes tell it from the file secured.
    const QStringList secured = securedFiles(card.ids.last());
    const QString rel = m_dice.pick(secured.isEmpty() ? card.expected.keys() : secured);
    const QString path = card.truth + QLatin1Char('/') + rel;
    if (m_dice.chance(0.8) && QFileInfo(path).size() > 0) {
        const bool keepTime = m_dice.chance(0.5);
        if (!rewrite(card, rel, keepTime))
            return;
        note(QStringLiteral("card ") + card.roll + QStringLiteral(" changed: ") + rel
             + (keepTime ? QStringLiteral(" (size and time to the second kept)") : QString()));
    } else {
        const QString added = QFileInfo(rel).path() + QStringLiteral("/AJOUT") + QString::number(stepsRun) + QStringLiteral(".MP4");
        QFile n(card.truth + QLatin1Char('/') + added);
        if (!n.open(QIODevice::WriteOnly))
            return;
        n.write(m_dice.bytes(m_dice.between(1000, 100'000)));
        note(QStringLiteral("card ") + card.roll + QStringLiteral(" gained ") + added);
    }
}

bool GeneratedDay::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return m_layout.failWith(QStringLiteral("writing ") + path + QStringLiteral(": ") + f.errorString());
    return true;
}

bool GeneratedDay::rewrite(Card &card, const QString &relative, bool keepTime)
{
    const QString path = card.truth + QLatin1Char('/') + relative;
    QFile f(path);
    const QDateTime was = QFileInfo(path).lastModified();
    if (f.size() == 0 || !f.open(QIODevice::ReadWrite))
        return false;
    const qint64 length = std::min<qint64>(10'000, f.size());
    f.seek(m_dice.below(int(f.size() - length + 1)));
    f.write(m_dice.bytes(length));
    // The bytes land before the time is set: a write still buffered when
    // the file is closed would give it the time of now.
    if (!f.flush())
        return false;
    // The library keeps times to the second: "kept" is the same second, a
    // new one two seconds on.
    f.setFileTime(keepTime ? was : was.addSecs(2), QFileDevice::FileModificationTime);
    f.close();
    if (keepTime)
        card.unseen.insert(relative);
    else
        card.unseen.remove(relative);
    return true;
}

// A card whose copy went through changes afterwards (the camera went on, a
// file was renamed or deleted on it): the next job that reads the card is
// the one to notice.
void GeneratedDay::changeAfterSuccess(Card &card, const QString &onlyKind)
{
    QStringList files;
    for (const QString &rel : card.expected.keys())
        if (!rel.startsWith(QLatin1String("ascmhl/")) && !rel.contains(QLatin1String("/ascmhl/")))
            files.append(rel);
    if (files.isEmpty())
        return;
    QStringList kinds{QStringLiteral("rewritten"), QStringLiteral("rewritten, time kept"), QStringLiteral("added")};
    if (drawn("card files renamed or deleted"))
        kinds << QStringLiteral("deleted") << QStringLiteral("renamed") << QStringLiteral("swapped");
    const QString kind = onlyKind.isEmpty() ? m_dice.pick(kinds) : onlyKind;
    const QString rel = m_dice.pick(files);
    const QString path = card.truth + QLatin1Char('/') + rel;
    QString what;
    if (kind.startsWith(QLatin1String("rewritten"))) {
        if (!rewrite(card, rel, kind.endsWith(QLatin1String("kept"))))
            return;
        what = kind + QStringLiteral(": ") + rel;
    } else if (kind == QLatin1String("added")) {
        const QString added = QFileInfo(rel).path() + QStringLiteral("/C9%1.MP4").arg(stepsRun, 3, 10, QLatin1Char('0'));
        if (!writeFile(card.truth + QLatin1Char('/') + added, m_dice.bytes(m_dice.between(20'000, 200'000))))
            return;
        what = QStringLiteral("added: ") + added;
    } else if (kind == QLatin1String("deleted")) {
        if (!QFile::remove(path))
            return;
        what = QStringLiteral("deleted: ") + rel;
    } else if (kind == QLatin1String("renamed")) {
        const QString to = QFileInfo(rel).path() + QStringLiteral("/R%1_").arg(stepsRun) + QFileInfo(rel).fileName();
        if (!QFile::rename(path, card.truth + QLatin1Char('/') + to))
            return;
        what = QStringLiteral("renamed: ") + rel + QStringLiteral(" -> ") + to;
    } else {
        QString other = m_dice.pick(files);
        if (other == rel)
            return;
        const QString a = path, b = card.truth + QLatin1Char('/') + other, t = a + QStringLiteral(".swap");
        if (!QFile::rename(a, t) || !QFile::rename(b, a) || !QFile::rename(t, b))
            return;
        what = QStringLiteral("swapped: ") + rel + QStringLiteral(" <-> ") + other;
    }
    note(QStringLiteral("card ") + card.roll + QStringLiteral(" changed after its copy, ") + what);
}

// Two cards offloaded together, the second taking the first's volume name.
void GeneratedDay::twoAtOnce(Card &first, Card &second)
{
    second.volume = first.volume;
    reinsert(first);
    reinsert(second);
    note(QStringLiteral("offload ") + first.roll + QStringLiteral(" and ") + second.roll + QStringLiteral(" at once (")
         + first.volume + QLatin1Char(')'));
    for (Card *card : {&first, &second}) {
        if (!checksAllow(*card))
            continue;
        snapshot(*card);
        WorkflowRun *run = m_center->start(QUrl::fromLocalFile(card->view), card->volume, QStringLiteral("A"), card->roll,
                                           false, std::nullopt);
        if (!run) {
            note(QStringLiteral("offload of ") + card->roll + QStringLiteral(" refused"));
            continue;
        }
        card->run = run;
        if (!card->ids.contains(run->cardID))
            card->ids.append(run->cardID);
        card->readBack(run->cardID, false);
    }
    idle();
    for (Card *card : {&first, &second})
        if (card->run)
            note(card->roll + QStringLiteral(" backup ") + QString::number(int(card->run->backup()->state()))
                 + QStringLiteral(" ") + card->run->backup()->detail() + errorsOf(card->run->backup()));
}

// Whether the station's checks before a copy let this offload start, where
// they may refuse it: a template sending every card into one folder, or a
// card offloaded again under the roll its earlier record holds (that
// record's copies are in its folder, whatever the card holds now).
bool GeneratedDay::checksAllow(const Card &card)
{
    if (!m_oneFolder && card.ids.isEmpty())
        return true;
    auto lines = std::make_shared<std::optional<QList<PreflightItem>>>();
    m_center->preflight(QUrl::fromLocalFile(card.view), card.volume, std::nullopt, QStringLiteral("A"), card.roll,
                        std::nullopt, std::nullopt, m_center.get(),
                        [lines](const QList<PreflightItem> &checks, const Preflight::Earlier &) { *lines = checks; });
    if (!QTest::qWaitFor([lines] { return lines->has_value(); }, 60000)) {
        fault(QStringLiteral("the checks before the copy of ") + card.roll + QStringLiteral(" never answered"));
        return false;
    }
    QStringList refused;
    for (const PreflightItem &item : **lines)
        if (item.level == PreflightItem::Level::error)
            refused.append(item.text);
    if (refused.isEmpty())
        return true;
    note(QStringLiteral("offload of ") + card.roll + QStringLiteral(" refused by the checks: ")
         + refused.join(QStringLiteral(" | ")));
    return false;
}

void GeneratedDay::unmountedDestination(Card &card)
{
    QList<Dest *> unmountable;
    for (Dest &d : m_primary)
        if (!d.mountPoint.isEmpty())
            unmountable.append(&d);
    for (Dest &d : m_extra)
        if (!d.mountPoint.isEmpty())
            unmountable.append(&d);
    if (unmountable.isEmpty())
        return;
    Dest *d = m_dice.pick(unmountable);
    if (!m_layout.unmount(d->mountPoint))
        return;
    d->mounted = false;
    note(d->label + QStringLiteral(" unmounted"));
    // "Relancer" is offered on a failed copy only.
    const bool failed = card.run && card.run->backup() && card.run->backup()->state() == JobState::failed;
    const int job = m_dice.below(3);
    if (job == 0)
        reverify(card);
    else if (job == 1 || !failed)
        extraCopy(card);
    else
        relaunch(card);
    if (!m_layout.remount(d->device, d->mountPoint))
        fault(QStringLiteral("could not mount ") + d->label + QStringLiteral(" again"));
    d->mounted = true;
    note(d->label + QStringLiteral(" mounted again"));
}

void GeneratedDay::restartApp()
{
    note(QStringLiteral("application restarted"));
    closeApp();
    openApp();
    idle();
}

// The application as a separate process (this program, in its child
// role) for one job, with a fault of the fault library: killed at the n-th
// block written or at the n-th rename into a history, a read error on a file
// of the card, a block of a copy landing wrong on its disk; then started
// again in this process.
void GeneratedDay::inAnotherProcess(Card &card, const QString &onlyAction, const QString &onlyFault)
{
    const QString shim = qEnvironmentVariable("RAVESK_FAULT_SHIM");
    if (shim.isEmpty() || !QFile::exists(shim))
        return fault(QStringLiteral("no fault library (RAVESK_FAULT_SHIM) for a step in another process"));
    // The job.
    QString library;
    const std::optional<QHash<QString, oracle::LibCard>> lib =
        card.ids.isEmpty() ? std::nullopt
                           : oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &library);
    const bool ready = lib && lib->value(oracle::bare(card.ids.last().toString())).claimsReady();
    QStringList actions;
    if (card.ids.isEmpty()) {
        actions << QStringLiteral("offload");
    } else {
        actions << QStringLiteral("copyto");
        if (drawn("offload again"))
            actions << QStringLiteral("offload");
        if (drawn("take-up") && !ready)
            actions << QStringLiteral("takeup") << QStringLiteral("takeup");
        if (drawn("killed during a follow-up"))
            actions << QStringLiteral("reverify");
    }
    const QString action = onlyAction.isEmpty() ? m_dice.pick(actions) : onlyAction;
    if (action == QLatin1String("offload") && !checksAllow(card))
        return;
    const bool readsCard = action != QLatin1String("reverify");
    const bool writes = action != QLatin1String("reverify");
    // The fault.
    QStringList faultKinds;
    if (drawn("killed"))
        faultKinds << QStringLiteral("killed") << QStringLiteral("killed");
    QStringList readable; // files of the card big enough to fail a read
    for (auto it = card.expected.cbegin(); it != card.expected.cend(); ++it)
        if (it->size >= 8192)
            readable.append(it.key());
    if (readsCard && drawn("card read errors") && !readable.isEmpty())
        faultKinds << QStringLiteral("read error");
    if (writes && drawn("write lands wrong"))
        faultKinds << QStringLiteral("write wrong");
    if (!onlyFault.isEmpty())
        faultKinds = QStringList{onlyFault};
    if (faultKinds.isEmpty())
        return;
    const QString faultKind = m_dice.pick(faultKinds);
    // A job drawn for itself goes to a disk that holds no copy of the card
    // yet: one refused as made already would test nothing.
    const Dest *fresh = onlyAction.isEmpty() || card.ids.isEmpty() ? nullptr : extraDiskWithout(card.ids.last());
    if (!onlyAction.isEmpty() && !fresh)
        return;
    const Dest &target = fresh ? *fresh : m_dice.pick(m_extra);
    // What an extra copy will read, the card in, by the record as it is.
    reinsert(card);
    const bool copyReadsCard = action == QLatin1String("copyto") && extraCopyReadsCard(card.ids.last(), card);
    const QString readFrom =
        action == QLatin1String("copyto") && !copyReadsCard ? extraCopySource(card.ids.last()) : QString();
    closeApp();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), shim);
    env.insert(QStringLiteral("RAVESK_ORACLE_CHILD"), action);
    env.insert(QStringLiteral("RAVESK_ORACLE_SOURCE"), card.view);
    env.insert(QStringLiteral("RAVESK_ORACLE_VOLUME"), card.volume);
    env.insert(QStringLiteral("RAVESK_ORACLE_ROLL"), card.roll);
    env.insert(QStringLiteral("RAVESK_ORACLE_TARGET"), target.path);
    if (!card.ids.isEmpty())
        env.insert(QStringLiteral("RAVESK_ORACLE_CARD"), card.ids.last().toString());
    QString how;
    if (faultKind == QLatin1String("killed")) {
        env.insert(QStringLiteral("RAVESK_KILL_WHEN"), m_dice.chance(0.5) ? QStringLiteral("after") : QStringLiteral("before"));
        if (writes && m_dice.chance(0.6)) {
            qint64 bytes = 0;
            for (const oracle::Digest &d : std::as_const(card.expected))
                bytes += d.size;
            const int blocks = int(bytes >> 16) * (action == QLatin1String("copyto") ? 1 : int(m_primary.size())) + 2;
            const int n = m_dice.between(1, blocks);
            env.insert(QStringLiteral("RAVESK_KILL_WRITE_AT"), QString::number(n));
            how = QStringLiteral("killed at its write ") + QString::number(n);
        } else {
            const QString text = m_dice.chance(0.5) ? QStringLiteral("/ascmhl/") : QLatin1Char('/') + card.roll + QLatin1Char('/');
            const int n = m_dice.between(1, 6);
            env.insert(QStringLiteral("RAVESK_KILL_PATH"), text);
            env.insert(QStringLiteral("RAVESK_KILL_AT"), QString::number(n));
            how = QStringLiteral("killed at its rename ") + QString::number(n) + QStringLiteral(" into ") + text;
        }
    } else if (faultKind == QLatin1String("read error")) {
        const QString rel = m_dice.pick(readable);
        env.insert(QStringLiteral("RAVESK_EIO_PATH"), card.view + QLatin1Char('/') + rel);
        how = QStringLiteral("a read error on the card's ") + rel;
    } else {
        const QString folder = action == QLatin1String("copyto") ? target.path : m_dice.pick(m_primary).path;
        // Drawn for itself, the first block lands wrong: one the card's
        // files surely reach.
        const int n = onlyFault.isEmpty() ? m_dice.between(1, 4) : 1;
        env.insert(QStringLiteral("RAVESK_FLIP_WRITE_PATH"), folder + QLatin1Char('/'));
        env.insert(QStringLiteral("RAVESK_FLIP_WRITE_AT"), QString::number(n));
        how = QStringLiteral("its block ") + QString::number(n) + QStringLiteral(" written wrong on ") + folder;
    }
    const QUuid before = card.ids.isEmpty() ? QUuid() : card.ids.last();
    const Reading earlier = before.isNull() ? Reading{} : card.readingOf(before);
    if (action == QLatin1String("offload") || action == QLatin1String("takeup"))
        snapshot(card);
    else if (copyReadsCard)
        readByAnExtraCopy(card, before);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    const bool ended = child.waitForFinished(90000);
    const bool killed = child.exitStatus() == QProcess::CrashExit;
    bool engineRan = false;
    bool refused = false; // a job not started ("non lancé"): it read nothing
    QStringList said;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("card ")) {
            const QUuid id(QString::fromLatin1(line.mid(5).trimmed()));
            if (!card.ids.contains(id))
                card.ids.append(id);
            card.readBack(id, false);
        } else if (line.startsWith("engine")) {
            engineRan = true;
        } else if (line.startsWith("job ")) {
            said.append(QString::fromUtf8(line.mid(4)));
            refused = refused || line.contains(QByteArray(" " + QByteArray::number(int(JobState::cancelled)) + " non lancé"));
        }
    }
    note((action == QLatin1String("copyto") ? QString(QStringLiteral("extra copy of ") + card.roll + QStringLiteral(" to ") + target.label)
          : action == QLatin1String("takeup") ? QString(QStringLiteral("take-up of ") + card.roll)
          : action == QLatin1String("reverify") ? QString(QStringLiteral("re-verification of ") + card.roll)
                                                 : QString(QStringLiteral("offload of ") + card.roll))
         + QStringLiteral(" in a process, ") + how
         + (killed ? QStringLiteral(": killed") : QStringLiteral(": ended by itself, rc ") + QString::number(child.exitCode()))
         + (said.isEmpty() ? QString() : QStringLiteral(" — ") + said.join(QStringLiteral(" | "))));
    if (!ended) {
        child.kill();
        child.waitForFinished();
        fault(QStringLiteral("the application's process never ended"));
    }
    if (action == QLatin1String("takeup"))
        afterTakingUp(card, before, earlier, engineRan, killed, said.join(QLatin1Char('\n')));
    else if (action == QLatin1String("reverify") && !killed)
        readAgain(before);
    else if (copyReadsCard && !killed && !refused)
        readWholeByAnExtraCopy(card, before,
                               said.join(QStringLiteral(" | ")).split(QRegularExpression(QStringLiteral(" — | \\| "))));
    else if (!killed && !refused) {
        readAsSource(before, readFrom);
    }
    openApp();
    idle();
    // A record the killed process made but never wrote to the library file
    // (killed within the save's delay) was never held: not lost.
    if (killed) {
        QString error;
        m_store->saveNow();
        const std::optional<QHash<QString, oracle::LibCard>> library = oracle::readLibrary(
            AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
        for (const QUuid &id : QList<QUuid>(card.ids))
            if (library && !library->contains(oracle::bare(id.toString()))) {
                card.ids.removeAll(id);
                card.readBy.remove(id);
                note(QStringLiteral("its record never reached the library file"));
            }
    }
}

// What keeps a history the card holds (at its root or in a folder) from
// being whole, as the oracle reads it: a chain that is no chain, a
// generation it records missing or changed, a generation it does not
// record, a file it vouches for that the card no longer holds as it
// vouched (in the newest generation naming it, or in any with `every`).
// Empty when every history of the card is whole. Such a history proves
// nothing and is copied by no station: the card can never be ready until
// someone mends it.
QString brokenHistoryOn(const Card &card, oracle::Generations vouching)
{
    const QStringList files = oracle::filesUnder(card.truth);
    QSet<QString> folders; // each history folder of the card, as "<path>ascmhl/"
    for (const QString &rel : files) {
        const qsizetype at = rel.startsWith(QLatin1String("ascmhl/")) ? 0 : rel.indexOf(QLatin1String("/ascmhl/"));
        if (at >= 0)
            folders.insert(rel.left(at == 0 ? 7 : at + 8));
    }
    for (const QString &folder : std::as_const(folders)) {
        const std::optional<QByteArray> bytes = oracle::readAt(card.truth, folder + QStringLiteral("ascmhl_chain.xml"));
        QStringList generations;
        for (const QString &rel : files)
            if (rel.startsWith(folder) && rel.endsWith(QLatin1String(".mhl")) && !rel.mid(folder.size()).contains(QLatin1Char('/')))
                generations.append(rel.mid(folder.size()));
        if (!bytes) {
            if (!generations.isEmpty())
                return folder + QStringLiteral(": generations without a chain");
            continue;
        }
        const std::optional<QList<oracle::ChainEntry>> chain = oracle::chainOf(*bytes);
        if (!chain)
            return folder + QStringLiteral("ascmhl_chain.xml is no chain");
        QSet<QString> chained;
        for (const oracle::ChainEntry &e : *chain) {
            chained.insert(e.path);
            const std::optional<QByteArray> generation = oracle::readAt(card.truth, folder + e.path);
            if (!generation || oracle::c4Of(*generation) != e.c4)
                return folder + e.path + QStringLiteral(" missing or not the generation its chain records");
        }
        for (const QString &g : std::as_const(generations))
            if (!chained.contains(g))
                return folder + g + QStringLiteral(" not in its chain");
        // A file changed on the card after its own history sealed it: that
        // history now contradicts the card, on the card and on every copy
        // of it, and nobody may write into the card's history but its own.
        // With `every`: a generation sealed since that records the change
        // (as failed) mends nothing, the earlier one still vouches for the
        // old bytes, and every later sealing of a copy meets that mismatch.
        const QString parent = folder.chopped(7);
        QString unreadable;
        const QHash<QString, QList<oracle::Vouch>> vouches =
            oracle::historyOf(card.truth + QLatin1Char('/') + parent, &unreadable, vouching);
        for (auto it = vouches.cbegin(); it != vouches.cend(); ++it) {
            const std::optional<oracle::Digest> now = oracle::digestAt(card.truth, parent + it.key());
            if (!now)
                continue;
            for (const oracle::Vouch &v : it.value())
                if ((v.action == QLatin1String("original") || v.action == QLatin1String("verified"))
                    && !now->of(v.algorithm).isEmpty() && now->of(v.algorithm) != v.hash)
                    return folder + v.generation + QStringLiteral(" vouches for other bytes than the card's ") + parent
                           + it.key();
        }
    }
    return {};
}

// At the day's end: room made, blockers gone, disks mounted, the card in;
// every card not ready is taken up ("Relancer" on this session's failed run,
// else "Reprendre") and ends ready.
void GeneratedDay::finishEveryCard()
{
    if (!faults.isEmpty() || !drawn("every card can be finished"))
        return;
    for (auto it = m_filler.cbegin(); it != m_filler.cend(); ++it)
        QFile::remove(it.key());
    m_filler.clear();
    for (Dest &d : m_primary)
        if (!d.mounted && m_layout.remount(d.device, d.mountPoint))
            d.mounted = true;
    QString error;
    for (Card &card : m_cards) {
        if (card.ids.isEmpty())
            continue;
        for (const QString &blocker : std::as_const(card.blockers))
            QDir(blocker).removeRecursively();
        card.blockers.clear();
        m_store->saveNow();
        const auto library = oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
        if (!library)
            return fault(error);
        const QUuid id = card.ids.last();
        const oracle::LibCard before = library->value(oracle::bare(id.toString()));
        if (before.claimsReady())
            continue;
        // Only where the production's destinations, which a relaunch or a
        // take-up writes to, lie on enough stores the station can tell
        // apart (a FUSE view names no disk: it proves no copy apart).
        QSet<QString> stores;
        for (const Dest &d : std::as_const(m_primary))
            if (d.kind != QLatin1String("FUSE views"))
                stores.insert(d.store);
        if (stores.size() < before.requiredCopies)
            continue;
        if (const QString broken = brokenHistoryOn(card, oracle::Generations::every); !broken.isEmpty()) {
            note(card.roll + QStringLiteral(" not to be finished: its own history is broken (") + broken + QLatin1Char(')'));
            continue;
        }
        ++stepsRun;
        reinsert(card);
        const bool relaunchIt = card.run && card.run->backup() && card.run->backup()->state() == JobState::failed;
        note(QStringLiteral("to finish ") + card.roll + QStringLiteral(": ")
             + (relaunchIt ? QStringLiteral("relaunch") : QStringLiteral("take-up")));
        const Reading earlier = card.readingOf(id);
        snapshot(card);
        const int engines = *m_engineRuns;
        if (relaunchIt)
            m_center->requeue(card.run, card.run->backup());
        else if (WorkflowRun *run = m_center->takeUp(id, sourceAt(card.view, card.volume)))
            card.run = run;
        idle();
        afterTakingUp(card, id, earlier, *m_engineRuns != engines, false,
                      card.run && card.run->backup() ? errorsOf(card.run->backup()) : QString());
        if (card.run && card.run->backup())
            note(QStringLiteral("backup ") + QString::number(int(card.run->backup()->state())) + QStringLiteral(" ")
                 + card.run->backup()->detail() + errorsOf(card.run->backup()));
        check();
        if (!faults.isEmpty())
            return;
        // Its card is gone as the record knew it: the one in the slot is
        // offloaded as a roll of its own.
        if (card.anotherTo.contains(id)) {
            note(card.roll + QStringLiteral(" not to be finished: the card in its slot is another to its record"));
            continue;
        }
        m_store->saveNow();
        const auto after = oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
        if (!after)
            return fault(error);
        const oracle::LibCard lib = after->value(oracle::bare(id.toString()));
        if (!lib.claimsReady())
            fault(card.roll + QStringLiteral(" cannot be finished: with room, its disks and the card in, it ends ")
                  + lib.status + QStringLiteral(" (") + (card.run && card.run->backup() ? card.run->backup()->detail() : QString())
                  + QLatin1Char(')'));
    }
}

// ---- the oracle's checks ----------------------------------------------------

void GeneratedDay::checkWithTool()
{
    if (!m_tool || !m_tool->found() || !faults.isEmpty())
        return;
    closeApp();
    QString error;
    const std::optional<QHash<QString, oracle::LibCard>> library =
        oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
    if (!library)
        return fault(error);
    verifyWithTool(*library, false);
}

void GeneratedDay::checkReadyHistories(const QHash<QString, oracle::LibCard> &library)
{
    if (m_tool && m_tool->found())
        verifyWithTool(library, true);
}

// The reference tool on every copy folder that holds the card's bytes whole
// (`readyOnly`: of the cards the library calls ready). A ready card's copy
// verifies clean: any refusal is a fault, whatever its wording; a card not
// ready may leave findings its story explains (toolFindingsLeft).
void GeneratedDay::verifyWithTool(const QHash<QString, oracle::LibCard> &library, bool readyOnly)
{
    int verifiedCount = 0;
    for (const Card &card : std::as_const(m_cards))
        for (const QUuid &uuid : card.ids) {
            const oracle::LibCard lib = library.value(oracle::bare(uuid.toString()));
            const bool ready = lib.claimsReady();
            if (readyOnly && !ready)
                continue;
            const CardState &truth = card.readingOf(uuid).surely();
            for (const QString &folder : lib.destinationPaths) {
                if (!QFileInfo::exists(folder + QStringLiteral("/ascmhl")))
                    continue;
                // A folder named ascmhl without a chain is no history: the
                // reference tool refuses it on the card itself.
                bool plainAscmhl = false;
                for (auto it = truth.cbegin(); it != truth.cend(); ++it) {
                    const qsizetype at = it.key().indexOf(QStringLiteral("ascmhl/"));
                    if (at >= 0 && !QFileInfo::exists(card.truth + QLatin1Char('/') + it.key().left(at) + QStringLiteral("ascmhl/ascmhl_chain.xml")))
                        plainAscmhl = true;
                }
                // A copy whose root history the test damaged (its chain cut,
                // a generation flipped): no sealing goes on from a chain it
                // cannot read, and the copy says so; both readers refusing
                // that history is what is expected of them.
                const bool historyHurt = std::any_of(m_damaged.cbegin(), m_damaged.cend(), [&](const QString &d) {
                    return d.startsWith(folder + QStringLiteral("\nascmhl/"));
                });
                bool whole = !plainAscmhl && !historyHurt;
                for (auto it = truth.cbegin(); it != truth.cend() && whole; ++it)
                    whole = !m_unread.contains(unreadKey(uuid, folder, it.key()))
                            && atPlace(folder, it.key(), Reading{{truth}});
                if (!whole)
                    continue;
                // The folder as it is now: what the tool said of it stands
                // until a file in it changes.
                QStringList print;
                for (const QString &rel : oracle::filesUnder(folder)) {
                    const QFileInfo fi(folder + QLatin1Char('/') + rel);
                    print.append(rel + QLatin1Char(' ') + QString::number(fi.size()) + QLatin1Char(' ')
                                 + QString::number(fi.lastModified().toMSecsSinceEpoch()));
                }
                const QString key = folder + QLatin1Char('\n') + print.join(QLatin1Char('\n'));
                QString said;
                int rc = 0;
                if (const auto known = m_toolSaid.constFind(key); known != m_toolSaid.cend()) {
                    rc = known->section(QLatin1Char('\n'), 0, 0).toInt();
                    said = known->section(QLatin1Char('\n'), 1);
                } else {
                    const ToolResult v = m_tool->debug({QStringLiteral("verify"), folder});
                    ++verifiedCount;
                    rc = v.exitCode;
                    said = QString::fromUtf8(v.out + v.err);
                    m_toolSaid.insert(key, QString::number(rc) + QLatin1Char('\n') + said);
                }
                if (rc == 0)
                    continue;
                HurtFiles hurt;
                for (const QString &d : std::as_const(m_damaged))
                    if (d.startsWith(folder + QLatin1Char('\n')))
                        if (const QString rel = d.mid(folder.size() + 1); !truth.contains(rel))
                            hurt.insert(rel, m_unread.contains(unreadKey(uuid, folder, rel)));
                const QStringList unexplained = toolFindingsLeft(card, rc, said, ready, hurt);
                if (!unexplained.isEmpty())
                    fault(card.roll + (ready ? QStringLiteral(" (called ready)") : QString())
                          + QStringLiteral(": the reference tool refuses the history of a whole copy on ") + folder
                          + QStringLiteral(" (rc ") + QString::number(rc) + QStringLiteral("): ")
                          + unexplained.join(QStringLiteral(" | ")).left(400));
            }
        }
    if (verifiedCount > 0)
        note(QStringLiteral("the reference tool verified %1 whole copies").arg(verifiedCount));
}

// The reference tool's findings (its exit code `rc`, its output) on a copy
// that none of the card's story explains. A card the library calls ready
// explains nothing but a file in a folder of the card that holds the card's
// own history, which no generation of the copy lists (that history is its
// to vouch for, and the copy keeps it byte for byte: the tool says the same
// of the card). A card not ready explains two more: a file the card held
// with other bytes when an earlier attempt sealed it there, that holds the
// card's bytes now (the earlier copy went aside; the card is not finished
// until its histories say so); and a file no job of this card proved there
// (its last attempt failed on it), or one proven that no generation lists
// yet (the sealing after its copy found no room, and the card says its copy
// is unsealed): any file no generation lists. The tool's own refusals of a history (a chain, a manifest
// missing or changed: exit 30 to 33) and any finding it words otherwise
// are never explained.
QStringList toolFindingsLeft(const Card &card, int rc, const QString &output, bool ready, const HurtFiles &hurt)
{
    // A file the test damaged on this copy after the card stopped holding
    // it (renamed or deleted there): the tool finds the test's damage, on a
    // card not ready, or on one nobody could know of (no job read it since).
    const auto testsOwn = [&](const QString &path) {
        const auto found = hurt.constFind(path);
        return found != hurt.cend() && (!ready || *found);
    };
    static const QRegularExpression mismatch(QStringLiteral("hash mismatch\\s+for (.+) old (\\w+): ([0-9a-f]+), new \\w+: ([0-9a-f]+)"));
    static const QRegularExpression added(QStringLiteral("found new file (.+)"));
    // The exit codes that sum up the lines of findings above them.
    const bool summed = rc == 10 || rc == 11 || rc == 21;
    // A file the history lists that no copy holds: on a card not ready, the
    // card's story when the card held it once (a job read it, or the card's
    // own history lists it) and holds it no more (deleted there). The list
    // under "<n> missing file(s):" is explained whole or not at all.
    static const QRegularExpression missingHead(QStringLiteral("^ERROR: \\d+ missing file\\(s\\):$"));
    const QStringList raws = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QSet<int> explainedMissing;
    for (int i = 0; i < raws.size(); ++i) {
        if ((ready && hurt.isEmpty()) || !missingHead.match(raws.at(i).trimmed()).hasMatch())
            continue;
        QList<int> block{i};
        bool all = true;
        for (int j = i + 1; j < raws.size() && raws.at(j).startsWith(QLatin1Char(' ')); ++j) {
            const QString path = raws.at(j).trimmed();
            block.append(j);
            if (testsOwn(path))
                continue;
            if (card.expected.contains(path) || QFileInfo::exists(card.truth + QLatin1Char('/') + path)) {
                all = false;
                continue;
            }
            if (ready) {
                all = false;
                continue;
            }
            bool held = std::any_of(card.everRead.cbegin(), card.everRead.cend(),
                                    [&](const CardState &read) { return read.contains(path); });
            // Or a history the card holds lists it (at its root, or in a
            // folder above the file).
            for (QString folder = QFileInfo(path).path(); !held; folder = QFileInfo(folder).path()) {
                const bool root = folder == QLatin1String(".");
                const QString base = root ? card.truth : card.truth + QLatin1Char('/') + folder;
                QString error;
                held = QFileInfo::exists(base + QStringLiteral("/ascmhl"))
                       && oracle::historyOf(base, &error).contains(root ? path : path.mid(folder.size() + 1));
                if (root)
                    break;
            }
            all = all && held;
        }
        if (all && block.size() > 1)
            for (int j : block)
                explainedMissing.insert(j);
    }
    QStringList left, summaries;
    bool findings = false;
    for (int i = 0; i < raws.size(); ++i) {
        const QString line = raws.at(i).simplified();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("Error:")) && summed) {
            summaries.append(line); // the summary of the lines above, if any
            continue;
        }
        findings = true;
        if (explainedMissing.contains(i))
            continue;
        if (const QRegularExpressionMatch m = mismatch.match(line); m.hasMatch() && testsOwn(m.captured(1))) {
            continue;
        } else if (m.hasMatch() && !ready) {
            const QString path = m.captured(1), algorithm = m.captured(2);
            // Recorded as the card held it once, found as the card held it
            // once (now, or before a change during the attempt that copied
            // it): the card's story, on a card not called ready.
            bool before = false, after = card.expected.value(path).of(algorithm) == m.captured(4);
            for (const CardState &read : card.everRead) {
                before = before || read.value(path).of(algorithm) == m.captured(3);
                after = after || read.value(path).of(algorithm) == m.captured(4);
            }
            if (before && after && m.captured(3) != m.captured(4))
                continue;
        } else if (const QRegularExpressionMatch m = added.match(line); m.hasMatch()) {
            const QString path = m.captured(1).trimmed();
            if (!ready)
                continue;
            bool cardsOwn = false;
            for (QString folder = QFileInfo(path).path(); folder != QLatin1String(".") && !cardsOwn;
                 folder = QFileInfo(folder).path())
                cardsOwn = QFileInfo::exists(card.truth + QLatin1Char('/') + folder + QStringLiteral("/ascmhl/ascmhl_chain.xml"));
            if (cardsOwn)
                continue;
        }
        left.append(line);
    }
    // A summary with no finding above it explains itself by nothing: the
    // refusal stands as it is worded.
    if (left.isEmpty() && summed && !findings)
        left = summaries;
    if (left.isEmpty() && (!summed || !findings))
        left.append(QStringLiteral("exit %1 with nothing else said").arg(rc));
    return left;
}

// What the record `id` holds read from its card, in words: its file
// records, or a history file on one of its copy folders; empty when it
// holds nothing.
QString GeneratedDay::keptOf(const QUuid &id)
{
    const std::optional<oracle::LibCard> record = recordOf(id);
    if (!record)
        return QStringLiteral("a library file the oracle cannot read");
    const oracle::LibCard &lib = *record;
    if (!lib.files.isEmpty() || m_everFiled.contains(oracle::bare(id.toString())))
        return QStringLiteral("file records");
    // A history file an attempt placed (not the temporary one it was
    // writing when killed, nor a plain file in a folder of that name)
    // holds the first card's checksums: something to tell another card by.
    for (const QString &folder : lib.destinationPaths)
        for (const QString &rel : oracle::filesUnder(folder)) {
            const QString name = rel.section(QLatin1Char('/'), -1);
            const QString in = rel.section(QLatin1Char('/'), -2, -2);
            const bool historyFile = name.endsWith(QLatin1String(".mhl")) || name == QLatin1String("ascmhl_chain.xml");
            if (in == QLatin1String("ascmhl") && historyFile)
                return QStringLiteral("no file record, but the history file ") + rel + QStringLiteral(" on ") + folder;
        }
    return {};
}

// The good copies in the record `id`'s folders that no longer lie at their
// path count as kept where their bytes lie moved aside beside it (under the
// names the engine gives a copy it sets aside); any other is lost.
void GeneratedDay::keepMovedAside(const QUuid &id)
{
    const QStringList folders = foldersOf(id);
    for (auto it = m_good.begin(); it != m_good.end();) {
        const QString folder = it.key().section(QLatin1Char('\n'), 0, 0);
        const QString rel = it.key().section(QLatin1Char('\n'), 1);
        const std::optional<QByteArray> now = folders.contains(folder) ? oracle::readAt(folder, rel) : std::nullopt;
        bool aside = false;
        if (folders.contains(folder) && (!now || oracle::digestOf(*now).xxh64 != it.value()))
            for (const QString &why : {QStringLiteral(".endommagee"), QStringLiteral(".ancienne")})
                for (int n = 1; n < 10 && !aside; ++n) {
                    const std::optional<QByteArray> moved =
                        oracle::readAt(folder, rel + why + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString()));
                    aside = moved && oracle::digestOf(*moved).xxh64 == it.value();
                }
        it = aside ? m_good.erase(it) : std::next(it);
    }
}

// The record `id` as the library file holds it now (an empty record when
// the file has none); nothing when the file cannot be read.
std::optional<oracle::LibCard> GeneratedDay::recordOf(const QUuid &id)
{
    QString error;
    // Between two launches (a job in another process) the library file is
    // all there is: the application saved it as it closed.
    if (m_store)
        m_store->saveNow();
    const std::optional<QHash<QString, oracle::LibCard>> library =
        oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
    if (!library)
        return std::nullopt;
    return library->value(oracle::bare(id.toString()));
}

QStringList GeneratedDay::foldersOf(const QUuid &id)
{
    const std::optional<oracle::LibCard> record = recordOf(id);
    return record ? record->destinationPaths : QStringList();
}

// What the application says of an extra copy made with the card out: it
// reads the first of the card's copies (in the record's order) that proves
// every file the record secured, among those whose disk is there. A copy
// lacking one proof is never its source, whatever was mounted first.
QString GeneratedDay::extraCopySource(const QUuid &id)
{
    const std::optional<oracle::LibCard> record = recordOf(id);
    if (!record)
        return {};
    const oracle::LibCard &lib = *record;
    if (lib.files.isEmpty())
        return {};
    // A folder on a disk that holds another copy proves the card as well,
    // though the copies count one per disk.
    for (int i = 0; i < lib.destinationPaths.size(); ++i) {
        const QString folder = lib.destinationPaths.at(i);
        const bool whole = std::all_of(lib.files.cbegin(), lib.files.cend(), [&](const oracle::LibFile &f) {
            return !f.secured() || f.provenOn.contains(i);
        });
        const QList<Dest> disks = m_primary + m_extra;
        const bool there = std::none_of(disks.cbegin(), disks.cend(), [&](const Dest &d) {
            return !d.mounted && !d.mountPoint.isEmpty() && folder.startsWith(d.mountPoint + QLatin1Char('/'));
        });
        if (whole && there && QFileInfo(folder).isDir())
            return folder;
    }
    return {};
}

// What the copy read there counts against its record; the history at that
// copy's root is the copy's own, never read as the card's.
void GeneratedDay::readAsSource(const QUuid &id, const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString prefix = unreadKey(id, folder, {});
    for (auto it = m_unread.begin(); it != m_unread.end();)
        it = it->startsWith(prefix) && !it->mid(prefix.size()).startsWith(QLatin1String("ascmhl/")) ? m_unread.erase(it)
                                                                                                 : std::next(it);
}

// The application reads the card for an extra copy only where each file
// its record secured lies at its path on the card with its recorded size,
// and none was recorded under another name: a card changed otherwise is
// not taken for the card, and a copy is read instead.
bool GeneratedDay::extraCopyReadsCard(const QUuid &id, const Card &card)
{
    if (!card.present)
        return false;
    QString error;
    // With the application closed (a step run in a process of its own), the
    // file is what that process left: there is nothing of ours to save.
    if (m_store)
        m_store->saveNow();
    const std::optional<QHash<QString, oracle::LibCard>> library =
        oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
    if (!library)
        return false;
    const oracle::LibCard lib = library->value(oracle::bare(id.toString()));
    if (lib.files.isEmpty())
        return false;
    return std::all_of(lib.files.cbegin(), lib.files.cend(), [&](const oracle::LibFile &f) {
        if (!f.sourceRelativePath.isEmpty())
            return false;
        if (!f.secured())
            return true;
        const QFileInfo at(card.view + QLatin1Char('/') + f.relativePath);
        return at.isFile() && !at.isSymLink() && at.size() == f.size;
    });
}

QString GeneratedDay::unreadKey(const QUuid &id, const QString &folder, const QString &relative)
{
    return oracle::bare(id.toString()) + QLatin1Char('\n') + folder + QLatin1Char('\n') + relative;
}

void GeneratedDay::readAgain(const QUuid &id, bool offloadOnly)
{
    // Not on a destination that is unmounted now: no job reads it there.
    QStringList away;
    for (const Dest &d : std::as_const(m_primary) + m_extra)
        if (!d.mounted)
            away.append(d.mountPoint + QLatin1Char('/'));
    if (offloadOnly)
        for (const Dest &d : std::as_const(m_extra))
            away.append(d.path + QLatin1Char('/'));
    const QString prefix = oracle::bare(id.toString()) + QLatin1Char('\n');
    for (auto it = m_unread.begin(); it != m_unread.end();) {
        const QString folder = it->section(QLatin1Char('\n'), 1, 1);
        const bool reachable = std::none_of(away.cbegin(), away.cend(), [&](const QString &a) { return folder.startsWith(a); });
        it = it->startsWith(prefix) && reachable ? m_unread.erase(it) : std::next(it);
    }
}

bool GeneratedDay::damagedUnread(const QString &folder, const QString &relative) const
{
    const QString tail = QLatin1Char('\n') + folder + QLatin1Char('\n') + relative;
    for (const QString &k : m_unread)
        if (k.endsWith(tail))
            return true;
    return false;
}

bool GeneratedDay::holds(const QUuid &id, const QString &folder, const Reading &reading, const QString &relative)
{
    if (m_unread.contains(unreadKey(id, folder, relative)))
        return true; // damaged by the test, read by no job since
    return atPlace(folder, relative, reading);
}

// Whether the copy `folder` holds the card's file `relative` where the
// card's file goes: the card's bytes at its own path. A history at the
// card's root ("ascmhl" there) is the one the copy's own history goes on
// from, so two of its files may lie otherwise: where the copy's history is
// another, each file of the card's lies beside it as "<name>.carte", with
// the card's bytes; and the card's chain at its own path may be the copy's
// chain going on from it, recording every generation the card's records
// under the same number, name and identifier.
bool GeneratedDay::atPlace(const QString &folder, const QString &relative, const Reading &reading)
{
    const std::optional<QByteArray> bytes = oracle::readAt(folder, relative);
    if (bytes) {
        bytesRead += bytes->size();
        if (reading.holds(relative, oracle::digestOf(*bytes)))
            return true;
    }
    if (!relative.startsWith(QLatin1String("ascmhl/")))
        return false;
    if (const std::optional<QByteArray> beside = oracle::readAt(folder, relative + QStringLiteral(".carte"))) {
        bytesRead += beside->size();
        if (reading.holds(relative, oracle::digestOf(*beside)))
            return true;
    }
    return relative == rootChain && bytes && goesOn(*bytes, reading);
}

// The card's chain (by its xxh64) that the chain `chain` goes on from,
// among those the record's jobs read.
std::optional<QString> GeneratedDay::goesOn(const QByteArray &chain, const Reading &reading) const
{
    for (const CardState &state : reading.states) {
        const auto held = state.constFind(rootChain);
        if (held != state.cend() && goesOnFrom(chain, held->xxh64))
            return held->xxh64;
    }
    return std::nullopt;
}

bool GeneratedDay::goesOnFrom(const QByteArray &chain, const QString &cardChain) const
{
    const auto card = m_chains.constFind(cardChain);
    const std::optional<QList<oracle::ChainEntry>> theirs = oracle::chainOf(chain);
    return card != m_chains.cend() && theirs
           && std::all_of(card->cbegin(), card->cend(), [&](const oracle::ChainEntry &e) { return theirs->contains(e); });
}

void GeneratedDay::check()
{
    ++checks;
    if (!idle())
        return;
    // A save that fails once may be tried again, as the store itself does.
    bool saved = m_store->saveNow();
    if (!saved) {
        QTest::qWait(200);
        saved = m_store->saveNow();
    }
    if (!saved) {
        QStringList said;
        for (const LogEntry &e : m_appLog->entries())
            said.append(e.text);
        fault(QStringLiteral("the library could not be saved: ") + said.mid(std::max<qsizetype>(0, said.size() - 3)).join(QStringLiteral(" | ")));
        return;
    }
    QString error;
    const std::optional<QHash<QString, oracle::LibCard>> library =
        oracle::readLibrary(AppPaths::support() + QLatin1Char('/') + LibraryStoreFiles::libraryFileName(), &error);
    if (!library) {
        fault(error);
        return;
    }
    QHash<QString, QString> good;
    QHash<QString, QSet<QString>> clips;
    for (const Card &card : std::as_const(m_cards)) {
        for (const QUuid &uuid : card.ids) {
            const QString id = oracle::bare(uuid.toString());
            const auto found = library->constFind(id);
            if (found == library->cend()) {
                fault(QStringLiteral("card %1 (%2) is no longer in the library").arg(card.roll, id));
                continue;
            }
            const oracle::LibCard &lib = *found;
            if (!lib.files.isEmpty())
                m_everFiled.insert(id);
            const QString name = card.roll + QStringLiteral(" (") + lib.status
                                 + (card.ids.size() > 1 ? QStringLiteral(", record ") + id.left(8) : QString()) + QLatin1Char(')');
            const auto storeOf = [&](int index) {
                return index >= 0 && index < lib.destinationPaths.size() ? m_layout.storeOf(lib.destinationPaths.at(index))
                                                                          : QString();
            };
            const Reading reading = card.readingOf(uuid);
            const QStringList paths = reading.paths();
            // Where each card file is, by the oracle's own reading.
            QHash<QString, QSet<QString>> storesOf;
            for (const QString &path : paths)
                for (int i = 0; i < lib.destinationPaths.size(); ++i) {
                    const QString &folder = lib.destinationPaths.at(i);
                    if (storeOf(i).isEmpty()) {
                        fault(name + QStringLiteral(": destination outside the layout: ") + folder);
                        return;
                    }
                    if (holds(uuid, folder, reading, path))
                        storesOf[path].insert(storeOf(i));
                    // A good copy: the card's bytes, or the copy's chain
                    // going on from the card's.
                    if (const std::optional<QByteArray> now = oracle::readAt(folder, path)) {
                        const oracle::Digest d = oracle::digestOf(*now);
                        if (reading.holds(path, d))
                            good.insert(folder + QLatin1Char('\n') + path, d.xxh64);
                        else if (path == rootChain)
                            if (const std::optional<QString> from = goesOn(*now, reading))
                                good.insert(folder + QLatin1Char('\n') + path, *from);
                    }
                }
            // Each proof the library holds is a copy at the card's path.
            for (const oracle::LibFile &f : lib.files) {
                if (!reading.lists(f.relativePath)) {
                    if (!f.verifiedDestinations.isEmpty())
                        fault(name + QStringLiteral(": ") + f.relativePath + QStringLiteral(" proven but no file of the card"));
                    continue;
                }
                for (int d : f.verifiedDestinations)
                    if (d < 0 || d >= lib.destinationPaths.size()
                        || !holds(uuid, lib.destinationPaths.at(d), reading, f.relativePath))
                        fault(name + QStringLiteral(": ") + f.relativePath + QStringLiteral(" proven on ")
                              + lib.destinationPaths.value(d) + QStringLiteral(" which does not hold the card's bytes at its path")
                              + (f.storedPaths.contains(d) ? QStringLiteral(" (the library says it lies at ") + f.storedPaths.value(d) + QLatin1Char(')')
                                                           : QString()));
            }
            // Each clip's count.
            for (const oracle::LibClip &clip : lib.clips) {
                clips[id].insert(clip.id);
                const QStringList files = clip.files.isEmpty() ? QStringList{clip.relativePath} : clip.files;
                m_clipFiles.insert(clip.id, files);
                for (const QString &f : files)
                    for (const QString &folder : lib.destinationPaths)
                        if (good.contains(folder + QLatin1Char('\n') + f))
                            m_clipCopied.insert(clip.id);
                for (const QString &f : files) {
                    const int on = int(storesOf.value(f).size());
                    if (on < clip.verifiedCopies)
                        fault(name + QStringLiteral(": clip %1 counts %2 copies, %3 on %4 store(s)")
                                         .arg(clip.relativePath)
                                         .arg(clip.verifiedCopies)
                                         .arg(f)
                                         .arg(on));
                }
            }
            // Ready to format: every file of the card on as many stores.
            if (lib.claimsReady())
                for (auto it = reading.surely().cbegin(); it != reading.surely().cend(); ++it) {
                    const int on = int(storesOf.value(it.key()).size());
                    if (on < lib.requiredCopies)
                        fault(name + QStringLiteral(": called ready with %1 copies, %2 on %3 store(s) (%4)")
                                         .arg(lib.requiredCopies)
                                         .arg(it.key())
                                         .arg(on)
                                         .arg(QStringList(storesOf.value(it.key()).values()).join(QLatin1Char(','))));
                }
            // No history vouches for other bytes than the card's: than what
            // the card held when one of its jobs read it (a history of the
            // folder speaks for every record that copied there).
            const auto cardHeld = [&card](const QString &path, const QString &algorithm, const QString &hash) {
                return std::any_of(card.everRead.cbegin(), card.everRead.cend(), [&](const CardState &read) {
                    return read.contains(path) && read.value(path).of(algorithm) == hash;
                });
            };
            for (const QString &folder : lib.destinationPaths) {
                QString bad;
                const QHash<QString, QList<oracle::Vouch>> history = oracle::historyOf(folder, &bad);
                // (A generation of the card's history that the test damaged on
                // the copy is unreadable as the test left it.)
                const QString generation = QStringLiteral("ascmhl/") + bad.section(QStringLiteral(": "), 0, 0);
                if (!bad.isEmpty() && !m_damaged.contains(folder + QLatin1Char('\n') + generation))
                    fault(name + QStringLiteral(": history on ") + folder + QStringLiteral(" unreadable: ") + bad);
                for (auto it = history.cbegin(); it != history.cend(); ++it) {
                    if (!reading.lists(it.key()))
                        continue;
                    for (const oracle::Vouch &v : it.value()) {
                        if (v.action != QLatin1String("original") && v.action != QLatin1String("verified"))
                            continue;
                        const QString sum = card.expected.value(it.key()).of(v.algorithm);
                        if (!sum.isEmpty() && !cardHeld(it.key(), v.algorithm, v.hash))
                            fault(name + QStringLiteral(": ") + v.generation + QStringLiteral(" on ") + folder
                                  + QStringLiteral(" vouches (") + v.action + QStringLiteral(") for other bytes than the card's at ")
                                  + it.key());
                    }
                }
            }
        }
    }
    // Nothing held is lost: clips stay, good copies stay good unless the
    // test damaged them or the card's bytes changed since.
    // A clip of which no copy was ever seen, whose files the card no longer
    // holds, has nothing left anywhere: it may go.
    const auto leftNothing = [this](const QString &cardID, const QString &clip) {
        if (m_clipCopied.contains(clip))
            return false;
        for (const Card &c : std::as_const(m_cards))
            for (const QUuid &uuid : c.ids)
                if (oracle::bare(uuid.toString()) == cardID) {
                    const QStringList files = m_clipFiles.value(clip);
                    return !files.isEmpty() && std::none_of(files.cbegin(), files.cend(), [&c](const QString &f) {
                        return c.expected.contains(f) || QFileInfo::exists(c.truth + QLatin1Char('/') + f);
                    });
                }
        return false;
    };
    for (auto it = m_clips.cbegin(); it != m_clips.cend(); ++it)
        for (const QString &clip : it.value())
            if (!clips.value(it.key()).contains(clip) && !leftNothing(it.key(), clip))
                fault(QStringLiteral("clip %1 of card %2 is no longer in the library").arg(clip, it.key()));
    for (auto it = m_good.cbegin(); it != m_good.cend(); ++it) {
        const QString folder = it.key().section(QLatin1Char('\n'), 0, 0);
        const QString rel = it.key().section(QLatin1Char('\n'), 1);
        if (good.contains(it.key()) || damagedUnread(folder, rel))
            continue;
        const std::optional<QByteArray> bytes = oracle::readAt(folder, rel);
        const std::optional<oracle::Digest> now = bytes ? std::optional(oracle::digestOf(*bytes)) : std::nullopt;
        if (rel == rootChain && bytes && goesOnFrom(*bytes, it.value()))
            continue; // the copy's history went on from the card's
        if (!now || now->xxh64 != it.value()) {
            bool changed = false; // the card's bytes changed and the copy follows them
            // (With one folder for every card, the card is the one holding
            // that path: two cards never share a folder's names.)
            for (const Card &c : std::as_const(m_cards))
                if ((folder.endsWith(QLatin1Char('/') + c.roll) || (m_oneFolder && c.expected.contains(rel)))
                    && c.expected.value(rel).xxh64 != it.value())
                    changed = true;
            if (!changed)
                fault(QStringLiteral("a good copy was lost: ") + folder + QLatin1Char('/') + rel
                      + (now ? QStringLiteral(" (other bytes)") : QStringLiteral(" (gone)")));
        }
    }
    m_good = good;
    m_clips = clips;
    if (faults.isEmpty())
        checkReadyHistories(*library);
}

// ---- the test -----------------------------------------------------------------

quint64 daySeed(quint64 seed, int day)
{
    quint64 z = seed + quint64(day) * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

class TestOracle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hashingAgreesWithXxhsum();
    void toolRefusals_data();
    void toolRefusals();
    void unbuildableDayFails();
    void ownSealingVerifies();
    void shootDays();

private:
    bool m_root = false;
};

void TestOracle::initTestCase()
{
    m_root = isRoot();
    if (m_root) {
        for (const char *tool : {"mkfs.ext4", "losetup"})
            if (!hasTool(QString::fromLatin1(tool)))
                QFAIL(qPrintable(QStringLiteral("cannot build the layouts: needs %1 (scripts/install-deps)").arg(QLatin1String(tool))));
        // A mount namespace of the test's own: its disks never reach the
        // station's, and go with the process.
        if (!ownMountNamespace())
            QFAIL(qPrintable(QStringLiteral("cannot build the layouts: no mount namespace of its own") + errnoText()));
    }
}

void TestOracle::hashingAgreesWithXxhsum()
{
    // The oracle's hashing is its own: held to an outside reader.
    if (!hasTool(QStringLiteral("xxhsum")))
        QSKIP("needs xxhsum (scripts/install-deps)");
    Dice dice(7);
    for (qint64 size : {0, 1, 3, 4, 7, 8, 31, 32, 33, 63, 64, 100, 1000, 65'537}) {
        const QByteArray bytes = dice.bytes(size);
        const ToolResult r = runTool(QStringLiteral("xxhsum"), {QStringLiteral("-H64"), QStringLiteral("-")}, bytes);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromLatin1(r.out.split(' ').first()), oracle::digestOf(bytes).xxh64);
    }
}

void TestOracle::toolRefusals_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("fault");
    QTest::addColumn<QString>("hurt"); // a file the test damaged on that copy, the card holding it no more
    QTest::addColumn<bool>("hurtUnread"); // no job read it since
    const QString changed = QStringLiteral("ERROR: hash mismatch for CLIP/C0001.MP4 old xxh64: 1111111111111111, new xxh64: 2222222222222222\n"
                                           "Error: Verification of files referenced in the ASC MHL history failed\n");
    const QString missing = QStringLiteral("Error: Missing ASC MHL manifest in history at path /d/A001/ascmhl/0002_A001.mhl\n");
    // A refusal of the history itself, whatever the card's state.
    QTest::newRow("ready: a manifest missing (33)") << true << 33 << missing << true << QString() << false;
    QTest::newRow("not ready: a manifest missing (33)") << false << 33 << missing << true << QString() << false;
    QTest::newRow("ready: a manifest changed (31)") << true << 31
                                                   << QStringLiteral("Error: Modified ASC MHL manifest in history at path /d\n") << true << QString() << false;
    QTest::newRow("ready: a refusal worded otherwise") << true << 2 << QStringLiteral("Traceback (most recent call last)\n") << true << QString() << false;
    QTest::newRow("ready: a refusal saying nothing") << true << 30 << QString() << true << QString() << false;
    // A summing exit with its summary alone: no finding for the card's story
    // to explain, so the refusal stands.
    const QString summaryAlone = QStringLiteral("Error: Verification of files referenced in the ASC MHL history failed\n");
    QTest::newRow("ready: a summary alone (11)") << true << 11 << summaryAlone << true << QString() << false;
    QTest::newRow("not ready: a summary alone (11)") << false << 11 << summaryAlone << true << QString() << false;
    QTest::newRow("not ready: a summing exit saying nothing (21)") << false << 21 << QString() << true << QString() << false;
    // A file the card held with other bytes when an earlier attempt sealed
    // it: the card's story while it is not finished, never once it is ready.
    QTest::newRow("not ready: the card's earlier bytes") << false << 11 << changed << false << QString() << false;
    QTest::newRow("ready: the card's earlier bytes") << true << 11 << changed << true << QString() << false;
    QTest::newRow("ready: a file set aside beside the copy") << true << 21
                                                            << QStringLiteral("ERROR: found new file CLIP/C0001.MP4.ancienne\n"
                                                                              "Error: New files not referenced in the ASC MHL history have been found\n")
                                                            << true << QString() << false;
    QTest::newRow("not ready: a file its last attempt left") << false << 21
                                                            << QStringLiteral("ERROR: found new file CLIP/C0001_VN2.MP4\n"
                                                                              "Error: New files not referenced in the ASC MHL history have been found\n")
                                                            << false << QString() << false;
    // A file the card held once and no longer holds (deleted there), that
    // the history lists and no copy holds: the card's story until it is
    // ready; a file the card still holds is never explained so.
    const QString gone = QStringLiteral("ERROR: 1 missing file(s):\n  CLIP/C0003.MP4\n"
                                        "Error: Files referenced in the ASC MHL history are missing\n");
    const QString stillThere = QStringLiteral("ERROR: 2 missing file(s):\n  CLIP/C0003.MP4\n  CLIP/C0001.MP4\n"
                                              "Error: Files referenced in the ASC MHL history are missing\n");
    QTest::newRow("not ready: a file deleted from the card") << false << 10 << gone << false << QString() << false;
    QTest::newRow("ready: a file deleted from the card") << true << 10 << gone << true << QString() << false;
    QTest::newRow("not ready: a file the card still holds missing") << false << 10 << stillThere << true << QString() << false;
    // A copy the test damaged of a file the card no longer holds: the
    // test's own damage, on a card not ready or one no job could know of.
    const QString flipped = QStringLiteral("ERROR: hash mismatch for CLIP/C0003.MP4 old xxh64: 1111111111111111, new xxh64: 3333333333333333\n"
                                           "Error: Verification of files referenced in the ASC MHL history failed\n");
    QTest::newRow("not ready: a copy the test damaged") << false << 11 << flipped << false << QStringLiteral("CLIP/C0003.MP4") << false;
    QTest::newRow("ready: a copy the test damaged, unread") << true << 11 << flipped << false << QStringLiteral("CLIP/C0003.MP4") << true;
    QTest::newRow("ready: a copy the test damaged, read since") << true << 11 << flipped << true << QStringLiteral("CLIP/C0003.MP4") << false;
    QTest::newRow("ready: another copy the test damaged") << true << 11 << flipped << true << QStringLiteral("CLIP/C0001.MP4") << true;
    QTest::newRow("clean") << true << 0 << QString() << false << QString() << false;
}

void TestOracle::toolRefusals()
{
    // The reference tool's findings on a whole copy: a refusal counts
    // whatever its wording, and a ready card explains none by its story.
    QFETCH(bool, ready);
    QFETCH(int, rc);
    QFETCH(QString, output);
    QFETCH(bool, fault);
    QFETCH(QString, hurt);
    QFETCH(bool, hurtUnread);
    HurtFiles hurtFiles;
    if (!hurt.isEmpty())
        hurtFiles.insert(hurt, hurtUnread);
    Card card;
    card.truth = QStringLiteral("/nonexistent-card");
    oracle::Digest before, now;
    before.size = now.size = 10;
    before.xxh64 = QStringLiteral("1111111111111111");
    now.xxh64 = QStringLiteral("2222222222222222");
    card.everRead = {CardState{{QStringLiteral("CLIP/C0001.MP4"), before}, {QStringLiteral("CLIP/C0003.MP4"), before}},
                     CardState{{QStringLiteral("CLIP/C0001.MP4"), now}}};
    card.expected = card.everRead.last();
    const QStringList left = rc == 0 ? QStringList() : toolFindingsLeft(card, rc, output, ready, hurtFiles);
    QVERIFY2(left.isEmpty() != fault, qPrintable(left.join(QStringLiteral(" | "))));
}

void TestOracle::unbuildableDayFails()
{
    // A day that cannot be built fails the run with its cause, and the days
    // around it still run (and would report their faults).
    if (m_root) {
        Layout layout(true);
        QVERIFY(layout.open());
        QVERIFY(!layout.insert(QStringLiteral("/nonexistent-card"), layout.fresh(QStringLiteral("card-")), false));
        QVERIFY2(layout.why().contains(QLatin1String("(errno ")), qPrintable(layout.why()));
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RAVESK_ORACLE_DAYS"), QStringLiteral("2"));
    env.insert(QStringLiteral("RAVESK_ORACLE_UNBUILDABLE"), QStringLiteral("0"));
    env.remove(QStringLiteral("RAVESK_ORACLE_SECONDS"));
    env.remove(QStringLiteral("RAVESK_ORACLE_DAY"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("shootDays")});
    QVERIFY(run.waitForFinished(300000));
    const QString said = QString::fromUtf8(run.readAll());
    QVERIFY2(run.exitCode() != 0, qPrintable(said.right(2000)));
    QVERIFY2(said.contains(QLatin1String("the day cannot be built: RAVESK_ORACLE_UNBUILDABLE names it")), qPrintable(said.right(2000)));
    QVERIFY2(said.contains(QLatin1String("oracle: 1 days,")), qPrintable(said.right(2000)));
}

void TestOracle::ownSealingVerifies()
{
    // The cards the oracle seals itself stand for another station's work:
    // the reference tool takes them, and no code of the application wrote them.
    const QString fixture = fixturesDir() + QStringLiteral("/ascmhl/reference_tool/emptyfolder/ascmhl/");
    QFile generation(fixture + QStringLiteral("0001_emptyfolder_2026-12-17_203636Z.mhl"));
    QFile chain(fixture + QStringLiteral("ascmhl_chain.xml"));
    QVERIFY(generation.open(QIODevice::ReadOnly) && chain.open(QIODevice::ReadOnly));
    const std::optional<QList<oracle::ChainEntry>> entries = oracle::chainOf(chain.readAll());
    QVERIFY(entries && entries->size() == 1);
    QCOMPARE(oracle::c4Of(generation.readAll()), entries->first().c4);

    const AscMhlTool tool;
    if (!tool.found())
        QSKIP(qPrintable(tool.missing()));
    QTemporaryDir dir;
    const QString card = dir.path() + QStringLiteral("/CARTE");
    const auto seal = [&card](const QDateTime &when) {
        QList<oracle::Sealed> files;
        for (const QString &rel : oracle::filesUnder(card))
            if (!rel.startsWith(QLatin1String("ascmhl/"))) {
                const QByteArray bytes = *oracle::readAt(card, rel);
                files.append({rel, bytes.size(), QFileInfo(card + QLatin1Char('/') + rel).lastModified(),
                              oracle::digestOf(bytes).xxh64});
            }
        QString error;
        return oracle::sealAt(card, files, when, &error) ? QString() : error;
    };
    const auto write = [&card](const QString &rel, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(card + QLatin1Char('/') + rel).path());
        QFile f(card + QLatin1Char('/') + rel);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(QStringLiteral("CLIP/C0001.MP4"), QByteArray(70000, 'a')));
    QVERIFY(write(QStringLiteral("Notes été & #1.txt"), "prise 3"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(seal(now), QString());
    QVERIFY(write(QStringLiteral("CLIP/C0002.MP4"), QByteArray(1000, 'b')));
    QCOMPARE(seal(now.addSecs(2)), QString());
    const ToolResult twice = tool.debug({QStringLiteral("verify"), card});
    QVERIFY2(twice.exitCode == 0, QByteArray(twice.out + twice.err).constData());
    QVERIFY(write(QStringLiteral("CLIP/C0001.MP4"), QByteArray(70000, 'c')));
    QVERIFY(tool.debug({QStringLiteral("verify"), card}).exitCode != 0);
}

void TestOracle::shootDays()
{
    const quint64 seed = qEnvironmentVariableIsSet("RAVESK_ORACLE_SEED")
                             ? qEnvironmentVariable("RAVESK_ORACLE_SEED").toULongLong()
                             : 20261216;
    // CI: a fixed number of days, cut short past a time limit (and saying
    // so); a longer run: days for as long as it is given.
    const bool timed = qEnvironmentVariableIsSet("RAVESK_ORACLE_SECONDS");
    const int seconds = timed ? qEnvironmentVariableIntValue("RAVESK_ORACLE_SECONDS") : 170;
    const int dayCount = timed                                        ? std::numeric_limits<int>::max()
                         : qEnvironmentVariableIsSet("RAVESK_ORACLE_DAYS") ? qEnvironmentVariableIntValue("RAVESK_ORACLE_DAYS")
                                                                           : 12;
    const int unbuildable = qEnvironmentVariableIsSet("RAVESK_ORACLE_UNBUILDABLE")
                                ? qEnvironmentVariableIntValue("RAVESK_ORACLE_UNBUILDABLE")
                                : -1;
    const int onlyDay = qEnvironmentVariableIsSet("RAVESK_ORACLE_DAY") ? qEnvironmentVariableIntValue("RAVESK_ORACLE_DAY") : -1;
    const AscMhlTool tool;
    const bool bindfs = hasTool(QStringLiteral("bindfs"));
    const QString program = QCoreApplication::applicationFilePath();
    qInfo("oracle: seed %llu, %s%d s, %s", seed, timed ? "" : "12 days within ", seconds,
          m_root ? "memory stores, ext4 images, slices, bind mounts and FUSE views (as root)"
                 : "NOT ROOT: reduced layout of plain folders, each declared a disk of its own");
    qInfo("oracle: reference tool %s, bindfs %s", tool.found() ? "present" : "absent", bindfs ? "present" : "absent");
    // Without the reference tool, no ready card's histories are held to it:
    // the run cannot say what it is asked.
    if (!tool.found())
        QFAIL(qPrintable(QStringLiteral("the reference tool is missing: ") + tool.missing()));
    QStringList off;
    for (const Feature &f : features)
        if (f.stillFails)
            off.append(QString::fromLatin1(f.name) + QStringLiteral(" (") + QString::fromLatin1(f.stillFails) + QLatin1Char(')'));
    if (!off.isEmpty())
        qInfo("oracle: %s: %s", allFeatures() ? "drawn though they still fail" : "not drawn, still failing",
              qPrintable(off.join(QStringLiteral("; "))));

    QElapsedTimer clock;
    clock.start();
    int days = 0, steps = 0, checks = 0;
    qint64 bytes = 0;
    QList<Fault> faults;
    for (int day = onlyDay >= 0 ? onlyDay : 0; onlyDay >= 0 ? day == onlyDay : day < dayCount; ++day) {
        if (onlyDay < 0 && clock.elapsed() >= qint64(seconds) * 1000) {
            if (!timed)
                qInfo("oracle: time limit reached after %d of %d days", day, dayCount);
            break;
        }
        GeneratedDay shoot(daySeed(seed, day), day, m_root, &tool, bindfs);
        // A day that cannot be built is an error of its own, after which
        // the next days go on: it hides none of the faults found.
        const bool built = day != unbuildable && shoot.build();
        if (!built) {
            const QString why = day == unbuildable ? QStringLiteral("RAVESK_ORACLE_UNBUILDABLE names it") : shoot.why();
            shoot.faults.append({day, 0, QStringLiteral("the day cannot be built: ")
                                             + (why.isEmpty() ? QStringLiteral("(no cause recorded)") : why)});
        } else {
            Dice length(daySeed(seed, day) ^ 1);
            shoot.run(length.between(6, 14));
            shoot.finishEveryCard();
            shoot.checkWithTool();
            ++days;
        }
        steps += shoot.stepsRun;
        checks += shoot.checks;
        bytes += shoot.bytesRead;
        if (qEnvironmentVariableIsSet("RAVESK_ORACLE_LOG"))
            qInfo("oracle: day %d:\n%s", day, qPrintable(shoot.log.join(QLatin1Char('\n'))));
        if (!shoot.faults.isEmpty()) {
            faults += shoot.faults;
            qWarning("oracle: FAULT on day %d of seed %llu, step %d:", day, seed, shoot.faults.first().step);
            for (const Fault &f : std::as_const(shoot.faults))
                qWarning("  %s", qPrintable(f.text));
            qWarning("the day's steps:\n%s", qPrintable(shoot.log.join(QLatin1Char('\n'))));
            QString drawing = allFeatures() ? QStringLiteral(" RAVESK_ORACLE_ALL=1") : QString();
            for (const char *v : {"RAVESK_ORACLE_ONLY", "RAVESK_ORACLE_ALSO"})
                if (qEnvironmentVariableIsSet(v))
                    drawing += QLatin1Char(' ') + QLatin1String(v) + QStringLiteral("=\"") + qEnvironmentVariable(v) + QLatin1Char('"');
            qWarning("replay: RAVESK_ORACLE_SEED=%llu RAVESK_ORACLE_DAY=%d%s %s shootDays", seed, day, qPrintable(drawing),
                     qPrintable(program));
        }
    }
    qInfo("oracle: %d days, %d steps, %d checks, %lld MB read, %d fault(s), %lld s", days, steps, checks,
          bytes / 1'000'000, int(faults.size()), clock.elapsed() / 1000);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 fault(s); the first: %2").arg(faults.size()).arg(faults.isEmpty() ? QString() : faults.first().text)));
}

// The child role: the application's workflow over the library of the test's
// private home (inherited), for one offload or extra copy, killed by the
// fault library somewhere in it.
static int childMain(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    LibraryStore store;
    store.setSaveDelayMs(50);
    AppLog log;
    WorkflowCenter center(&store, &log);
    ScriptedConfirmation yes; // answers yes
    center.setConfirmation(&yes);
    center.gate().setPollIntervalMs(20);
    center.setFollowUpPollMs(20);
    center.setEngineRunner([](OffloadEngine &engine, const OffloadRequest &request, const WorkflowCenter::ProgressFn &progress) {
        std::printf("engine\n");
        std::fflush(stdout);
        return engine.run(request, progress);
    });
    center.cleanInterruptedCards();
    const QString action = qEnvironmentVariable("RAVESK_ORACLE_CHILD");
    const QUuid card(qEnvironmentVariable("RAVESK_ORACLE_CARD"));
    if (action == QLatin1String("offload")) {
        WorkflowRun *run = center.start(QUrl::fromLocalFile(qEnvironmentVariable("RAVESK_ORACLE_SOURCE")),
                                        qEnvironmentVariable("RAVESK_ORACLE_VOLUME"), QStringLiteral("A"),
                                        qEnvironmentVariable("RAVESK_ORACLE_ROLL"), false, std::nullopt);
        if (!run)
            return 3;
        std::printf("card %s\n", qPrintable(run->cardID.toString()));
        std::fflush(stdout);
    } else if (action == QLatin1String("takeup")) {
        // "Reprendre" after the application started again.
        if (!center.takeUp(card, sourceAt(qEnvironmentVariable("RAVESK_ORACLE_SOURCE"), qEnvironmentVariable("RAVESK_ORACLE_VOLUME"))))
            std::printf("job take-up refused\n");
    } else if (action == QLatin1String("reverify")) {
        center.schedule(card, true, std::nullopt, {}, {});
    } else {
        center.schedule(card, false, QUrl::fromLocalFile(qEnvironmentVariable("RAVESK_ORACLE_TARGET")), {}, {});
    }
    const bool ended = QTest::qWaitFor(
        [&] {
            if (center.runningCount() != 0)
                return false;
            for (const WorkflowRun *r : center.runs())
                if (r->isActive())
                    return false;
            return true;
        },
        60000);
    for (const WorkflowRun *r : center.runs())
        for (const JobRecord *job : r->jobs())
            if (job->state() != JobState::waiting)
                std::printf("job %s %d %s%s\n", qPrintable(r->title), int(job->state()), qPrintable(job->detail()),
                            qPrintable(errorsOf(job)));
    std::fflush(stdout);
    store.saveNow();
    return ended ? 0 : 4;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("RAVESK_ORACLE_CHILD"))
        return childMain(argc, argv);
    ravesk::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    TestOracle tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_oracle.moc"
