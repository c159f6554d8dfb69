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

private:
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
    // Once the sheet open before it (the production's settings of a first
    // start) is closed.
    DeletionSheet *sheet = nullptr;
    QTRY_VERIFY([&] {
        QDialog *open = m_app.window->root()->openSheet();
        if (open && !qobject_cast<DeletionSheet *>(open))
            open->reject();
        sheet = qobject_cast<DeletionSheet *>(m_app.window->root()->openSheet());
        return sheet && sheet->isVisible();
    }());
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

RAVESK_TEST_GUI_MAIN(TestRemoveCard)
#include "tst_removecard.moc"
