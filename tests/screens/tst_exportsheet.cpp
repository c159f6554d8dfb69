// The metadata export sheet over the real export writers: which clips go
// out and in what order, the preview's bounds, the six formats written to
// disk, the primaries warning and the save panel's proposal.

#include "FixtureLibrary.h"
#include "GuiTestMain.h"
#include "MainThreadGuard.h"
#include "SettingsFixture.h"
#include "StoppedDaemon.h"
#include "Tools.h"

#include "model/AppLog.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "model/Fmt.h"
#include "model/SmartFolder.h"
#include "model/Pick.h"
#include "model/PickerFake.h"
#include "model/ToastCenter.h"
#include "platform/Clock.h"
#include "platform/Preferences.h"
#include "reports/MetadataExporter.h"
#include "screens/settings/ExportSheet.h"
#include "screens/settings/ExportSheetModel.h"
#include "screens/offload/OffloadParts.h"
#include "screens/settings/WrittenStatus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ravesk;
using namespace ravesk::test;

namespace {

ClipRef ref(const QString &name, std::optional<QDateTime> recorded, int tag)
{
    ClipRef r;
    r.clip.fileName = name;
    r.clip.recorded = recorded;
    r.clip.rating = tag;
    return r;
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestExportSheet : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigation> m_nav;
    PickerFake m_picker;

    std::unique_ptr<ToolSheetWorld> w;

    QString reportsRoot() const { return w->reportsRoot(); }

    void settle(ExportSheetModel &model) { QTRY_VERIFY_WITH_TIMEOUT(!model.exporting(), 30000); }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ToolSheetWorld>();
        w->store->setLibrary(fixtureLibrary({3, 4, 20}));
        m_nav = std::make_unique<Navigation>(*w->prefs);
        m_picker = PickerFake();
        Pick::setPicker(&m_picker);
    }

    void cleanup()
    {
        Pick::setPicker(nullptr);
        m_nav.reset();
        w.reset();
    }

    // Undated clips first, then by date, then by file name as code points
    // after canonical composition; clips equal on both keep their order.
    void exportOrder()
    {
        const QDateTime t = at(2026, 3, 4);
        const QString composed = QStringLiteral("\u00e9.mov");
        const QString decomposed = QStringLiteral("e\u0301.mov");
        QList<ClipRef> refs{
            ref(QStringLiteral("b.mov"), t, 1),
            ref(QStringLiteral("a.mov"), t.addSecs(60), 2),
            ref(QStringLiteral("Z.mov"), std::nullopt, 3),
            ref(decomposed, t, 4),
            ref(QStringLiteral("B.mov"), t, 5),
            ref(composed, t, 6),
            ref(QStringLiteral("a.mov"), t, 7),
            ref(QStringLiteral("a.mov"), t, 8),
            ref(QStringLiteral("A.mov"), std::nullopt, 9),
        };
        ExportSheetModel::sortForExport(refs);
        QList<int> order;
        for (const ClipRef &r : refs)
            order << r.clip.rating;
        // Upper case before lower case (code points, not the French
        // collation); é composed or not compares alike, after "b"; equal
        // clips 7 and 8 and the accented 4 and 6 keep their order.
        QCOMPARE(order, (QList<int>{9, 3, 5, 7, 8, 1, 4, 6, 2}));
    }

    void firstCharactersCountsWhatTheUserSees()
    {
        const QString accented = QStringLiteral("e\u0301");
        QCOMPARE(ExportSheetModel::firstCharacters(accented.repeated(5), 3), accented.repeated(3));
        QCOMPARE(ExportSheetModel::firstCharacters(QStringLiteral("abc"), 6000), QStringLiteral("abc"));
        QCOMPARE(ExportSheetModel::firstCharacters(QStringLiteral("a").repeated(7000), 6000).size(), 6000);
    }

    // The proposal keeps the production's name but writes "/" as "-", which
    // a save panel would take for a folder.
    void proposedFileName()
    {
        const ExportSheetModel::Scope day{QStringLiteral("la journée J03"), QStringLiteral("J03"), at(2026, 3, 6)};
        QCOMPARE(ExportSheetModel::proposedFileName(QStringLiteral("Nuit/Jour"), day, ExportFormat::edl),
                 QStringLiteral("Nuit-Jour_J03_2026-03-06.edl"));
        QCOMPARE(ExportSheetModel::proposedFileName(QStringLiteral("Film"), day, ExportFormat::resolveCSV),
                 QStringLiteral("Film_J03_2026-03-06.csv"));
        QCOMPARE(ExportSheetModel::fileNamePiece(QStringLiteral(" Vérifiés aujourd'hui / A001 ")),
                 QStringLiteral("Vérifiés-aujourd-hui-A001"));
    }

