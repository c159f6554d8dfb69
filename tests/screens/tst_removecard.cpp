// A card's record removed from the library in the application: asked in the
// deletion sheet from the card's menu, refused while a job of the card runs,
// and once it is gone the status bar, the day's PDF and the ALE no longer
// count it.

#include "GuiTestMain.h"
#include "SeparateDrives.h"
#include "Tools.h"
#include "WholeApp.h"
#include "../workflow/WorkflowFixture.h"

#include "app/MainWindowModel.h"
#include "app/StatusBarModel.h"
#include "model/AppLog.h"
#include "model/Library.h"
#include "model/LibraryStoreFiles.h"
#include "model/Navigation.h"
#include "model/Poste.h"
#include "reports/ExportFormat.h"
#include "reports/MetadataExporter.h"
#include "reports/ReportExporter.h"
#include "screens/InstallScreens.h"
#include "screens/library/LibraryOutlineModel.h"
#include "screens/library/RemoveCardModel.h"
#include "screens/settings/DeleteProductionSheet.h"
#include "workflow/CardReview.h"
#include "workflow/JobRecord.h"
#include "workflow/WorkflowCenter.h"
#include "workflow/WorkflowRun.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// A card of `clips` clips named after its roll, each proven on `copies` of
// its two destinations (on two drives told apart).
CardOffload cardOf(const QString &roll, int clips, int copies, CardStatus status)
{
    CardOffload c;
    c.roll = roll;
    c.camera = QStringLiteral("A");
    c.volumeName = roll + QStringLiteral("_CARTE");
    c.status = status;
    c.started = QDateTime(QDate(2026, 12, 17), QTime(10, 0), Qt::UTC);
    c.finished = c.started->addSecs(60);
    c.destinationPaths = {QStringLiteral("/disks/RAID/") + roll, QStringLiteral("/disks/NAVETTE_A/") + roll};
    onSeparateDrives(c);
    for (int i = 1; i <= clips; ++i) {
        Clip clip;
        clip.fileName = roll + QStringLiteral("C%1.MP4").arg(i, 3, 10, QLatin1Char('0'));
        clip.relativePath = QStringLiteral("CLIP/") + clip.fileName;
        clip.files = {clip.relativePath};
        clip.duration = 2.0;
        clip.verifiedCopies = copies;
        OffloadedFile file;
        file.relativePath = clip.relativePath;
        file.size = 1000;
        file.hash = QStringLiteral("%1").arg(qHash(clip.relativePath), 16, 16, QLatin1Char('0'));
        file.status = copies > 0 ? FileStatus::verified : FileStatus::failed;
        for (int d = 0; d < copies; ++d)
            file.prove({d, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
        c.files.append(file);
        c.clips.append(clip);
    }
    if (status != CardStatus::verified)
        c.errors = {QStringLiteral("A002 : %1 erreur(s). Ne pas formater.").arg(clips)};
    c.fileCount = int(c.files.size());
    c.totalBytes = 1000 * clips;
    return c;
}

// The card `first` recorded, offloaded again as `roll` ("Décharger encore"):
// the same files, each proven on `copies` disks; its clips are its own.
CardOffload offloadedAgain(const CardOffload &first, const QString &roll, int copies, CardStatus status)
{
    CardOffload c = first;
    c.id = QUuid::createUuid();
    c.roll = roll;
    c.status = status;
    c.errors.clear();
    c.started = first.started->addSecs(600);
    c.finished = c.started->addSecs(60);
    c.destinationPaths = {QStringLiteral("/disks/RAID/") + roll, QStringLiteral("/disks/NAVETTE_A/") + roll};
    onSeparateDrives(c);
    for (Clip &clip : c.clips) {
        clip.id = QUuid::createUuid();
        clip.verifiedCopies = copies;
    }
    for (OffloadedFile &file : c.files) {
        file = OffloadedFile{file.relativePath, file.sourceRelativePath, file.size};
        file.hash = QStringLiteral("%1").arg(qHash(file.relativePath), 16, 16, QLatin1Char('0'));
        file.status = copies > 0 ? FileStatus::verified : FileStatus::failed;
        for (int d = 0; d < copies; ++d)
            file.prove({d, ProofHow::readBack, ProofWhy::none, file.hash, std::nullopt});
    }
    return c;
}

QString pdfText(const QString &path)
{
    const ToolResult text = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    return QString::fromUtf8(text.out).replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

class TestRemoveCard : public QObject
{
    Q_OBJECT

    WholeApp m_app;
    QUuid m_ready;
    QUuid m_failed;

private Q_SLOTS:
    void initTestCase() { installScreens(); }
    void init();
    void cleanup() { m_app.end(); }
    void removedCardLeavesTheCountsTheReportAndTheExport();
    void removalWaitsForTheCardsJob();
    void cardOffloadedAgainTakesTheFailedPlace();
    void placeGivenOnlyToTheSameCardReady_data();
    void placeGivenOnlyToTheSameCardReady();

private:
    // The deletion sheet once it shows, the sheet open before it (the
    // production's settings of a first start) closed; none until then.
    DeletionSheet *deletionSheet() const;
    StatusBarTexts statusBar() const { return m_app.window->model().statusBar().texts(); }
    QString ale() const;
    QString dayReport() const;
};

void TestRemoveCard::init()
{
    m_app.begin();
    // A001 ready on two disks; A002, the same card's first attempt, failed
    // when a disk died: four clips, no copy.
    Library library;
    Project project;
    project.name = QStringLiteral("Film");
    project.requiredCopies = 2;
    ShootDay day;
    day.number = 1;
    day.date = QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC);
    const CardOffload ready = cardOf(QStringLiteral("A001"), 2, 2, CardStatus::verified);
    const CardOffload failed = cardOf(QStringLiteral("A002"), 4, 0, CardStatus::failed);
    m_ready = ready.id;
    m_failed = failed.id;
    day.cards = {ready, failed};
    project.days.append(day);
    library.projects.append(project);
    library.currentProjectID = project.id;
    QVERIFY(writeLibraryFile(library));
    m_app.build();
    QVERIFY(m_app.show());
}

DeletionSheet *TestRemoveCard::deletionSheet() const
{
    QDialog *open = m_app.window->root()->openSheet();
    if (open && !qobject_cast<DeletionSheet *>(open))
        open->reject();
    auto *sheet = qobject_cast<DeletionSheet *>(m_app.window->root()->openSheet());
    return sheet && sheet->isVisible() ? sheet : nullptr;
}

QString TestRemoveCard::ale() const
{
    const LibraryStore &store = m_app.env->store();
    return MetadataExporter::text(ExportFormat::ale, MetadataExporter::items(store.clipRefs(LibraryScope::all()), store),
                                  store.project());
}

QString TestRemoveCard::dayReport() const
{
    const LibraryStore &store = m_app.env->store();
    ReportOptions options;
    options.format = ReportFormat::pdf;
    options.thumbnails = false;
    const QStringList written = ReportExporter::exportReports(options, store.project(), *store.currentDay());
    return written.isEmpty() ? QString() : pdfText(written.first());
}

void TestRemoveCard::removedCardLeavesTheCountsTheReportAndTheExport()
{
    if (!hasTool(QStringLiteral("pdftotext")))
        QSKIP("poppler-utils (pdftotext) is not installed");
    LibraryStore &store = m_app.env->store();
    Navigation &nav = m_app.env->nav();

    // Before: the failed record keeps the day "to review" everywhere.
    QTRY_VERIFY2(statusBar().copiesText.contains(QStringLiteral("1 carte à revoir")),
                 qPrintable(statusBar().copiesText));
    QVERIFY(ale().contains(QStringLiteral("A002C001.MP4")));
    QString pdf = dayReport();
    QVERIFY2(pdf.contains(QStringLiteral("A002")), qPrintable(pdf));
    QVERIFY2(pdf.contains(QStringLiteral("1 / 2")), qPrintable(pdf));

    // The card's menu in the sidebar asks, in the deletion sheet.
    LibraryOutlineModel outline(store, nav);
    bool asked = false;
    for (const MenuEntry &entry : outline.cardMenu(*store.card(m_failed)))
        if (entry.title == LibraryOutlineModel::removeCardText()) {
            entry.run();
            asked = true;
        }
    QVERIFY(asked);
    QCOMPARE(nav.deleteRequest(), std::optional<QUuid>(m_failed));
    DeletionSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = deletionSheet()));
    QCOMPARE(sheet->deletion()->title(), QStringLiteral("Retirer « A002 » de la bibliothèque ?"));
    QCOMPARE(sheet->deletion()->summary(), QStringLiteral("4 clip(s) · 4 fichier(s) · Échec"));
    QVERIFY(store.card(m_failed)); // nothing goes before the answer
    QVERIFY(sheet->deleteButton()->isEnabled());
    // What goes and what stays reads whole: each wrapped text has the
    // height its lines take.
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->isVisible() && label->wordWrap())
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1: %2 px for %3").arg(label->text()).arg(label->height())
                                    .arg(label->heightForWidth(label->width()))));
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_app.window->findChild<DeletionSheet *>() || !m_app.window->findChild<DeletionSheet *>()->isVisible());
    QTRY_VERIFY(!nav.deleteRequest());

    // After: one card, ready; every count and document says so.
    QVERIFY(!store.card(m_failed));
    QVERIFY(store.card(m_ready));
    QTRY_COMPARE(statusBar().copiesText, QStringLiteral("Tout est en 2 copies vérifiées"));
    QVERIFY(!ale().contains(QStringLiteral("A002")));
    QVERIFY(ale().contains(QStringLiteral("A001C001.MP4")));
    pdf = dayReport();
    QVERIFY2(!pdf.contains(QStringLiteral("A002")), qPrintable(pdf));
    QVERIFY2(pdf.contains(QStringLiteral("1 / 1")), qPrintable(pdf));
    const LogEntry &line = m_app.env->log().entries().last();
    QCOMPARE(line.text, QStringLiteral("Carte « A002 » retirée de la bibliothèque (4 clip(s)). Ses copies sur les "
                                       "disques sont conservées."));
}

