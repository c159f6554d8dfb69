/*
 * Fills a Library with pseudo-random but repeatable content, for comparing what was made with what
 * is read back. One Maker holds a single seeded stream, and its methods build on each other, from
 * raw 64-bit draws through numbers and texts to whole records such as looks, disks and tasks.
 * generatedLibrary() walks projects, days, cards, clips and files in nested loops and takes their
 * values from that Maker. Because the draws share one stream, adding, removing or reordering one
 * changes what later fields receive for the same seed.
 */
#include "GeneratedLibrary.h"

#include "model/Enums.h"

#include <QTimeZone>

#include <limits>
#include <random>

namespace ravesk::test {

namespace {

// Values are drawn field by field, so each stays in its own range but fields seldom agree with one
// another: an end may precede its start, and a count may differ from the length of the list beside
// it. Suited to storage tests, not to tests of the model's logic.
class Maker
{
public:
    Maker(quint64 seed, bool compact) : m_random(seed), m_compact(compact) {}

    quint64 next() { return m_random(); }
    // Both ends are included: between(1, 6) takes a remainder of 0 to 5 and adds 1. The span is
    // computed in 64 bits, so low 0 with the largest int does not overflow. high must not be below
    // low; high == low - 1 would make the divisor 0.
    int between(int low, int high) { return int(low + qint64(next() % (quint64(qint64(high) - low) + 1))); }
    // The subtraction and addition are unsigned because a signed span could overflow, while
    // unsigned arithmetic wraps by definition. For 0 to the largest qint64 the span is 2^63, still
    // a valid divisor.
    qint64 between64(qint64 low, qint64 high)
    {
        const quint64 span = quint64(high) - quint64(low) + 1; // 0: the whole range
        return qint64(quint64(low) + (span == 0 ? next() : next() % span));
    }
    bool coin() { return next() & 1; }

    QUuid id()
    {
        // Drawn in two statements because the order in which call arguments are evaluated is not
        // fixed; calling next() inside the argument list could give different identifiers from one
        // compiler to another. The 128 bits are used as drawn, with no UUID version or variant
        // set.
        const quint64 a = next();
        const quint64 b = next();
        return QUuid(uint(a), ushort(a >> 32), ushort(a >> 48), uchar(b), uchar(b >> 8), uchar(b >> 16),
                     uchar(b >> 24), uchar(b >> 32), uchar(b >> 40), uchar(b >> 48), uchar(b >> 56));
    }

    // Between 1990 and 2060, whole seconds.
    QDateTime instant()
    {
        // UTC keeps the result independent of the time zone of the machine running the test.
        return QDateTime::fromSecsSinceEpoch(between64(631152000, 2871763200), QTimeZone::utc());
    }

    // Any finite real within ±limit, with all its digits.
    double real(double limit) { return (fraction() * 2 - 1) * limit; }
    // At least 0 and below 1, so a caller's upper bound, as in fraction() * 4, is not reached.
    // real() stretches it to both signs: 0.25 with a limit of 100 gives (0.5 - 1) * 100 = -50.
    double fraction()
    {
        // Ten bits over 1024 give an exact binary fraction with at most ten decimals, such as 0.5
        // or 0.0009765625. The other branch keeps 53 bits, the full precision of a double, so a
        // writer that drops digits shows up.
        if (m_compact)
            return double(next() >> 54) / 1024;
        return double(next() >> 11) / double(quint64(1) << 53);
    }

