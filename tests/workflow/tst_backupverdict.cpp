/*
 * Feeds backupVerdict() a table of finished offloads and compares the returned verdict, field by
 * field, with the expected columns. A row joins an OffloadOutcome (what the copy did) to
 * BackupVerdict::Facts (the copies required, the disks under the targets, the wishes for sound and
 * ejection). verdict() completes a row before the call: it fills in proven destinations left empty
 * and adds one warning, so a row cannot be read without it. Journals are compared as flat strings.
 * A second test covers a silent station with no source job.
 */
#include "TestMain.h"
#include "SeparateDrives.h"

#include "workflow/BackupVerdict.h"

#include <QTest>
#include <QTimeZone>

using namespace ravesk;
using ravesk::test::drivesNamed;

namespace {

// verifiedDestinations stays empty here, and verdict() then fills it for a secured file. A row
// that needs fewer proven copies must set the list itself.
OffloadedFile file(FileStatus status, std::optional<bool> sourceVerified = true)
{
    OffloadedFile f;
    f.status = status;
    f.sourceVerified = sourceVerified;
    return f;
}

// The errors are not derived from the files: a row with a mismatch passes its own text, and the
// journal's error count follows the texts, not the failed files.
OffloadOutcome outcome(QList<OffloadedFile> files, QStringList errors = {}, bool cancelled = false)
{
    OffloadOutcome o;
    o.files = std::move(files);
    o.errors = std::move(errors);
    o.cancelled = cancelled;
    o.started = QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
    // 75 seconds become the 00:01:15 of the expected lines, and the 3'000'000 bytes below become 3
    // Mo, in decimal units.
    o.finished = o.started.addSecs(75);
    o.totalBytes = 3'000'000;
    return o;
}

// The disks read under each target folder, in order; each target is named
// after the first of its disks ("RAID", "NAV", "Secours", ...) unless named.
BackupVerdict::Facts facts(int required, const QList<QStringList> &disks, bool ejectWanted = false,
                           const QStringList &names = {})
{
    // Index i ties a target's path, disk record and name together, and verifiedDestinations uses
    // the same index. Two targets give /media/dit/0/A001 and /media/dit/1/A001.
    BackupVerdict::Facts f;
    f.title = QStringLiteral("A001");
    f.requiredCopies = required;
    for (qsizetype i = 0; i < disks.size(); ++i) {
        f.card.destinationPaths.append(QStringLiteral("/media/dit/") + QString::number(i) + QStringLiteral("/A001"));
        f.card.setDiskOf(int(i), drivesNamed(disks.at(i), QStringLiteral("end")));
        // A missing name falls back to the first disk, or to an empty string when no disk was
        // read, so rows with unknown disks pass their names.
        f.destinationNames.append(names.value(i, disks.at(i).value(0)));
    }
    f.hasSourceJob = true;
    f.playSounds = true;
    f.ejectWanted = ejectWanted;
    return f;
}

// Flattens the journal to level|text|toast, so that one QCOMPARE covers the order, number and
// content of the lines. An absent toast and an empty one look the same here.
QStringList lines(const BackupVerdict &v)
{
    QStringList out;
    for (const BackupVerdict::Line &l : v.journal)
        out.append(QString::number(int(l.level)) + QLatin1Char('|') + l.text + QLatin1Char('|')
                   + l.toast.value_or(QString()));
    return out;
}

// The expected side of lines(): both must keep the same layout, which verdict() also relies on to
// cut out the text.
QString line(LogEntry::Level level, const QString &text, const QString &toast = {})
{
    return QString::number(int(level)) + QLatin1Char('|') + text + QLatin1Char('|') + toast;
}

} // namespace

// The end of a backup decided from the outcome alone: the jobs' states, the
// card's status, whether it may be formatted, the journal, the sound and the
// ejection. No thread, no store.
class TestBackupVerdict : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void verdict_data();
    void verdict();
    void noSoundWhenTheStationIsSilent();
};