    // The sheet says which clips go out (the selection, the view with its
    // smart folder or search, a card, a day) and the proposed file name
    // follows: a few clips of a folder are never named like the day's export.
    // "Toute la journée" takes the day of the view, or the current day.
    void scopeNamesTheClipsAndTheFile_data()
    {
        QTest::addColumn<QString>("view");   // all, smart, day:N, camera:N:A, card:ROLL
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("selected");   // clips selected in the browser
        QTest::addColumn<bool>("wholeDay");
        QTest::addColumn<bool>("circled");
        QTest::addColumn<QString>("phrase"); // %1, %2, %3: the short dates of J01, J02, J03
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("clips");

        const QString p = QStringLiteral("Le Dernier Été_");
        QTest::newRow("production") << "all" << "" << 0 << false << false << "toute la production"
                                    << p + "production_2026-03-06.ale" << 20;
        QTest::newRow("folder and search") << "smart" << " A001 " << 0 << false << false
                                           << "le dossier intelligent « Prises cerclées » · recherche « A001 »"
                                           << p + "Prises-cerclées_recherche-a001_2026-03-06.ale" << 1;
        QTest::newRow("day") << "day:2" << "" << 0 << false << false << "la journée J02 · %2"
                             << p + "J02_2026-03-04.ale" << 5;
        QTest::newRow("camera") << "camera:1:B" << "" << 0 << false << false << "la caméra B de la journée J01 · %1"
                                << p + "J01_B_2026-03-03.ale" << 5;
        QTest::newRow("card") << "card:B001" << "" << 0 << false << false << "la carte B001"
                              << p + "B001_2026-03-03.ale" << 5;
        QTest::newRow("selection over a folder") << "smart" << "A001" << 2 << false << false << "la sélection (2 clips)"
                                                 << p + "selection_2026-03-06.ale" << 2;
        QTest::newRow("whole day from a folder") << "smart" << "A001" << 2 << true << false << "la journée J03 · %3"
                                                 << p + "J03_2026-03-05.ale" << 5;
        QTest::newRow("whole day of a card") << "card:A001" << "" << 0 << true << false << "la journée J01 · %1"
                                             << p + "J01_2026-03-03.ale" << 10;
        QTest::newRow("circled of a day") << "day:1" << "" << 0 << false << true
                                          << "la journée J01 · %1 · prises cerclées" << p + "J01_cerclees_2026-03-03.ale"
                                          << 2;
    }

    void scopeNamesTheClipsAndTheFile()
    {
        QFETCH(QString, view);
        QFETCH(QString, search);
        QFETCH(int, selected);
        QFETCH(bool, wholeDay);
        QFETCH(bool, circled);
        QFETCH(QString, phrase);
        QFETCH(QString, file);
        QFETCH(int, clips);

        const Project project = w->store->project();
        const QStringList v = view.split(QLatin1Char(':'));
        if (v[0] == QLatin1String("smart"))
            m_nav->setScope(LibraryScope::smart(SmartFolder::circled));
        else if (v[0] == QLatin1String("day"))
            m_nav->setScope(LibraryScope::day(project.days.at(v[1].toInt() - 1).id));
        else if (v[0] == QLatin1String("camera"))
            m_nav->setScope(LibraryScope::camera(project.days.at(v[1].toInt() - 1).id, v[2]));
        else if (v[0] == QLatin1String("card"))
            for (const ShootDay &d : project.days)
                for (const CardOffload &c : d.cards)
                    if (c.roll == v[1])
                        m_nav->setScope(LibraryScope::card(c.id));
        m_nav->setSearch(search);
        const QList<ClipRef> all = w->store->clipRefs(LibraryScope::all());
        QSet<QUuid> chosen;
        for (int i = 0; i < selected; ++i)
            chosen.insert(all.at(5 + i).id());
        m_nav->setSelectedClipIDs(chosen);

        ExportSheet sheet(new ExportSheetModel(w->store.get(), m_nav.get(), &w->log));
        ExportSheetModel &model = sheet.model();
        if (wholeDay) {
            QVERIFY(!sheet.dayToggle()->isHidden());
            sheet.dayToggle()->click();
            QVERIFY(model.wholeDay());
            QVERIFY(!sheet.selectionToggle()->isEnabled());
        }
        if (circled)
            model.setOnlyCircled(true);
        for (int d = 0; d < 3; ++d)
            phrase.replace(QStringLiteral("%%1").arg(d + 1), Fmt::shortDay(project.days.at(d).date));
        const QString expected = QStringLiteral("Exportés : ") + phrase;
        QTRY_COMPARE(sheet.scopeLabel()->text(), expected);
        QCOMPARE(model.items().size(), clips);
        QCOMPARE(model.previewHeader(), QStringLiteral("Aperçu · %1 clip(s)").arg(clips));
        m_picker.saveAnswers.append(std::nullopt);
        model.exportItems();
        QTRY_COMPARE(m_picker.requests.size(), 1);
        QCOMPARE(m_picker.requests.first().proposedName, file);
    }