    // A text of 0 to `most` characters drawn from plain letters and from
    // the characters a JSON writer must escape or encode on several bytes.
    QString text(int most)
    {
        // Each piece is one character, but the two beyond the basic plane take two UTF-16 units,
        // so a text's size() can exceed `most`. The U+0000 piece needs its own branch below:
        // fromUtf16() without a length stops at the first zero and would append nothing.
        static const char16_t *const pieces[] = {
            u"a", u"Z", u"0", u" ", u"_", u"/", u".", u"-", u"\"", u"\\", u"\n", u"\t", u"\r", u"\u0001",
            u"\u001f", u"\u0000", u"é", u"È", u"ü", u"«", u"»", u"—", u"€", u"日", u"\U0001F3AC", u"\U0001D11E",
            u"\u00a0", u"\u2028", u"\ufeff", u"{", u"}", u"[", u"]", u",", u":"};
        constexpr int count = int(sizeof(pieces) / sizeof(pieces[0]));
        QString out;
        // The length may be 0, so callers that need something non-empty add a fixed part. In
        // compact mode the division rounds down: a limit of 30 gives 0 to 5 characters, and limits
        // under 6, such as those for camera or take, give an empty text.
        const int length = between(0, m_compact ? most / 6 : most);
        for (int i = 0; i < length; ++i) {
            // Mostly plain letters, as names are.
            if (between(0, 3) != 0)
                out.append(QChar(char16_t(u'a' + between(0, 25))));
            else if (const char16_t *piece = pieces[between(0, count - 1)]; piece[0] == 0)
                out.append(QChar(0)); // the literal's own end
            else
                out.append(QString::fromUtf16(piece));
        }
        return out;
    }

    // A name of a file: as text() draws, but a file's name never holds
    // U+0000 (the reader takes one for damage).
    QString name(int most)
    {
        // Replacing keeps the length and takes no further draw. Slashes, dots, line breaks and an
        // empty result all remain possible.
        QString out = text(most);
        out.replace(QChar(0), QLatin1Char('0'));
        return out;
    }

    // Lower-case digits, one draw each. The length is exact and compact mode does not shorten it.
    QString hex(int digits)
    {
        QString out;
        for (int i = 0; i < digits; ++i)
            out.append(QLatin1Char("0123456789abcdef"[between(0, 15)]));
        return out;
    }

    QStringList texts(int count, int most)
    {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(text(most));
        return list;
    }

    // The index at the end of the key keeps keys apart: with two or three entries the last
    // characters differ even when both texts come out empty, so no insert replaces an earlier one
    // and the map really holds `count` entries.
    QMap<QString, QString> map(int count)
    {
        QMap<QString, QString> out;
        for (int i = 0; i < count; ++i)
            out.insert(text(12) + QString::number(i), text(30));
        return out;
    }

    // E appears only in the return type, so callers must name it, as in pick<JobKind>(). The list
    // must hold at least one case, since an empty one would ask for between(0, -1).
    template<typename E>
    E pick()
    {
        const QList<E> cases = allCases<E>();
        return cases.at(between(0, int(cases.size()) - 1));
    }

    // Offsets go either side of zero. Slope and saturation start at 0, while power starts at 0.1
    // and stays below 3.1, so it is never zero or negative.
    CDL cdl()
    {
        CDL c;
        for (int i = 0; i < 3; ++i) {
            c.slope[size_t(i)] = fraction() * 4;
            c.offset[size_t(i)] = real(1);
            c.power[size_t(i)] = 0.1 + fraction() * 3;
        }
        c.saturation = fraction() * 4;
        return c;
    }

    // Fields drawn with real() take both signs; those drawn with fraction() start at zero. lift,
    // gamma and gain have four components, against three for the arrays in cdl().
    Primaries primaries()
    {
        Primaries p;
        p.temp = real(100);
        p.tint = real(100);
        p.contrast = fraction() * 2;
        p.pivot = fraction();
        p.midDetail = real(100);
        for (int i = 0; i < 4; ++i) {
            p.lift[size_t(i)] = real(1);
            p.gamma[size_t(i)] = real(1);
            p.gain[size_t(i)] = fraction() * 2;
        }
        p.colorBoost = fraction() * 100;
        p.shadows = real(100);
        p.highlights = real(100);
        p.saturation = fraction() * 100;
        p.hue = fraction() * 100;
        p.lumMix = fraction() * 100;
        return p;
    }

    Look look()
    {
        Look l;
        l.id = id();
        l.name = text(30);
        l.cdl = cdl();
        // The fixed folder and suffix keep the path from being empty when the text is.
        l.lutPath = QStringLiteral("/luts/") + text(20) + QStringLiteral(".cube");
        l.created = instant();
        l.primaries = primaries();
        return l;
    }

