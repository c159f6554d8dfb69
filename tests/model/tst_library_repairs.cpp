// What a reading of the library file had to mend is told, named by the
// records holding it and its key: every number outside its field's range is
// refused (the field keeps its default, and the reading says so), text that
// is not UTF-8 (read with U+FFFD). A file the library writes itself needs
// nothing mended: see tst_library_roundtrip.

#include "GeneratedLibrary.h"
#include "TestMain.h"

#include "model/JsonCoding.h"
#include "model/Library.h"

#include <QTest>

using namespace ravesk;

namespace {

// A library holding one production "Film" whose JSON members are `project`
// (after its name), with one day 3 holding one card A001 with one clip and
// one file when `card` is given (members added to the card).
QByteArray libraryText(const QByteArray &project, const QByteArray &card = {})
{
    QByteArray text = R"({"projects":[{"name":"Film")";
    if (!project.isEmpty())
        text += ',' + project;
    if (!card.isEmpty())
        text += QByteArray(R"(,"days":[{"number":3,"cards":[{"roll":"A001",)") + card + "}]}]";
    return text + "}]}";
}

QStringList linesOf(const json::Repairs &repairs)
{
    QStringList lines;
    for (const json::Repair &repair : repairs.kept())
        lines.append(repair.line());
    return lines;
}

// What reading `text` had to mend (checked against `lines`), then what
// reading back the library it wrote had to mend: nothing, as what was mended
// is written as it was read. The library read, for further checks.
std::optional<Library> readMending(const QByteArray &text, const QStringList &lines)
{
    json::Repairs repairs;
    std::optional<Library> read = Library::fromFileData(text, &repairs);
    if (!read) {
        qWarning("the library was not read");
        return std::nullopt;
    }
    if (linesOf(repairs) != lines || repairs.count() != lines.size()) {
        qWarning("mended:\n%s\ninstead of:\n%s", qPrintable(linesOf(repairs).join(u'\n')), qPrintable(lines.join(u'\n')));
        return std::nullopt;
    }
    if (!Library::fromFileData(read->toFileData(), &repairs) || !repairs.isEmpty()) {
        qWarning("written back, mended again:\n%s", qPrintable(linesOf(repairs).join(u'\n')));
        return std::nullopt;
    }
    return read;
}

} // namespace

class TestLibraryRepairs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbersOutOfRangeAreRefused_data();
    void numbersOutOfRangeAreRefused();
    void textThatIsNotUtf8();
    void nulInTheNameOfAFile_data();
    void nulInTheNameOfAFile();
    void oneDamagedFieldLeavesTheRest_data();
    void oneDamagedFieldLeavesTheRest();
    void recordsReadOnSeveralThreadsAreNamedInFileOrder();
    void fieldNestedTooDeepInALargeLibrary();
};