void TestRemoveCard::removalWaitsForTheCardsJob()
{
    // A job of the card under way: the sheet refuses until it has ended.
    WorkflowCenter &center = m_app.env->workflows();
    LibraryStore &store = m_app.env->store();
    RemoveCardModel model(*store.card(m_failed), &store, &m_app.env->nav(), &center, &m_app.env->log());
    QVERIFY(!model.busy());
    QTemporaryDir card;
    QVERIFY(card.isValid());
    SourceItem source;
    source.url = QUrl::fromLocalFile(card.path());
    source.name = QStringLiteral("A002_CARTE");
    // The copy waits for its disks: active, as long as the test holds them.
    center.gate().setPollIntervalMs(60'000);
    WorkflowRun *run = center.takeUp(m_failed, source);
    QVERIFY(run);
    QVERIFY(run->isActive());
    QVERIFY(model.busy());
    QVERIFY(!model.confirm());
    QVERIFY(store.card(m_failed));
    center.abort(run, run->backup());
    QTRY_VERIFY(!run->isActive());
    QVERIFY(!model.busy());
}

void TestRemoveCard::cardOffloadedAgainTakesTheFailedPlace()
{
    if (!hasTool(QStringLiteral("pdftotext")))
        QSKIP("poppler-utils (pdftotext) is not installed");
    LibraryStore &store = m_app.env->store();
    Navigation &nav = m_app.env->nav();
    // A002's card offloaded again as A003, ready on two disks.
    const CardOffload again = offloadedAgain(*store.card(m_failed), QStringLiteral("A003"), 2, CardStatus::verified);
    store.addCard(again, store.currentDay()->id);
    QTRY_VERIFY2(statusBar().copiesText.contains(QStringLiteral("1 carte à revoir")),
                 qPrintable(statusBar().copiesText));
    // The card counted twice: four clips of A002 with no copy beside A003's.
    QCOMPARE(ale().count(QStringLiteral("A002C001.MP4")), 2);

    // The failed record's menu offers the new roll its place; the new
    // roll's own menu offers nothing of the kind.
    LibraryOutlineModel outline(store, nav);
    const QString replace = LibraryOutlineModel::replaceCardText(QStringLiteral("A003"));
    QCOMPARE(replace, QStringLiteral("Remplacer par « A003 », prête à formater (les fichiers restent)…"));
    QCOMPARE(LibraryOutlineModel::removeCardEntry(store, nav, *store.card(again.id)).title,
             LibraryOutlineModel::removeCardText());
    QCOMPARE(outline.cardMenu(*store.card(m_failed)).last().title, replace);
    outline.cardMenu(*store.card(m_failed)).last().run();
    QCOMPARE(nav.deleteRequest(), std::optional<QUuid>(m_failed));

    // Asked in the deletion sheet, which names what takes the place.
    DeletionSheet *sheet = nullptr;
    QTRY_VERIFY((sheet = deletionSheet()));
    QCOMPARE(sheet->deletion()->title(), QStringLiteral("Remplacer « A002 » par « A003 » ?"));
    QCOMPARE(sheet->deleteButton()->text(), QStringLiteral("Remplacer"));
    QVERIFY2(sheet->deletion()->keptText().startsWith(QStringLiteral("« A003 », la même carte déchargée de nouveau, "
                                                                     "prête à formater")),
             qPrintable(sheet->deletion()->keptText()));
    QVERIFY(store.card(m_failed)); // nothing goes before the answer
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    QTRY_VERIFY(!nav.deleteRequest());

    // The card counted once, by its new roll: the status bar, the ALE, the PDF.
    QVERIFY(!store.card(m_failed));
    QVERIFY(store.card(again.id));
    QTRY_COMPARE(statusBar().copiesText, QStringLiteral("Tout est en 2 copies vérifiées"));
    QCOMPARE(ale().count(QStringLiteral("A002C001.MP4")), 1);
    QCOMPARE(ale().count(QStringLiteral("A002C004.MP4")), 1);
    const QString pdf = dayReport();
    QVERIFY2(pdf.contains(QStringLiteral("A003")) && pdf.contains(QStringLiteral("2 / 2")), qPrintable(pdf));
    QVERIFY2(!pdf.contains(QStringLiteral("À REVOIR")), qPrintable(pdf));
    QCOMPARE(m_app.env->log().entries().last().text,
             QStringLiteral("Carte « A002 » retirée de la bibliothèque (4 clip(s)), remplacée par « A003 ». Ses copies "
                            "sur les disques sont conservées."));
}

void TestRemoveCard::placeGivenOnlyToTheSameCardReady_data()
{
    QTest::addColumn<QString>("change"); // what differs in the card offloaded again
    QTest::addColumn<bool>("replaces");

    QTest::newRow("the same card, ready") << "" << true;
    QTest::newRow("the card grew a clip since") << "grew" << true;
    QTest::newRow("still copying") << "running" << false;
    QTest::newRow("to review as well") << "incomplete" << false;
    QTest::newRow("on one disk of two required") << "one copy" << false;
    QTest::newRow("a file of another size") << "size" << false;
    QTest::newRow("a file of other bytes") << "bytes" << false;
    QTest::newRow("a file missing") << "missing" << false;
    QTest::newRow("another card's name") << "volume" << false;
    QTest::newRow("the failed record lists no file") << "first empty" << false;
}

void TestRemoveCard::placeGivenOnlyToTheSameCardReady()
{
    QFETCH(QString, change);
    QFETCH(bool, replaces);
    LibraryStore &store = m_app.env->store();
    // What the failed record listed (nothing, killed before the card was
    // read: the files of another card stand in for those of its own).
    const CardOffload failed = *store.card(m_failed);
    CardOffload listed = failed;
    if (change == QLatin1String("first empty")) {
        store.updateCard(m_failed, [](CardOffload &c) {
            c.files.clear();
            c.clips.clear();
        });
        listed = *store.card(m_ready);
        listed.volumeName = failed.volumeName;
    }
    const bool ready = change != QLatin1String("running") && change != QLatin1String("incomplete")
                       && change != QLatin1String("one copy");
    CardOffload again = offloadedAgain(listed, QStringLiteral("A003"), change == QLatin1String("one copy") ? 1 : 2,
                                       change == QLatin1String("running")      ? CardStatus::running
                                       : change == QLatin1String("incomplete") ? CardStatus::incomplete
                                                                               : CardStatus::verified);
    if (change == QLatin1String("size"))
        again.files[1].size += 1;
    if (change == QLatin1String("bytes"))
        again.files[1].hash = QStringLiteral("00000000000000ff");
    if (change == QLatin1String("missing"))
        again.files.removeAt(2);
    if (change == QLatin1String("volume"))
        again.volumeName = QStringLiteral("A003_CARTE");
    if (change == QLatin1String("grew")) {
        OffloadedFile extra = again.files.last();
        extra.relativePath = QStringLiteral("CLIP/A002C005.MP4");
        again.files.append(extra);
    }
    store.addCard(again, store.currentDay()->id);

    const std::optional<CardOffload> by = CardReview::replacementOf(store, m_failed);
    QCOMPARE(by.has_value(), replaces);
    if (by)
        QCOMPARE(by->id, again.id);
    QCOMPARE(CardReview::replacedBy(store, again.id).size(), replaces ? 1 : 0);
    QCOMPARE(LibraryOutlineModel::removeCardEntry(store, m_app.env->nav(), *store.card(m_failed)).title,
             replaces ? LibraryOutlineModel::replaceCardText(QStringLiteral("A003"))
                      : LibraryOutlineModel::removeCardText());
    // Never the other way: a card ready to format is not offered away.
    QVERIFY(!CardReview::replacementOf(store, again.id) || !ready);
    RemoveCardModel model(*store.card(m_failed), &store, &m_app.env->nav(), &m_app.env->workflows(),
                          &m_app.env->log());
    QCOMPARE(model.title().startsWith(QStringLiteral("Remplacer")), replaces);
    QCOMPARE(model.confirmLabel(), replaces ? QStringLiteral("Remplacer") : QStringLiteral("Retirer"));
}

RAVESK_TEST_GUI_MAIN(TestRemoveCard)
#include "tst_removecard.moc"
