// The library file reads back what was written, whatever its size and shape:
// generated libraries with every field filled, from one clip to a production's
// hundred thousand, through every way the decoder can read a text (one thread
// building the whole tree, several threads, the cards checked as they are
// read) and through the store's own save and load.

#include "FixtureLibrary.h"
#include "GeneratedLibrary.h"
#include "TestMain.h"

#include "model/AppPaths.h"
#include "model/JsonCoding.h"
#include "model/Library.h"
#include "model/LibraryStore.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(ravesk::test::GeneratedShape)

using namespace ravesk;

namespace {

// Where two libraries first differ, for the failure message; empty when equal.
QString firstDifference(const Library &got, const Library &want)
{
    if (got.currentProjectID != want.currentProjectID)
        return QStringLiteral("currentProjectID");
    if (got.presets != want.presets)
        return QStringLiteral("presets");
    if (got.projects.size() != want.projects.size())
        return QStringLiteral("projects: %1 instead of %2").arg(got.projects.size()).arg(want.projects.size());
    for (qsizetype p = 0; p < want.projects.size(); ++p) {
        const Project &a = got.projects[p];
        const Project &b = want.projects[p];
        if (a.days.size() != b.days.size())
            return QStringLiteral("project %1: days").arg(p);
        for (qsizetype d = 0; d < b.days.size(); ++d) {
            const ShootDay &x = a.days[d];
            const ShootDay &y = b.days[d];
            if (x.cards.size() != y.cards.size())
                return QStringLiteral("project %1 day %2: %3 cards instead of %4")
                    .arg(p).arg(d).arg(x.cards.size()).arg(y.cards.size());
            for (qsizetype c = 0; c < y.cards.size(); ++c) {
                const CardOffload &m = x.cards[c];
                const CardOffload &n = y.cards[c];
                if (m.clips.size() != n.clips.size() || m.files.size() != n.files.size())
                    return QStringLiteral("project %1 day %2 card %3: clips or files lost").arg(p).arg(d).arg(c);
                for (qsizetype k = 0; k < n.clips.size(); ++k)
                    if (!(m.clips[k] == n.clips[k]))
                        return QStringLiteral("project %1 day %2 card %3 clip %4").arg(p).arg(d).arg(c).arg(k);
                for (qsizetype f = 0; f < n.files.size(); ++f)
                    if (!(m.files[f] == n.files[f]))
                        return QStringLiteral("project %1 day %2 card %3 file %4").arg(p).arg(d).arg(c).arg(f);
                if (!(m == n))
                    return QStringLiteral("project %1 day %2 card %3").arg(p).arg(d).arg(c);
            }
            if (!(x == y))
                return QStringLiteral("project %1 day %2").arg(p).arg(d);
        }
        if (!(a == b))
            return QStringLiteral("project %1").arg(p);
    }
    return got == want ? QString() : QStringLiteral("library");
}

#define COMPARE_LIBRARY(got, want)                                                                  \
    do {                                                                                            \
        const QString difference = firstDifference(got, want);                                     \
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("differs at ") + difference));     \
    } while (false)

} // namespace

class TestLibraryRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyShapeReadsBack_data();
    void everyShapeReadsBack();
    void storeReadsWhatItWrote_data();
    void storeReadsWhatItWrote();
};

void TestLibraryRoundTrip::everyShapeReadsBack_data()
{
    QTest::addColumn<test::GeneratedShape>("shape");
    // projects, days, cards per day, clips per card, files per clip, tasks, seed
    const auto row = [](const char *name, test::GeneratedShape shape) { QTest::newRow(name) << shape; };
    row("one clip", {1, 1, 1, 1, 1, 1, 1});
    row("no days", {3, 0, 0, 0, 0, 2, 2});
    row("empty cards", {1, 2, 3, 0, 0, 0, 3});
    row("small, one thread", {2, 3, 4, 10, 2, 3, 4});
    // Past the size where each day's cards are read on several threads, with
    // cards on both sides of the size where a card's tree is built only when
    // it is read, and texts that fall differently on each seed.
    for (quint64 seed = 100; seed < 108; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("cards of %1 clips, seed %2").arg(seed % 8 + 9).arg(seed)))
            << test::GeneratedShape{1, 4, 20, int(seed % 8) + 9, 1, 2, seed};
    row("many small cards", {1, 10, 100, 3, 1, 2, 20});
    row("few large cards", {2, 2, 2, 1500, 1, 2, 21});
    row("clips of many files", {1, 3, 6, 60, 12, 2, 22});
    row("many productions", {40, 3, 3, 20, 1, 5, 23});
    row("100,000 clips", {1, 20, 10, 500, 1, 50, 24, true});
}

void TestLibraryRoundTrip::everyShapeReadsBack()
{
    QFETCH(test::GeneratedShape, shape);
    const Library library = test::generatedLibrary(shape);
    const QByteArray text = library.toFileData();

    // Each way of reading the text, from the plainest (one thread, the whole
    // tree built, the whole text checked first) to the one the store uses
    // (cards spread over threads, checked as they are read): the library
    // that was written, every field of it.
    struct Way
    {
        const char *name;
        json::Threads threads;
        json::Check check;
    };
    for (const Way &way : {Way{"one thread", json::Threads::One, json::Check::Whole},
                           Way{"threads, checked whole", json::Threads::Auto, json::Check::Whole},
                           Way{"threads, checked when read", json::Threads::Auto, json::Check::WhenRead}}) {
        const std::optional<json::Document> document = json::Document::parse(text, way.threads, way.check);
        QVERIFY2(document, way.name);
        const std::optional<Library> decoded = Library::decode(document->root());
        QVERIFY2(decoded, way.name);
        QVERIFY2(document->wholeTextRead(), way.name);
        const QString difference = firstDifference(*decoded, library);
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QString::fromLatin1(way.name) + QStringLiteral(": differs at ") + difference));
    }
    // Nothing of what was written needs mending to be read: the store would
    // set its own file aside otherwise.
    json::Repairs repairs;
    const std::optional<Library> read = Library::fromFileData(text, &repairs);
    QVERIFY(read);
    COMPARE_LIBRARY(*read, library);
    QVERIFY2(repairs.isEmpty(), qPrintable(repairs.kept().isEmpty() ? QString() : repairs.kept().first().line()));
}

void TestLibraryRoundTrip::storeReadsWhatItWrote_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("cards");
    QTest::addColumn<int>("clips");
    QTest::newRow("10 days, 100 cards, 3,000 clips") << 10 << 100 << 3000;
    QTest::newRow("3 days, 16 cards, 8,000 clips") << 3 << 16 << 8000;
    QTest::newRow("3 days, 12 cards, 8,000 clips") << 3 << 12 << 8000;
}

void TestLibraryRoundTrip::storeReadsWhatItWrote()
{
    QFETCH(int, days);
    QFETCH(int, cards);
    QFETCH(int, clips);
    QDir(AppPaths::support()).removeRecursively();
    // Whole seconds: the production's creation instant reads back exactly.
    FakeClock clock(QDateTime(QDate(2026, 3, 3), QTime(8, 0), QTimeZone::utc()));
    setClock(&clock);
    const Library library = test::fixtureLibrary({days, cards, clips});
    {
        LibraryStore store;
        store.setLibrary(library);
        QVERIFY(store.saveNow());
    }
    LibraryStore again;
    setClock(nullptr);
    COMPARE_LIBRARY(again.library(), library);
}

RAVESK_TEST_MAIN(TestLibraryRoundTrip)
#include "tst_library_roundtrip.moc"