void TestBackupVerdict::verdict_data()
{
    using L = LogEntry::Level;
    QTest::addColumn<OffloadOutcome>("out");
    QTest::addColumn<BackupVerdict::Facts>("given");
    QTest::addColumn<JobState>("backup");
    QTest::addColumn<QString>("backupDetail");
    QTest::addColumn<JobState>("source");
    QTest::addColumn<QString>("sourceDetail");
    QTest::addColumn<CardStatus>("card");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<QStringList>("journal");
    QTest::addColumn<int>("sound"); // -1 none
    QTest::addColumn<bool>("eject");
    QTest::addColumn<bool>("followUps");

    // Three statuses that all count as secured: a file already present or kept after a conflict is
    // as good as a verified one, hence 3 fichiers and a complete job.
    const QList<OffloadedFile> three{file(FileStatus::verified), file(FileStatus::alreadyPresent),
                                     file(FileStatus::conflictKept)};

    // The ready case: two targets on different disks for a rule of two. Its journal is empty
    // because the ready line is handed over apart, in onceSaved.
    QTest::newRow("tout vérifié, deux disques")
        << outcome(three) << facts(2, {{QStringLiteral("RAID")}, {QStringLiteral("NAV")}}, true) << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::verified << true
        << QStringList{} << int(Sound::Glass) << true << true;
    // Verified files are not enough to format: with 1 disk for 2 required, the status stays
    // verified and the job complete, yet safe is false and the ejection asked for is held back.
    QTest::newRow("vérifié, une copie de moins que la règle")
        << outcome(three) << facts(2, {{QStringLiteral("RAID")}}, true) << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::verified << false
        << QStringList{line(L::warn, QStringLiteral("A001 : vérifiée, mais 1 copie(s) sur 2 requises."),
                            QStringLiteral("Copies insuffisantes"))}
        << int(Sound::Basso) << false << true;
    // The source job ends cancelled, not failed: no re-read found a gap, but the copy is
    // incomplete. The journal holds a summary with the toast, then the errors, indented by two
    // spaces and without toast.
    QTest::newRow("un fichier en échec") << outcome({file(FileStatus::verified), file(FileStatus::mismatch)},
                                                    {QStringLiteral("C2.MP4 : empreintes différentes")})
                                         << facts(1, {{QStringLiteral("RAID")}, {QStringLiteral("NAV")}}, true) << JobState::failed << "1 en échec" << JobState::cancelled
                                         << "non terminée : copie incomplète" << CardStatus::incomplete << false
                                         << QStringList{line(L::error,
                                                             QStringLiteral("A001 : 1 erreur(s). Ne pas formater."),
                                                             QStringLiteral("À revoir")),
                                                        line(L::error,
                                                             QStringLiteral("  C2.MP4 : empreintes différentes"))}
                                         << int(Sound::Basso) << false << true;
    // A gap found on re-reading fails the source job by itself; the backup job, the card's status
    // and safe follow the copies. There is no ejection because these facts do not ask for one.
    QTest::newRow("source relue différente")
        << outcome({file(FileStatus::verified, false), file(FileStatus::verified)}) << facts(1, {{QStringLiteral("RAID")}}) << JobState::complete
        << "2 fichiers" << JobState::failed << "écarts sur la source" << CardStatus::verified << true
        << QStringList{} << int(Sound::Glass) << false << true;
    // The card read again gave other bytes for a file: the copy withdrew it,
    // and the re-read says what it found, not that it was cut short.
    QTest::newRow("source relue, autres octets")
        << outcome({file(FileStatus::verified), file(FileStatus::mismatch, false)},
                   {QStringLiteral("C2.MP4 : la source relue ne donne plus le même checksum")})
        << facts(1, {{QStringLiteral("RAID")}}, true) << JobState::failed << "1 en échec" << JobState::failed
        << "écarts sur la source" << CardStatus::incomplete << false
        << QStringList{line(L::error, QStringLiteral("A001 : 1 erreur(s). Ne pas formater."), QStringLiteral("À revoir")),
                       line(L::error, QStringLiteral("  C2.MP4 : la source relue ne donne plus le même checksum"))}
        << int(Sound::Basso) << false << true;
    // Folders on one disk are one copy: the card is not short of copies by
    // chance, it is to be reviewed, and says why.
    // Two partitions of one drive: the drive is named under both.
    const BackupVerdict::Facts oneDisk = facts(2, {{QStringLiteral("wwid:X1")}, {QStringLiteral("wwid:X1")}}, true,
                                               {QStringLiteral("RAID"), QStringLiteral("NAV")});
    // The engine reported no error, so the count of 1 is the disk problem itself. Both jobs stay
    // complete; it is the card that drops to incomplete.
    QTest::newRow("deux copies sur un seul disque")
        << outcome(three) << oneDisk << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::incomplete << false
        << QStringList{line(L::error, QStringLiteral("A001 : 1 erreur(s). Ne pas formater."), QStringLiteral("À revoir")),
                       line(L::error, QStringLiteral("  2 copies sur un seul disque : RAID et NAV"))}
        << int(Sound::Basso) << false << true;
    const QStringList threeNames{QStringLiteral("RAID"), QStringLiteral("NAV"), QStringLiteral("Secours")};
    const BackupVerdict::Facts threeOnOne =
        facts(2, {{QStringLiteral("wwid:X1")}, {QStringLiteral("wwid:X1")}, {QStringLiteral("wwid:X1")}}, false, threeNames);
    QTest::newRow("trois copies sur un seul disque")
        << outcome(three) << threeOnOne << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::incomplete << false
        << QStringList{line(L::error, QStringLiteral("A001 : 1 erreur(s). Ne pas formater."), QStringLiteral("À revoir")),
                       line(L::error, QStringLiteral("  3 copies sur un seul disque : RAID, NAV et Secours"))}
        << int(Sound::Basso) << false << true;
    // The second is a volume over the drives of the other two: RAID and
    // Secours, on two drives, are two copies whatever NAV shares.
    const BackupVerdict::Facts spanning =
        facts(2, {{QStringLiteral("wwid:X1")}, {QStringLiteral("btrfs:U"), QStringLiteral("wwid:X1")}, {QStringLiteral("btrfs:U")}},
              false, threeNames);
    // RAID holds X1, NAV holds U and X1, Secours holds U. RAID and Secours share no name, which
    // gives the 2 copies required; grouping disks by chains of shared names would merge all three
    // through NAV and count one.
    QTest::newRow("un volume sur les disques des deux autres")
        << outcome(three) << spanning << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::verified << true
        << QStringList{} << int(Sound::Glass) << false << true;
    // A library that cannot be saved keeps no verdict: the line says so and
    // never calls the copies verified.
    BackupVerdict::Facts unsaved = facts(2, {{QStringLiteral("RAID")}, {QStringLiteral("NAV")}}, true);
    unsaved.libraryUnsaved = QStringLiteral("disque plein");
    // The failed save changes the journal, not the verdict: the card stays safe, the sound is
    // Glass and the ejection goes ahead. verdict() still expects onceSaved, as for any row with
    // safe set.
    QTest::newRow("bibliothèque non enregistrée")
        << outcome(three) << unsaved << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::verified << true
        << QStringList{line(L::warn,
                            QStringLiteral("A001 : 3 fichiers, 3 Mo en 00:01:15 — 2 copies faites, mais la "
                                           "bibliothèque n'est pas enregistrée : disque plein"),
                            QStringLiteral("Bibliothèque non enregistrée"))}
        << int(Sound::Glass) << true << true;
    // Enough disks apart despite two folders on one: ready, counted by disk.
    const BackupVerdict::Facts enoughApart = facts(
        2, {{QStringLiteral("wwid:X1")}, {QStringLiteral("wwid:X1")}, {QStringLiteral("wwid:X2")}}, true,
        {QStringLiteral("RAID"), QStringLiteral("NAV"), QStringLiteral("Secours")});
    QTest::newRow("trois dossiers sur deux disques")
        << outcome(three) << enoughApart << JobState::complete << "3 fichiers" << JobState::complete
        << "source relue identique" << CardStatus::verified << true
        << QStringList{} << int(Sound::Glass) << true << true;
    // A card that failed anyway names its own errors, not the disks.
    const BackupVerdict::Facts sharedAndFailed = facts(2, {{QStringLiteral("wwid:X1")}, {QStringLiteral("wwid:X1")}},
                                                       false, {QStringLiteral("RAID"), QStringLiteral("NAV")});
    QTest::newRow("un disque partagé et un fichier en échec")
        << outcome({file(FileStatus::verified), file(FileStatus::mismatch)}, {QStringLiteral("C2.MP4 : empreintes différentes")})
        << sharedAndFailed << JobState::failed << "1 en échec" << JobState::cancelled << "non terminée : copie incomplète"
        << CardStatus::incomplete << false
        << QStringList{line(L::error, QStringLiteral("A001 : 1 erreur(s). Ne pas formater."), QStringLiteral("À revoir")),
                       line(L::error, QStringLiteral("  C2.MP4 : empreintes différentes"))}
        << int(Sound::Basso) << false << true;
    // Copies count file by file: one file proven on RAID alone leaves the
    // card one copy short, whatever the others have.
    OffloadOutcome oneShort = outcome(three);
    // 0 is the index of RAID in destinationPaths. The list is no longer empty, so verdict() leaves
    // it alone while files 0 and 2 get {0, 1}; the lowest count, 1, decides for the card.
    oneShort.files[1].verifiedDestinations = {0};
    QTest::newRow("un fichier sur un seul disque")
        << oneShort << facts(2, {{QStringLiteral("RAID")}, {QStringLiteral("NAV")}}, true) << JobState::complete
        << "3 fichiers" << JobState::complete << "source relue identique" << CardStatus::verified << false
        << QStringList{line(L::warn, QStringLiteral("A001 : vérifiée, mais 1 copie(s) sur 2 requises."),
                            QStringLiteral("Copies insuffisantes"))}
        << int(Sound::Basso) << false << true;
    // Disks that could not be told (a station without /sys, FUSE): one copy
    // for safety, and the card says which and why.
    QTest::newRow("disques inconnus")
        << outcome(three) << facts(2, {{}, {}}, true, {QStringLiteral("RAID"), QStringLiteral("NAV")})
        << JobState::complete << "3 fichiers" << JobState::complete << "source relue identique"
        << CardStatus::incomplete << false
        << QStringList{line(L::error, QStringLiteral("A001 : 2 erreur(s). Ne pas formater."), QStringLiteral("À revoir")),
                       line(L::error, QStringLiteral("  RAID : disque non identifié (jamais lu) — impossible de prouver "
                                                     "une copie sur un disque distinct")),
                       line(L::error, QStringLiteral("  NAV : disque non identifié (jamais lu) — impossible de prouver "
                                                     "une copie sur un disque distinct"))}
        << int(Sound::Basso) << false << true;
    // With no file copied the card is failed, not incomplete, though no error was reported. The
    // summary is then logged alone, with a count of 0.
    QTest::newRow("carte vide") << outcome({}) << facts(1, {{QStringLiteral("RAID")}}) << JobState::failed << "aucun fichier copié" << JobState::cancelled
                                << "non terminée : copie incomplète" << CardStatus::failed << false
                                << QStringList{line(L::error, QStringLiteral("A001 : 0 erreur(s). Ne pas formater."),
                                                    QStringLiteral("À revoir"))}
                                << int(Sound::Basso) << false << true;
    // Cancelling outweighs the file already verified: no sound, no follow-ups, no ejection
    // although it was asked for, and a single warning without toast.
    QTest::newRow("annulée") << outcome({file(FileStatus::verified)}, {}, true) << facts(1, {{QStringLiteral("RAID")}, {QStringLiteral("NAV")}}, true)
                             << JobState::cancelled << "annulé après 1 fichier(s)" << JobState::cancelled << "non terminée : copie annulée" << CardStatus::cancelled << false
                             << QStringList{line(L::warn, QStringLiteral("A001 : annulé après 1 fichier(s)."))} << -1
                             << false << false;
}