    ReportOptions report()
    {
        ReportOptions r;
        r.format = pick<ReportFormat>();
        r.scope = pick<ReportScope>();
        r.title = text(40);
        r.notes = text(120);
        r.thumbnails = coin();
        r.checksums = coin();
        r.fileList = coin();
        r.userFields = coin();
        r.looks = coin();
        r.onlyCircled = coin();
        r.landscape = coin();
        r.openAfter = coin();
        return r;
    }

    WorkflowOptions workflow()
    {
        WorkflowOptions o;
        o.verifySource = coin();
        o.writeMHL = coin();
        o.conflict = pick<ConflictPolicy>();
        o.renameTemplate = text(30);
        o.ejectAfter = coin();
        o.extractMetadata = coin();
        o.transcode = coin();
        o.transcodePreset = pick<TranscodePreset>();
        o.transcodeLookID = id();
        o.transcodeBurnIn = coin();
        o.transcodeFolder = text(20);
        o.pauseTranscodeDuringCopy = coin();
        o.reportAfter = coin();
        o.report = report();
        // Two entries in each list, with separate identifiers, so that a lost, repeated or swapped
        // element can be told from its neighbour.
        for (int i = 0; i < 2; ++i) {
            TranscodeSpec t;
            t.id = id();
            t.preset = pick<TranscodePreset>();
            t.lookID = id();
            t.burnIn = coin();
            t.folder = text(20);
            o.extraTranscodes.append(t);
            ReportSpec r;
            r.id = id();
            r.options = report();
            o.extraReports.append(r);
        }
        return o;
    }

    DiskIdentity disk()
    {
        DiskIdentity d;
        using Store = DiskIdentity::Store;
        // Listed by hand rather than through pick(), so a new store has to be added here and the
        // upper bound of the draw below raised with it.
        const Store stores[] = {Store::unknown, Store::disk, Store::network, Store::memory};
        d.store = stores[between(0, 3)];
        // Only an unknown store gets a reason. The text is not drawn for the others, so the stream
        // moves on by a different amount depending on the store.
        d.why = d.store == DiskIdentity::Store::unknown ? text(20) : QString();
        d.fileSystemType = text(8);
        d.fileSystem = QStringLiteral("uuid:") + id().toString(QUuid::WithoutBraces);
        d.device = QStringLiteral("%1:%2").arg(between(1, 300)).arg(between(0, 255));
        d.mountRoot = QStringLiteral("/media/") + text(16);
        // One to three drives. The braces matter as well as the lists: a braced initializer is
        // evaluated left to right, which fixes the order of the two draws.
        for (int k = between(1, 3); k > 0; --k)
            d.drives.append(DriveName{texts(2, 20), texts(1, 20)});
        d.reading = id().toString(QUuid::WithoutBraces);
        return d;
    }

