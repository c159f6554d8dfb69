// The whole application, offscreen, started on a library written before the
// disks under the copies were recorded, its clips stored at two copies: once
// the cards have learned the disks mounted under their destinations, every
// reader shows the copies by the rule, one where both copies lie on one disk.

#include "GuiTestMain.h"

#include "EarlierLibrary.h"
#include "OffloadFixture.h"
#include "Tools.h"

#include "app/MainWindow.h"
#include "app/MainWindowModel.h"
#include "app/StatusBar.h"
#include "app/StatusBarModel.h"
#include "model/LibraryScope.h"
#include "model/LibraryStore.h"
#include "model/SmartFolder.h"
#include "reports/PDFReport.h"
#include "screens/InstallScreens.h"
#include "screens/library/ClipListModel.h"
#include "screens/library/InspectorRules.h"
#include "screens/library/ListColumns.h"
#include "screens/library/LibraryOutline.h"
#include "screens/library/LibraryOutlineModel.h"
#include "ui/VN.h"
#include "workflow/CardReview.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

// The card is written into the library under this id and fetched from the store by the same id
// once the application has loaded it.
const QUuid cardID = QUuid(QStringLiteral("33333333-0000-0000-0000-000000000007"));

// Writes the report to a temporary file and has pdftotext print it to its standard output, which
// is what "-" asks for. The result is empty when the file cannot be written in full.
QString pdfText(const QByteArray &pdf)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("rapport.pdf")));
    if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size())
        return {};
    // Closing flushes the buffered bytes, without which the other process could read a truncated
    // file.
    f.close();
    QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {f.fileName(), QStringLiteral("-")}).out);
    // Runs of spaces, tabs and no-break spaces become one space, so a badge matches whatever
    // blanks the layout put in it. Line breaks are kept, so words split over two lines do not
    // match a one-line string.
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{00A0}]+"));
    return text.replace(blanks, QStringLiteral(" "));
}

// The card's row in the sidebar.
std::optional<QModelIndex> cardRow(const QAbstractItemModel &model, const QModelIndex &parent = {})
{
    // Depth first, a row before its children. The library here holds a single card, so the first
    // match is the right one.
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        if (i.data(LibraryOutlineModel::CardRole).isValid())
            return i;
        if (const std::optional<QModelIndex> below = cardRow(model, i))
            return below;
    }
    return std::nullopt;
}

} // namespace

class TestEarlierLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readersCountByTheDisksLearned_data();
    void readersCountByTheDisksLearned();

private:
    OffloadApp m_app;
};

// Runs once for both data rows; the application itself is begun, built and ended inside each row.
void TestEarlierLibrary::initTestCase()
{
    RaveskApp::prepareApplication();
    installScreens();
}

void TestEarlierLibrary::readersCountByTheDisksLearned_data()
{
    QTest::addColumn<bool>("oneDisk");
    QTest::newRow("RAID and Navette on two disks") << false;
    QTest::newRow("RAID and Navette on one disk") << true;
}