void TestLibraryRepairs::numbersOutOfRangeAreRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");

    const QString film = QStringLiteral("production « Film »");
    const QString card = film + QStringLiteral(" › jour 3 › carte « A001 »");
    const QString clip = card + QStringLiteral(" › clip « A001C001.mov »");
    const QString file = card + QStringLiteral(" › fichier « A001C001.mov »");
    const auto row = [](const char *name, const QByteArray &text, const QStringList &lines) {
        QTest::newRow(name) << text << lines;
    };

    row("required copies below one", libraryText(R"("requiredCopies":-1)"),
        {film + QStringLiteral(" — requiredCopies : -1 refusé (de 1 à 64 attendu)")});
    row("required copies zero", libraryText(R"("requiredCopies":0)"),
        {film + QStringLiteral(" — requiredCopies : 0 refusé (de 1 à 64 attendu)")});
    row("countdown far below", libraryText(R"("autoStartDelay":-1e9)"),
        {film + QStringLiteral(" — autoStartDelay : -1000000000 refusé (de 1 à 3600 attendu)")});
    row("colour beyond any number", libraryText(R"("destinations":[{"label":"Navette","colorIndex":1e400}])"),
        {film + QStringLiteral(" › destination « Navette » — colorIndex : un nombre démesuré refusé (au moins 0 attendu)")});
    row("colour negative", libraryText(R"("destinations":[{"label":"Navette","colorIndex":-2}])"),
        {film + QStringLiteral(" › destination « Navette » — colorIndex : -2 refusé (au moins 0 attendu)")});
    row("day number of 64 bits", libraryText(R"("days":[{"number":9223372036854775808}])"),
        {film + QStringLiteral(" › jour 9.2233720368547758e+18 — number : 9.2233720368547758e+18 refusé (de 1 à 99999 attendu)")});
    row("day number zero", libraryText(R"("days":[{"number":0}])"),
        {film + QStringLiteral(" › jour 0 — number : 0 refusé (de 1 à 99999 attendu)")});
    row("card file count negative", libraryText({}, R"("fileCount":-5)"),
        {card + QStringLiteral(" — fileCount : -5 refusé (au moins 0 attendu)")});
    row("card bytes beyond 64 bits", libraryText({}, R"("totalBytes":1e30)"),
        {card + QStringLiteral(" — totalBytes : 1e+30 refusé (au moins 0 attendu)")});
    row("clip size negative", libraryText({}, R"("clips":[{"fileName":"A001C001.mov","size":-1}])"),
        {clip + QStringLiteral(" — size : -1 refusé (au moins 0 attendu)")});
    row("clip numbers", libraryText({}, R"("clips":[{"fileName":"A001C001.mov","rating":6,"fps":0,"width":-1,
                                          "duration":-0.5,"audioChannels":-2,"segments":0,"verifiedCopies":-1}])"),
        {clip + QStringLiteral(" — segments : 0 refusé (au moins 1 attendu)"),
         clip + QStringLiteral(" — duration : -0.5 refusé (de 0 à 1000000000 attendu)"),
         clip + QStringLiteral(" — width : -1 refusé (de 0 à 1048576 attendu)"),
         clip + QStringLiteral(" — fps : 0 refusé (de 0.001 à 10000 attendu)"),
         clip + QStringLiteral(" — audioChannels : -2 refusé (de 0 à 1024 attendu)"),
         clip + QStringLiteral(" — rating : 6 refusé (de 0 à 5 attendu)"),
         clip + QStringLiteral(" — verifiedCopies : -1 refusé (au moins 0 attendu)")});
    row("file size negative, destination index negative",
        libraryText({}, R"("files":[{"relativePath":"A001C001.mov","size":-1,"verifiedDestinations":[0,-1,1]}])"),
        {file + QStringLiteral(" — size : -1 refusé (au moins 0 attendu)"),
         file + QStringLiteral(" — verifiedDestinations : -1 refusé (de 0 à 1023 attendu)")});
    row("preset asking no copy", R"({"projects":[],"presets":[{"name":"Rapide","requiredCopies":0}]})",
        {QStringLiteral("préréglage « Rapide » — requiredCopies : 0 refusé (de 1 à 64 attendu)")});
    // A task is read whole or not at all: refused, it is dropped, and both
    // are told.
    row("task asking no copy",
        libraryText(R"("tasks":[{"id":"AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA","cardID":"AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAB",
                      "title":"A001","sourceName":"A001","sourcePath":"/media/A001","isVolumeRoot":true,
                      "destinations":[],"requiredCopies":0,"created":"2026-01-01T00:00:00Z","safeToFormat":false,"jobs":[]}])"),
        {film + QStringLiteral(" › tâche « A001 » — requiredCopies : 0 refusé (de 1 à 64 attendu)"),
         film + QStringLiteral(" — tasks : élément n° 1 (un objet) illisible, écarté")});
}

void TestLibraryRepairs::numbersOutOfRangeAreRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);

    // Refused, not kept: what is written back holds only values in range.
    QVERIFY(readMending(text, lines));
}