    // The caller supplies the card's identifier so that the task can refer to a card of the same
    // project.
    TaskRecord task(const QUuid &cardID)
    {
        TaskRecord t;
        t.id = id();
        t.cardID = cardID;
        t.title = text(30);
        t.sourceName = text(20);
        t.sourcePath = QStringLiteral("/media/") + text(20);
        t.isVolumeRoot = coin();
        t.destinations = texts(3, 40);
        t.requiredCopies = between(1, 6);
        t.created = instant();
        t.safeToFormat = coin();
        // done and total are independent, so done can be the larger. kind and state are stored as
        // the enums' raw values, and attemptStarted stays unset about half the time, which covers
        // both forms of the optional.
        for (int i = 0; i < 3; ++i) {
            JobSnapshot j;
            j.kind = rawValue(pick<JobKind>());
            j.title = text(30);
            j.destinations = texts(2, 20);
            j.state = rawValue(pick<JobState>());
            j.progress = fraction();
            j.detail = text(60);
            j.started = instant();
            j.finished = instant();
            j.errors = texts(2, 50);
            j.averageSpeed = fraction() * 4e9;
            j.done = between(0, 100000);
            j.total = between(0, 100000);
            if (coin())
                j.attemptStarted = instant();
            t.jobs.append(j);
        }
        return t;
    }

private:
    // Advanced by each draw, so the order of calls is part of the result.
    std::mt19937_64 m_random;
    // Read by text() and fraction() alone; the other methods shrink through them or not at all.
    bool m_compact;
};

} // namespace

// Counts of zero are accepted: the loops do not run, and the guards below leave the current
// project or day at its default. The two presets are made whatever the shape.
Library generatedLibrary(const GeneratedShape &shape)
{
    Maker make(shape.seed, shape.compact);
    // Seven names, matching the 0 to 6 drawn for a clip's codec; the two have to change together.
    static const char *const codecs[] = {"Apple ProRes 422 HQ", "Apple ProRes 4444 XQ", "ARRIRAW", "Blackmagic RAW",
                                         "H.264", "HEVC", "REDCODE RAW"};
    Library library;
    for (int p = 0; p < shape.projects; ++p) {
        Project project;
        project.id = make.id();
        project.name = make.text(40);
        project.production = make.text(40);
        project.director = make.text(30);
        project.dop = make.text(30);
        project.ditName = make.text(30);
        project.ditEmail = make.text(30);
        project.ditPhone = make.text(16);
        project.location = make.text(40);
        project.created = make.instant();
        project.namingTemplate = make.text(50);
        project.algorithm = make.pick<HashAlgorithm>();
        project.verifyMode = make.pick<VerifyMode>();
        project.requiredCopies = make.between(1, 6);
        for (int d = 0; d < 3; ++d) {
            DestinationConfig destination;
            destination.id = make.id();
            destination.label = make.text(20);
            destination.path = QStringLiteral("/media/") + make.text(30);
            destination.colorIndex = make.between(0, 5);
            destination.enabled = make.coin();
            destination.chosenOn = make.disk();
            destination.lastCopyOn = make.disk();
            project.destinations.append(destination);
        }
        project.luts = make.texts(3, 60);
        project.autoStart = make.coin();
        project.autoStartDelay = make.between(2, 60);
        project.customFieldNames = make.texts(3, 20);
        project.looks = {make.look(), make.look()};
        project.workflow = make.workflow();
        if (make.coin())
            project.dayReport = make.report();
        project.presetID = make.id();

        // Gathers the cards of all days of this project, for the tasks made once the days are
        // done.
        QList<QUuid> cardIDs;
        for (int d = 0; d < shape.days; ++d) {
            ShootDay day;
            day.id = make.id();
            day.number = d + 1;
            day.date = make.instant();
            day.note = make.text(80);
            for (int c = 0; c < shape.cards; ++c) {
                CardOffload card;
                card.id = make.id();
                cardIDs.append(card.id);
                card.camera = make.text(3);
                card.roll = make.text(8);
                card.volumeName = make.text(16);
                card.cameraKind = make.text(10);
                card.sourcePath = QStringLiteral("/media/") + make.text(24);
                // Three paths and three disks; the destination numbers given to prove() further
                // down stay within 0 to 2.
                card.destinationPaths = make.texts(3, 60);
                card.destinationDisks = {make.disk(), make.disk(), make.disk()};
                card.started = make.instant();
                card.finished = make.instant();
                card.status = make.pick<CardStatus>();
                card.algorithm = make.pick<HashAlgorithm>();
                // Sizes reach the largest qint64. Above 2^53 a double can no longer hold every
                // integer, so a size that passes through one on its way to the file can come back
                // changed.
                card.totalBytes = make.between64(0, std::numeric_limits<qint64>::max());
                card.fileCount = make.between(0, std::numeric_limits<int>::max());
                for (int k = 0; k < shape.clips; ++k) {
                    Clip clip;
                    clip.id = make.id();
                    clip.fileName = make.name(30) + QStringLiteral(".mov");
                    clip.relativePath = make.name(20) + QLatin1Char('/') + clip.fileName;
                    clip.size = make.between64(0, std::numeric_limits<qint64>::max());
                    clip.hash = make.hex(16);
                    clip.segments = shape.filesPerClip;
                    clip.duration = make.fraction() * 36000;
                    clip.codec = QString::fromLatin1(codecs[make.between(0, 6)]);
                    clip.width = make.between(1, 12288);
                    clip.height = make.between(1, 6480);
                    clip.fps = 1 + make.fraction() * 239;
                    // Each part is padded to two digits, 7 becoming 07. The last part runs from 0
                    // to 59 whatever the clip's fps.
                    clip.timecode = QStringLiteral("%1:%2:%3:%4")
                                        .arg(make.between(0, 23), 2, 10, QLatin1Char('0'))
                                        .arg(make.between(0, 59), 2, 10, QLatin1Char('0'))
                                        .arg(make.between(0, 59), 2, 10, QLatin1Char('0'))
                                        .arg(make.between(0, 59), 2, 10, QLatin1Char('0'));
                    clip.recorded = make.instant();
                    clip.audioChannels = make.between(0, 64);
                    clip.rating = make.between(0, 5);
                    clip.flag = make.pick<ClipFlag>();
                    clip.comment = make.text(80);
                    clip.scene = make.text(6);
                    clip.take = make.text(4);
                    clip.thumbnail = clip.id.toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
                    clip.metadataRead = make.coin();
                    clip.shot = make.text(4);
                    clip.label = make.text(12);
                    clip.customFields = make.map(2);
                    clip.lookID = make.id();
                    clip.cdl = make.cdl();
                    clip.verifiedCopies = make.between(0, 3);
                    clip.sourceVerified = make.coin();
                    clip.cameraMetadata = make.map(3);
                    clip.raw = RawSettings{make.between(100, 25600), make.between(2000, 11000), make.between(-100, 100),
                                           make.real(6)};
                    clip.primaries = make.primaries();
                    for (int f = 0; f < shape.filesPerClip; ++f) {
                        OffloadedFile file;
                        // The index makes the path unique within the clip: a/b.mov gives a/b.mov0,
                        // then a/b.mov1. The same string goes into clip.files below, which ties
                        // the clip to the card's entries.
                        file.relativePath = clip.relativePath + QString::number(f);
                        file.sourceRelativePath = make.name(30);
                        file.size = make.between64(0, std::numeric_limits<qint64>::max());
                        file.modified = make.instant();
                        // The first file repeats the clip's checksum; the others get their own.
                        file.hash = f == 0 ? clip.hash : make.hex(16);
                        file.status = make.pick<FileStatus>();
                        file.note = make.text(50);
                        // Proofs of every way and reason, some of another checksum;
                        // the verified destinations follow from them.
                        for (const int d : {0, make.between(1, 2)})
                            file.prove({d, make.pick<ProofHow>(), make.pick<ProofWhy>(),
                                        make.coin() ? file.hash : make.hex(16), make.instant()});
                        file.sourceVerified = make.coin();
                        file.storedPaths = {{QStringLiteral("1"), make.name(30)}};
                        card.files.append(file);
                        clip.files.append(file.relativePath);
                    }
                    card.clips.append(clip);
                }
                card.errors = make.texts(2, 60);
                card.warnings = make.texts(2, 60);
                card.mhlFiles = make.texts(2, 80);
                day.cards.append(card);
            }
            project.days.append(day);
        }
        if (!project.days.isEmpty())
            project.currentDayID = project.days.at(make.between(0, int(project.days.size()) - 1)).id;
        // Tasks go round the cards: with three cards, five tasks take cards 0, 1, 2, 0, 1. Without
        // cards a fresh identifier is used, which also avoids a remainder by zero.
        for (int t = 0; t < shape.tasks; ++t)
            project.tasks.append(make.task(cardIDs.isEmpty() ? make.id() : cardIDs.at(t % cardIDs.size())));
        library.projects.append(project);
    }
    if (!library.projects.isEmpty())
        library.currentProjectID = library.projects.last().id;
    for (int i = 0; i < 2; ++i) {
        WorkflowPreset preset;
        preset.id = make.id();
        // The index keeps the two names different and non-empty.
        preset.name = make.text(20) + QString::number(i);
        preset.algorithm = make.pick<HashAlgorithm>();
        preset.verifyMode = make.pick<VerifyMode>();
        preset.requiredCopies = make.between(1, 6);
        preset.namingTemplate = make.text(40);
        preset.autoStart = make.coin();
        preset.options = make.workflow();
        preset.customFields = make.texts(3, 20);
        preset.origin = make.text(30);
        preset.created = make.instant();
        library.presets.append(preset);
    }
    return library;
}

} // namespace ravesk::test