void TestEarlierLibrary::readersCountByTheDisksLearned()
{
    QFETCH(bool, oneDisk);
    // Two verified copies lie on the disks in both rows. On a single disk they count as one, so
    // the readers must show 1 of 2, and 2 of 2 otherwise.
    const int copies = oneDisk ? 1 : 2;
    m_app.begin();
    const QString raid = m_app.disks->path(QStringLiteral("RAID"));
    const QString nav = m_app.disks->path(QStringLiteral("Navette"));
    writeEarlierCopies(*m_app.disks, QStringLiteral("RAID/A007"));
    writeEarlierCopies(*m_app.disks, QStringLiteral("Navette/A007"));
    QVERIFY(writeEarlierLibrary({{QStringLiteral("RAID"), raid}, {QStringLiteral("Navette"), nav}},
                                {earlierCard(cardID, QStringLiteral("A007"), raid + QStringLiteral("/A007"),
                                             nav + QStringLiteral("/A007"))}));
    // One drive at the root replaces the two, so both destinations resolve to the same disk. This
    // comes before build(), so that the application starts with that layout.
    if (oneDisk) {
        m_app.probe->remove(raid);
        m_app.probe->remove(nav);
        m_app.probe->addDrive(m_app.disks->root(), QStringLiteral("one"));
    }
    m_app.build();
    QVERIFY(m_app.show());
    LibraryStore &store = m_app.env->store();
    // The disks are learned after start-up, so the test polls for them. Reading the counts sooner
    // could show the state before the rule applies.
    QTRY_VERIFY_WITH_TIMEOUT(!store.card(cardID)->diskOf(1).isEmpty(), 10000);
    // A disk that is slow to answer would freeze the window if it were asked on the main thread.
    QVERIFY(!m_app.probe->askedOnMainThread());
    // Copied after the wait, so the review lines and the inspector rows below work on a card whose
    // disks are known.
    const CardOffload card = *store.card(cardID);
    QCOMPARE(card.readyToFormat(2), !oneDisk);
    QCOMPARE(card.status, oneDisk ? CardStatus::incomplete : CardStatus::verified);
    const QStringList review = CardReview::lines(card, 2, CardReview::destinationNames(card, store.project()));
    QCOMPARE(review, oneDisk ? QStringList{QStringLiteral("2 copies sur un seul disque : RAID et Navette")}
                             : QStringList());

    // The browser's Copies column: verified copies over the copies the
    // production requires, as the inspector counts them, lime where the
    // production has them.
    const QList<ClipRef> all = store.clipRefs(LibraryScope::all());
    // The expected counts of clips further down rest on these two.
    QCOMPARE(all.size(), 2);
    ClipListModel list(store);
    // Without groups the loop can treat each row as a clip.
    list.setGroupBy(QStringLiteral("none"));
    list.setRefs(all);
    for (int r = 0; r < list.rowCount(); ++r) {
        const QModelIndex cell = list.index(r, ListColumns::copies);
        QCOMPARE(cell.data().toString(), QStringLiteral("%1/2").arg(copies));
        QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(oneDisk ? VN::amber : VN::lime));
    }
    // The inspector.
    const QList<InspectorRules::InfoRow> rows = InspectorRules::securityRows(all, 2, card);
    // value(0) gives a default row when the list is empty, so the comparison fails instead of
    // reading out of range.
    QCOMPARE(rows.value(0).value, QStringLiteral("%1 / 2").arg(copies));
    QCOMPARE(rows.value(0).color, oneDisk ? VN::amber : VN::lime);
    // The smart folder.
    QCOMPARE(store.clipRefs(LibraryScope::smart(SmartFolder::underCopies)).size(), oneDisk ? 2 : 0);
    // The status bar and the sidebar.
    StatusBarModel &bar = m_app.window->model().statusBar();
    // The bar catches up later, so its state is awaited first and its text compared after. On one
    // disk the text counts one card and two clips.
    if (oneDisk) {
        QTRY_COMPARE(bar.texts().copies, StatusBarTexts::Copies::review);
        QCOMPARE(bar.texts().copiesText, QStringLiteral("1 carte à revoir · 2 sous 2 copies"));
    } else {
        QTRY_COMPARE(bar.texts().copies, StatusBarTexts::Copies::complete);
        QCOMPARE(bar.texts().copiesText, QStringLiteral("Tout est en 2 copies vérifiées"));
    }
    auto *outline = m_app.window->findChild<LibraryOutline *>();
    QVERIFY(outline);
    // The row must exist before the next line dereferences it.
    QTRY_VERIFY(cardRow(outline->model()));
    QTRY_COMPARE(cardRow(outline->model())->data(LibraryOutlineModel::VerdictRole).toString(),
                 oneDisk ? QStringLiteral("À revoir") : QString());

    // The day's PDF report: the card's badge.
    if (!hasTool(QStringLiteral("pdftotext")))
        QSKIP("poppler-utils (pdftotext) is not installed");
    PDFReport report;
    report.project = store.project();
    report.days = {*store.currentDay()};
    const QString text = pdfText(report.data());
    const QString badge = oneDisk ? QStringLiteral("À REVOIR · 1 copie(s)") : QStringLiteral("VÉRIFIÉE · 2 copie(s)");
    // A failure prints the start of the extracted text, to show what the badge became.
    QVERIFY2(text.contains(badge), qPrintable(text.left(3000)));

    // The window goes before end(), and the next data row starts over from begin().
    m_app.window.reset();
    m_app.end();
}

RAVESK_TEST_GUI_MAIN(TestEarlierLibrary)
#include "tst_earlierlibrary.moc"