void TestLibraryRepairs::textThatIsNotUtf8()
{
    // FF and FE start no character; C3 28 is a character cut short. Each
    // reads as U+FFFD, and the reading says so.
    const QByteArray text = "{\"projects\":[{\"name\":\"Film \xFF\xFE\xC3\x28\",\"days\":[{\"number\":1,\"cards\":"
                            "[{\"roll\":\"A001\",\"errors\":[\"ok\",\"d\xE9j\xE0\"]}]}]}]}";
    json::Repairs repairs;
    const std::optional<Library> read = Library::fromFileData(text, &repairs);
    QVERIFY(read);
    const QString name = QStringLiteral("Film \uFFFD\uFFFD\uFFFD(");
    QCOMPARE(read->projects.first().name, name);
    QCOMPARE(read->projects.first().days.first().cards.first().errors.last(), QStringLiteral("d\uFFFDj\uFFFD"));
    QCOMPARE(linesOf(repairs),
             (QStringList{QStringLiteral("production « %1 » — name : « %1 » : octets qui ne sont pas de l’UTF-8, lus "
                                         "comme « \uFFFD »")
                              .arg(name),
                          QStringLiteral("production « %1 » › jour 1 › carte « A001 » — errors : « d\uFFFDj\uFFFD » : "
                                         "octets qui ne sont pas de l’UTF-8, lus comme « \uFFFD »")
                              .arg(name)}));

    // Every well-formed character reads as it is, with nothing to mend:
    // two, three and four bytes, the last of the basic plane and of all.
    const QByteArray good = "{\"projects\":[{\"name\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}]}";
    const std::optional<Library> fine = Library::fromFileData(good, &repairs);
    QVERIFY(fine);
    QVERIFY(repairs.isEmpty());
    QCOMPARE(fine->projects.first().name.toUtf8(), QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC\xEF\xBF\xBF\xF4\x8F\xBF\xBF"));
    // Surrogates written as UTF-8 and overlong forms are no UTF-8.
    for (const QByteArray &bad : {QByteArray("\xED\xA0\x80"), QByteArray("\xC0\xAF"), QByteArray("\xE0\x80\xAF"),
                                  QByteArray("\xF4\x90\x80\x80")}) {
        QVERIFY(Library::fromFileData("{\"projects\":[{\"name\":\"" + bad + "\"}]}", &repairs));
        QCOMPARE(repairs.count(), 1);
    }
}

// No file's name holds U+0000: one read in a name or path of a file is
// damage, read as U+FFFD and told, so that the name written back is the one
// read and never reaches the file system cut short. A typed text may hold it.
void TestLibraryRepairs::nulInTheNameOfAFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written"); // found in the text written back
    QTest::addColumn<QStringList>("lines");

    const QString card = QStringLiteral("production « Film » › jour 3 › carte « A001 »");
    const QString mended = QStringLiteral("A001\uFFFDC001.mov");
    const QByteArray mendedBytes = "A001\xEF\xBF\xBD" "C001.mov";
    const QString why = QStringLiteral(" : caractère nul dans un nom de fichier, lu comme « \uFFFD »");
    const auto row = [](const char *name, const QByteArray &text, const QByteArray &written, const QStringList &lines) {
        QTest::newRow(name) << text << written << lines;
    };

    row("clip's name", libraryText({}, R"("clips":[{"fileName":"A001\u0000C001.mov"}])"), "\"" + mendedBytes + "\"",
        {card + QStringLiteral(" › clip « %1 » — fileName : « %1 »").arg(mended) + why});
    row("clip's path", libraryText({}, R"("clips":[{"fileName":"C.mov","relativePath":"A001\u0000C001.mov"}])"),
        "\"" + mendedBytes + "\"", {card + QStringLiteral(" › clip « C.mov » — relativePath : « %1 »").arg(mended) + why});
    row("clip's list of files",
        libraryText({}, R"("clips":[{"fileName":"C.mov","files":["ok.mov","A001\u0000C001.mov"]}])"),
        "\"" + mendedBytes + "\"", {card + QStringLiteral(" › clip « C.mov » — files : « %1 »").arg(mended) + why});
    row("file's path", libraryText({}, R"("files":[{"relativePath":"A001\u0000C001.mov"}])"), "\"" + mendedBytes + "\"",
        {card + QStringLiteral(" › fichier « %1 » — relativePath : « %1 »").arg(mended) + why});
    row("file's path on the card",
        libraryText({}, R"("files":[{"relativePath":"C.mov","sourceRelativePath":"A001\u0000C001.mov"}])"),
        "\"" + mendedBytes + "\"",
        {card + QStringLiteral(" › fichier « C.mov » — sourceRelativePath : « %1 »").arg(mended) + why});
    row("file's path on a destination",
        libraryText({}, R"("files":[{"relativePath":"C.mov","storedPaths":{"1":"A001\u0000C001.mov"}}])"),
        "\"" + mendedBytes + "\"", {card + QStringLiteral(" › fichier « C.mov » — storedPaths : « %1 »").arg(mended) + why});
    row("clip's comment, typed", libraryText({}, R"("clips":[{"fileName":"C.mov","comment":"a\u0000b"}])"),
        R"("a\u0000b")", {});
}