    // A stored value that names no format counts as ALE everywhere.
    void unknownStoredFormatIsAle()
    {
        w->prefs->setValue(QStringLiteral("exportFormat"), QStringLiteral("avid"));
        ExportSheet sheet(new ExportSheetModel(w->store.get(), m_nav.get(), &w->log));
        ExportSheetModel &model = sheet.model();
        QCOMPARE(model.format(), ExportFormat::ale);
        QVERIFY(sheet.formatRow(ExportFormat::ale)->isChecked());
        QVERIFY(!sheet.formatRow(ExportFormat::fcpxml)->isChecked());
        QVERIFY(model.previewText().startsWith(QStringLiteral("Heading")));
        m_picker.saveAnswers.append(std::nullopt);
        model.exportItems();
        QTRY_COMPARE(m_picker.requests.size(), 1);
        QVERIFY(m_picker.requests.first().proposedName.endsWith(QStringLiteral(".ale")));
        QCOMPARE(m_picker.requests.first().extensions, QStringList{QStringLiteral("ale")});

        // Clicking a row stores its format for the next sheet.
        QTest::mouseClick(sheet.formatRow(ExportFormat::edl), Qt::LeftButton);
        QCOMPARE(w->prefs->value(QStringLiteral("exportFormat")).toString(), QStringLiteral("edl"));
        QVERIFY(sheet.formatRow(ExportFormat::edl)->isChecked());
        ExportSheetModel again(w->store.get(), m_nav.get(), &w->log);
        QCOMPARE(again.format(), ExportFormat::edl);
    }

    // The selection, when it names clips, else the current view; circled
    // takes only on request.
    void clipSet()
    {
        ExportSheetModel model(w->store.get(), m_nav.get(), &w->log);
        QCOMPARE(model.selectionLabel(), QStringLiteral("Sélection (vide : vue courante)"));
        QCOMPARE(model.items().size(), 20);

        const QList<ClipRef> all = w->store->clipRefs(LibraryScope::all());
        m_nav->setSelectedClipIDs({all.at(3).id(), all.at(1).id()});
        QTRY_COMPARE(model.items().size(), 2);
        QCOMPARE(model.selectionLabel(), QStringLiteral("Sélection seulement (2)"));
        model.setUseSelection(false);
        QCOMPARE(model.items().size(), 20);
        model.setUseSelection(true);

        // Selected identifiers that name no clip: the current view, while the
        // label still counts them.
        m_nav->setSelectedClipIDs({QUuid::createUuid()});
        m_nav->setScope(LibraryScope::day(w->store->project().days.first().id));
        QTRY_COMPARE(model.previewHeader(), QStringLiteral("Aperçu · 10 clip(s)"));
        QCOMPARE(model.selectionLabel(), QStringLiteral("Sélection seulement (1)"));

        m_nav->setScope(LibraryScope::all());
        model.setOnlyCircled(true);
        QTRY_VERIFY(model.items().size() < 20);
        QVERIFY(!model.items().isEmpty());
        for (const ExportItem &item : model.items())
            QCOMPARE(item.clip.flag, ClipFlag::circled);
    }

    // The header counts every clip, the preview shows the first twelve, and
    // at most six thousand characters.
    void previewIsBounded()
    {
        ExportSheetModel model(w->store.get(), m_nav.get(), &w->log);
        model.setFormat(ExportFormat::resolveCSV);
        QCOMPARE(model.previewHeader(), QStringLiteral("Aperçu · 20 clip(s)"));
        const QStringList lines = model.previewText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + 12); // the header and twelve clips
        QVERIFY(model.previewText().contains(model.items().at(11).clip.fileName));
        QVERIFY(!model.previewText().contains(model.items().at(12).clip.fileName));