void TestBackupVerdict::verdict()
{
    QFETCH(OffloadOutcome, out);
    QFETCH(BackupVerdict::Facts, given);
    QFETCH(JobState, backup);
    QFETCH(QString, backupDetail);
    QFETCH(JobState, source);
    QFETCH(QString, sourceDetail);
    QFETCH(CardStatus, card);
    QFETCH(bool, safe);
    QFETCH(QStringList, journal);
    QFETCH(int, sound);
    QFETCH(bool, eject);
    QFETCH(bool, followUps);

    // A secured file the row left alone is proven on every target folder.
    for (OffloadedFile &f : out.files)
        if (isSecured(f.status) && f.verifiedDestinations.isEmpty())
            for (qsizetype i = 0; i < given.card.destinationPaths.size(); ++i)
                f.verifiedDestinations.append(int(i));
    // Added to all rows to show that a warning is logged after the other lines, without toast, and
    // changes neither status nor sound. The rows' own journals must leave it out.
    out.warnings = {QStringLiteral("ascmhl déjà présent")};
    journal.append(line(LogEntry::Level::warn, QStringLiteral("A001 : ascmhl déjà présent")));

    const BackupVerdict v = backupVerdict(out, given);
    QCOMPARE(v.backup.state, backup);
    QCOMPARE(v.backup.detail, backupDetail);
    QCOMPARE(v.backup.full, backup == JobState::complete);
    QVERIFY(v.source);
    QCOMPARE(v.source->state, source);
    QCOMPARE(v.source->detail, sourceDetail);
    QCOMPARE(v.cardStatus, card);
    QCOMPARE(v.safeToFormat, safe);
    QCOMPARE(lines(v), journal);
    // A ready card's own line waits for the library holding its record to
    // be written, saved or not as the copy ends.
    if (safe) {
        QVERIFY(v.onceSaved);
        // For the first row this reads "A001 : 3 fichiers, 3 Mo en 00:01:15" before the dash. The
        // number of copies is taken from the verdict itself.
        QCOMPARE(line(v.onceSaved->level, v.onceSaved->text, v.onceSaved->toast.value_or(QString())),
                 line(LogEntry::Level::ok,
                      QStringLiteral("A001 : %1 fichiers, 3 Mo en 00:01:15 — prête à formater (%2 copies vérifiées).")
                          .arg(out.files.size())
                          .arg(v.copies),
                      QStringLiteral("Prête à formater")));
    } else {
        QVERIFY(!v.onceSaved);
    }
    QCOMPARE(v.sound ? int(*v.sound) : -1, sound);
    QCOMPARE(v.eject, eject);
    QCOMPARE(v.followUps, followUps);
    // What the card says beyond the engine's errors, derived from the rule
    // (it keeps none of it among its errors).
    QStringList problems;
    // Section 1 of level|text|toast is the text, and trimming drops the two spaces that indent it
    // in the journal.
    for (const QString &l : std::as_const(journal))
        if (l.contains(QStringLiteral("copies sur un seul disque"))
            || l.contains(QStringLiteral("impossible de prouver une copie sur un disque distinct")))
            problems.append(l.section(QLatin1Char('|'), 1, 1).trimmed());
    // v.lines starts with the engine's errors and the disk problems follow, so skipping
    // out.errors.size() entries leaves the problems. When a shared disk comes with a failed file,
    // nothing may remain.
    QCOMPARE(v.lines.mid(int(out.errors.size())), problems);
}

// Sound and source job are optional in a verdict: both must be absent when the facts rule them
// out, and the card must stay safe to format all the same.
void TestBackupVerdict::noSoundWhenTheStationIsSilent()
{
    BackupVerdict::Facts f = facts(1, {{QStringLiteral("RAID")}});
    f.playSounds = false;
    f.hasSourceJob = false;
    OffloadOutcome out = outcome({file(FileStatus::verified)});
    // Set by hand, since the filling done in verdict() does not run here and the copy must be
    // proven on target 0.
    out.files[0].verifiedDestinations = {0};
    const BackupVerdict v = backupVerdict(out, f);
    QVERIFY(!v.sound);
    QVERIFY(!v.source);
    QVERIFY(v.safeToFormat);
}

RAVESK_TEST_MAIN(TestBackupVerdict)
#include "tst_backupverdict.moc"