void TestLibraryRepairs::nulInTheNameOfAFile()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    QFETCH(QStringList, lines);

    const std::optional<Library> read = readMending(text, lines);
    QVERIFY(read);
    const QByteArray again = read->toFileData();
    QVERIFY2(again.contains(written), again.constData());
}

// A value nested deeper than is read, or a key written twice, costs that one
// field (told, with the key), never the library nor the records around it;
// of a key written twice, the value holding most is read.
void TestLibraryRepairs::oneDamagedFieldLeavesTheRest_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("clips");      // in the whole library
    QTest::addColumn<QString>("custom"); // the first clip's custom fields, "key=value;…"
    QTest::addColumn<QStringList>("lines");

    const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
    const QString card = QStringLiteral("production « Film » › jour 3 › carte « A001 »");
    const QString clip = card + QStringLiteral(" › clip « A001C001.mov »");
    const QString tooDeep = QStringLiteral("une liste imbriquée sur plus de 512 niveaux");
    const auto clipWith = [](const QByteArray &members) {
        return libraryText({}, R"("clips":[{"fileName":"A001C001.mov",)" + members + "}]");
    };

    QTest::newRow("custom field nested too deep")
        << clipWith(R"("customFields":{"Note":"ok","Pile":)" + deep + R"(,"Lieu":"Paris"}, "rating":4)") << 1
        << "Lieu=Paris;Note=ok" << QStringList{clip + QStringLiteral(" — customFields : clé « Pile » : ") + tooDeep
                                               + QStringLiteral(", refusée")};
    QTest::newRow("unknown key nested too deep")
        << clipWith(R"("plusTard":)" + deep + R"(,"customFields":{"Note":"ok"})") << 1 << "Note=ok"
        << QStringList{clip + QStringLiteral(" — clé « plusTard » : ") + tooDeep + QStringLiteral(", refusée")};
    QTest::newRow("list field nested too deep")
        << libraryText({}, R"("errors":)" + deep + R"(,"clips":[{"fileName":"A001C001.mov"}])") << 1 << ""
        << QStringList{card + QStringLiteral(" — errors : élément n° 1 (") + tooDeep + QStringLiteral(") illisible, écarté")};
    QTest::newRow("productions repeated, the first empty")
        << QByteArray(R"({"projects":[],"projects":)") + libraryText({}, R"("clips":[{"fileName":"A001C001.mov"}])").mid(12)
        << 1 << ""
        << QStringList{QStringLiteral("bibliothèque — clé « projects » répétée : valeur n° 2 (une liste de 1 élément(s)) "
                                      "lue, n° 1 (une liste de 0 élément(s)) écartée")};
    QTest::newRow("clips repeated, the second fuller")
        << libraryText({}, R"("clips":[{"fileName":"A001C001.mov"}],"clips":[{"fileName":"A001C001.mov"},{"fileName":"A001C002.mov"}])")
        << 2 << ""
        << QStringList{card + QStringLiteral(" — clé « clips » répétée : valeur n° 2 (une liste de 2 élément(s)) lue, "
                                             "n° 1 (une liste de 1 élément(s)) écartée")};
    QTest::newRow("clips repeated, the first fuller")
        << libraryText({}, R"("clips":[{"fileName":"A001C001.mov"},{"fileName":"A001C002.mov"}],"clips":[])")
        << 2 << ""
        << QStringList{card + QStringLiteral(" — clé « clips » répétée : valeur n° 1 (une liste de 2 élément(s)) lue, "
                                             "n° 2 (une liste de 0 élément(s)) écartée")};
}