        model.setFormat(ExportFormat::fcpxml);
        const QString whole = MetadataExporter::text(ExportFormat::fcpxml, model.items().mid(0, 12), w->store->project());
        QVERIFY(whole.size() > 6000);
        QCOMPARE(model.previewText(), whole.left(6000));

        // Per-clip CDL files: each clip's document one after the other.
        model.setFormat(ExportFormat::cdlFiles);
        QCOMPARE(model.previewText().count(QStringLiteral("<ColorDecisionList")), 12);
    }

    // Every format reaches the disk through the sheet; the journal names
    // it; the folder for the save panel exists before it opens.
    void writesEachFormat()
    {
        ExportSheetModel model(w->store.get(), m_nav.get(), &w->log);
        const QString out = w->dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out + QStringLiteral("/cdl")));
        const QString folder = QDir(reportsRoot()).filePath(w->store->project().name);
        for (ExportFormat f : allExportFormats()) {
            model.setFormat(f);
            QString destination;
            if (f == ExportFormat::cdlFiles) {
                destination = out + QStringLiteral("/cdl");
                m_picker.folderAnswers.append(destination);
            } else {
                destination = out + QStringLiteral("/export.") + ExportSheetModel::fileExtension(f);
                m_picker.saveAnswers.append(destination);
            }
            model.exportItems();
            settle(model);
            QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
            const QString title = ExportSheetModel::title(f);
            QCOMPARE(w->log.entries().first().text.isEmpty(), false);
            // The fixture's copies are recorded, not on this disk: the FCPXML
            // links none of them and leaves them out, the Resolve CSV gives
            // them no folder, and both say so by name.
            const bool links = f == ExportFormat::fcpxml || f == ExportFormat::resolveCSV;
            const int counted = f == ExportFormat::fcpxml ? 0 : 20;
            bool logged = false, named = false;
            for (const LogEntry &e : w->log.entries()) {
                logged |= e.text
                          == QStringLiteral("%1 : %2 clip(s) → %3").arg(title).arg(counted).arg(QFileInfo(destination).fileName());
                named |= e.level == LogEntry::Level::warn && e.text.startsWith(title + QStringLiteral(" : 20 clips "))
                         && e.text.contains(QStringLiteral("sans copie vérifiée sur disque : "));
            }
            QVERIFY2(logged, qPrintable(title));
            QCOMPARE(named, links);
            QCOMPARE(model.unlinkedNotice().isEmpty(), !links);
            if (f == ExportFormat::cdlFiles) {
                QCOMPARE(model.written().size(), 20);
                QCOMPARE(QDir(destination).entryList({QStringLiteral("*.cdl")}, QDir::Files).size(), 20);
                QCOMPARE(m_picker.requests.last().message, QStringLiteral("Dossier où écrire les .cdl"));
            } else {
                QCOMPARE(model.written(), QStringList{destination});
                QVERIFY(QFileInfo(destination).size() > 0);
                QCOMPARE(m_picker.requests.last().message, folder);
                QVERIFY(QDir(folder).exists());
            }
        }
        QVERIFY(readAll(out + QStringLiteral("/export.ale")).startsWith(QStringLiteral("Heading")));
        QVERIFY(readAll(out + QStringLiteral("/export.edl")).startsWith(QStringLiteral("TITLE:")));
        QVERIFY(readAll(out + QStringLiteral("/export.ccc")).contains(QStringLiteral("<ColorCorrectionCollection")));
        if (hasTool(QStringLiteral("xmllint"))) {
            for (const QString &xml : {QStringLiteral("/export.fcpxml"), QStringLiteral("/export.ccc")}) {
                const ToolResult r = runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), out + xml});
                QVERIFY2(r.exitCode == 0, r.err.constData());
            }
        }
    }

    // A clip whose duration is not known (a .braw read without the SDK) is
    // written one frame long by the formats that carry durations: the sheet
    // says which before the export, and the journal after it.
    void clipsWithoutDurationAreNamed_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("said");
        for (ExportFormat f : allExportFormats())
            QTest::newRow(qPrintable(rawValue(f)))
                << int(f) << (f == ExportFormat::ale || f == ExportFormat::fcpxml || f == ExportFormat::edl);
    }

    void clipsWithoutDurationAreNamed()
    {
        QFETCH(int, format);
        QFETCH(bool, said);
        const auto f = ExportFormat(format);
        const ClipRef first = w->store->clipRefs(LibraryScope::all()).first();
        w->store->updateClip(first.cardID, first.id(), [](Clip &c) {
            c.fileName = QStringLiteral("A001_08201432_C001.braw");
            c.duration.reset();
        });
        ExportSheet sheet(new ExportSheetModel(w->store.get(), m_nav.get(), &w->log));
        ExportSheetModel &model = sheet.model();
        model.setFormat(f);
        const QString notice = QStringLiteral("1 clip sans durée connue, écrit avec une durée d'une image : A001_08201432_C001.braw "
                                              "(un .braw n'a pas de durée sans le SDK Blackmagic RAW)");
        QTRY_COMPARE(model.durationNotice(), said ? notice : QString());
        QCOMPARE(sheet.durationLabel()->text(), model.durationNotice());
        QCOMPARE(sheet.durationLabel()->isHidden(), !said);
        if (!said)
            return;
        const QString destination = w->dir.filePath(QStringLiteral("sans-duree.") + ExportSheetModel::fileExtension(f));
        m_picker.saveAnswers.append(destination);
        model.exportItems();
        settle(model);
        QVERIFY2(!model.error(), qPrintable(model.error().value_or(QString())));
        bool logged = false;
        for (const LogEntry &e : w->log.entries())
            logged |= e.level == LogEntry::Level::warn
                      && e.text == ExportSheetModel::title(f) + QStringLiteral(" : ") + notice + QLatin1Char('.');
        QVERIFY(logged);
    }

    // Looks with primaries: every format but FCPXML warns with the number of
    // clips whose primaries the CDL cannot carry.
    void primariesWarning_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("warns");
        for (ExportFormat f : allExportFormats())
            QTest::newRow(qPrintable(rawValue(f))) << int(f) << (f != ExportFormat::fcpxml);
    }

    void primariesWarning()
    {
        QFETCH(int, format);
        QFETCH(bool, warns);
        const auto f = ExportFormat(format);
        // Three clips carry primaries; one carries the identity.
        Project p = w->store->project();
        Primaries warm;
        warm.temp = 12;
        int n = 0;
        for (ShootDay &d : p.days)
            for (CardOffload &c : d.cards)
                for (Clip &clip : c.clips) {
                    if (n < 3)
                        clip.primaries = warm;
                    else if (n == 3)
                        clip.primaries = Primaries::identity();
                    ++n;
                }
        w->store->setProject(p);
        ExportSheetModel model(w->store.get(), m_nav.get(), &w->log);
        model.setFormat(f);
        QCOMPARE(ExportSheetModel::primariesCount(model.items()), 3);
        const QString out = w->dir.filePath(QStringLiteral("w"));
        QVERIFY(QDir().mkpath(out));
        if (f == ExportFormat::cdlFiles)
            m_picker.folderAnswers.append(out);
        else
            m_picker.saveAnswers.append(out + QStringLiteral("/x.") + ExportSheetModel::fileExtension(f));
        model.exportItems();
        settle(model);
        QVERIFY(!model.error());
        const QList<Toast> toasts = w->toasts.toasts();
        bool warned = false;
        for (const Toast &t : toasts) {
            if (t.title == QStringLiteral("Primaires hors CDL")) {
                warned = true;
                QVERIFY(t.detail.startsWith(QStringLiteral("3 clip(s) ont des primaires")));
                QCOMPARE(t.level, LogEntry::Level::warn);
            }
        }
        QCOMPARE(warned, warns);
    }

    // Cancelling changes nothing but the folder the panel opened in; a
    // failure shows its message until the next export that succeeds.
    void cancelFailureAndRecovery()
    {
        ExportSheet sheet(new ExportSheetModel(w->store.get(), m_nav.get(), &w->log));
        ExportSheetModel &model = sheet.model();
        model.setFormat(ExportFormat::edl);
        const QString folder = QDir(reportsRoot()).filePath(w->store->project().name);
        QVERIFY(!QDir(folder).exists());
        const int lines = int(w->log.entries().size());
        {
            // The folder is made off the main thread (counted by the guard
            // when the test runs behind it).
            MainThreadGuard guard({reportsRoot()});
            QTest::mouseClick(sheet.exportButton(), Qt::LeftButton);
            QTRY_COMPARE(m_picker.requests.size(), 1);
            QVERIFY2(guard.hits() == 0, qPrintable(guard.last()));
        }
        QVERIFY(QDir(folder).exists());
        QVERIFY(!model.exporting());
        QCOMPARE(w->log.entries().size(), lines);
        QVERIFY(!sheet.status()->isVisibleTo(&sheet));

        m_picker.saveAnswers.append(w->dir.filePath(QStringLiteral("missing/folder/x.edl")));
        model.exportItems();
        settle(model);
        QVERIFY(model.error());
        QCOMPARE(sheet.status()->text(), *model.error());
        shoot(sheet, QStringLiteral("export-error"));
        QCOMPARE(w->log.entries().size(), lines);

        m_picker.saveAnswers.append(w->dir.filePath(QStringLiteral("x.edl")));
        model.exportItems();
        settle(model);
        QVERIFY(!model.error());
        QCOMPARE(sheet.status()->text(), QStringLiteral("1 fichier(s) écrit(s)"));
        shoot(sheet, QStringLiteral("export-written"));
    }

    // An export writing onto a disk that stops answering (a FUSE daemon
    // stopped): closing the sheet lets it go at once.
    void closingWhileTheDiskDoesNotAnswerWaitsForNothing()
    {
        FuseView view(w->dir.path());
        if (!view.why().isEmpty())
            QSKIP(qPrintable(view.why()));
        auto model = std::make_unique<ExportSheetModel>(w->store.get(), m_nav.get(), &w->log);
        model->setFormat(ExportFormat::edl);
        StoppedDaemon stopped(view.daemon(), 5000);
        QVERIFY(stopped.ok());
        m_picker.saveAnswers.append(view.path() + QStringLiteral("/x.edl"));
        model->exportItems();
        QTest::qWait(300);
        QVERIFY2(model->exporting(), "the export ended while its disk did not answer");
        const qint64 took = goneWhileStopped(model, stopped);
        qInfo("export sheet's model gone in %lld ms while its disk did not answer (-1: it waited for the disk)", took);
        QVERIFY2(took >= 0 && took < 1000, qPrintable(QString::number(took) + QStringLiteral(" ms")));
    }

    // A reports folder on a disk that does not answer: the window goes on,
    // no panel opens on it, and the sheet says why.
    void reportsFolderThatDoesNotAnswer()
    {
        FuseView view(w->dir.path());
        if (!view.why().isEmpty())
            QSKIP(qPrintable(view.why()));
        w->prefs->setValue(QStringLiteral("reportsFolder"), QString(view.path() + QStringLiteral("/Rapports")));
        ExportSheet sheet(new ExportSheetModel(w->store.get(), m_nav.get(), &w->log));
        sheet.show();
        ExportSheetModel &model = sheet.model();
        model.setFormat(ExportFormat::edl);
        StoppedDaemon stopped(view.daemon(), 10000);
        QVERIFY(stopped.ok());
        QElapsedTimer t;
        t.start();
        model.exportItems();
        const qint64 returned = t.elapsed();
        QVERIFY2(returned < 1000, qPrintable(QString::number(returned) + QStringLiteral(" ms in exportItems")));
        QVERIFY(runLoop(ExportSheetModel::folderTimeoutMs + 3000, [&] { return bool(model.error()); }));
        QVERIFY2(!stopped.released(), "the main thread waited for the disk");
        stopped.release();
        QCOMPARE(*model.error(), QStringLiteral("Le dossier des rapports ne répond pas : rien n'a été écrit."));
        QVERIFY(m_picker.requests.isEmpty());
        QVERIFY(!model.exporting());
        // The sheet says it whole beside its button, not cut in a word.
        QApplication::processEvents();
        auto *said = sheet.status()->findChild<OffloadParts::ElidedLabel *>();
        QVERIFY(said && said->isVisible());
        QCOMPARE(said->text().remove(QLatin1Char('\n')), *model.error());
    }

    void noItemsDisablesExport()
    {
        Project p = w->store->project();
        p.days.clear();
        w->store->setProject(p);
        ExportSheet sheet(new ExportSheetModel(w->store.get(), m_nav.get(), &w->log));
        QCOMPARE(sheet.model().previewHeader(), QStringLiteral("Aperçu · 0 clip(s)"));
        QVERIFY(!sheet.exportButton()->isEnabled());
        sheet.model().setFormat(ExportFormat::cdlFiles);
        QCOMPARE(sheet.previewText()->toPlainText(), QString());
        sheet.model().exportItems();
        QVERIFY(m_picker.requests.isEmpty());
    }
};

RAVESK_TEST_GUI_MAIN(TestExportSheet)
#include "tst_exportsheet.moc"