void TestLibraryRepairs::oneDamagedFieldLeavesTheRest()
{
    QFETCH(QByteArray, text);
    QFETCH(int, clips);
    QFETCH(QString, custom);
    QFETCH(QStringList, lines);

    json::Repairs repairs;
    const std::optional<Library> read = Library::fromFileData(text, &repairs);
    QVERIFY(read);
    QCOMPARE(linesOf(repairs), lines);
    QCOMPARE(read->projects.size(), 1);
    QCOMPARE(read->projects.first().name, QStringLiteral("Film"));
    const QList<Clip> &found = read->projects.first().days.first().cards.first().clips;
    QCOMPARE(found.size(), clips);
    QStringList fields;
    for (auto it = found.first().customFields.cbegin(); it != found.first().customFields.cend(); ++it)
        fields.append(it.key() + u'=' + it.value());
    QCOMPARE(fields.join(u';'), custom);
}

void TestLibraryRepairs::recordsReadOnSeveralThreadsAreNamedInFileOrder()
{
    // Large enough for each day's cards to be read on several threads.
    Library library = test::generatedLibrary({1, 3, 12, 40, 1, 0, 7, true});
    ShootDay &day = library.projects[0].days[1];
    Clip &first = day.cards[4].clips[17];
    first.rating = 7;
    Clip &second = day.cards[9].clips[2];
    second.verifiedCopies = -3;
    const QString within = QStringLiteral("production « %1 » › jour %2 › carte « %3 » › clip « %4 » — ");

    json::Repairs repairs;
    const std::optional<Library> read = Library::fromFileData(library.toFileData(), &repairs);
    QVERIFY(read);
    QCOMPARE(linesOf(repairs),
             (QStringList{within.arg(library.projects[0].name).arg(day.number).arg(day.cards[4].roll, first.fileName)
                              + QStringLiteral("rating : 7 refusé (de 0 à 5 attendu)"),
                          within.arg(library.projects[0].name).arg(day.number).arg(day.cards[9].roll, second.fileName)
                              + QStringLiteral("verifiedCopies : -3 refusé (au moins 0 attendu)")}));
}

// In a library large enough for its cards to be read on several threads
// (found first by their brackets only), a clip's field nested too deep is
// refused alone as well.
void TestLibraryRepairs::fieldNestedTooDeepInALargeLibrary()
{
    const Library library = test::generatedLibrary({1, 3, 12, 40, 1, 0, 7, true});
    QByteArray text = library.toFileData();
    const qsizetype at = text.indexOf("\"fileName\"", text.size() / 2);
    QVERIFY(at > 0);
    text.insert(at, "\"plusTard\":" + QByteArray(600, '[') + QByteArray(600, ']') + ',');

    json::Repairs repairs;
    const std::optional<Library> read = Library::fromFileData(text, &repairs);
    QVERIFY(read);
    QCOMPARE(repairs.count(), 1);
    QVERIFY2(repairs.kept().first().line().endsWith(
                 QStringLiteral("clé « plusTard » : une liste imbriquée sur plus de 512 niveaux, refusée")),
             qPrintable(repairs.kept().first().line()));
    QCOMPARE(read->toFileData(), library.toFileData());
}

RAVESK_TEST_MAIN(TestLibraryRepairs)
#include "tst_library_repairs.moc"
