/*
 * Checks ClipMerge::merge(), which joins the clips already held with those built by a new copy.
 * Clips are matched by path: the new list decides which clips remain, their order and the facts of
 * the copy, while the old clip gives its id, the user's notes and the media details already read.
 */
#include "TestMain.h"

#include "workflow/ClipMerge.h"

#include <QTest>

using namespace ravesk;

namespace {

Clip built(const QString &path, qint64 size, const QString &hash, int copies, bool sourceVerified)
{
    Clip c;
    c.fileName = path.section(QLatin1Char('/'), -1);
    c.relativePath = path;
    c.size = size;
    c.hash = hash;
    c.verifiedCopies = copies;
    c.sourceVerified = sourceVerified;
    c.files = {path};
    return c;
}

// A clip the user has worked on since the first copy.
Clip worked(const QString &path, const QString &comment, int rating)
{
    // Starts from copy facts unlike those of the second build (size 1, hash "old", 1 copy), so a
    // fact left over from the old clip shows up in the checks.
    Clip c = built(path, 1, QStringLiteral("old"), 1, false);
    c.comment = comment;
    c.rating = rating;
    c.flag = ClipFlag::circled;
    c.scene = QStringLiteral("12");
    c.take = QStringLiteral("3");
    c.label = QStringLiteral("Bonne prise");
    c.customFields.insert(QStringLiteral("Objectif"), QStringLiteral("50 mm"));
    c.metadataRead = true;
    c.codec = QStringLiteral("ProRes");
    // Named after the clip's id, so id and thumbnail must survive a merge together.
    c.thumbnail = c.id.toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
    return c;
}

} // namespace

class TestClipMerge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relaunchKeepsTheUsersWork();
    void duplicatePathsTakeTheFirst();
};

void TestClipMerge::relaunchKeepsTheUsersWork()
{
    const Clip a = worked(QStringLiteral("CLIPS/A001C001.mov"), QStringLiteral("flou au début"), 4);
    const Clip b = worked(QStringLiteral("CLIPS/A001C002.mov"), QStringLiteral("gone"), 2);
    const QList<Clip> existing{a, b};

    // The second copy: C001 again with its final facts, C003 new, C002 gone.
    const Clip freshA = built(QStringLiteral("CLIPS/A001C001.mov"), 5000, QStringLiteral("abcd"), 2, true);
    const Clip freshC = built(QStringLiteral("CLIPS/A001C003.mov"), 7000, QStringLiteral("ef01"), 2, true);
    // C003 is passed before C001 to show that the result follows the new list's order, not that of
    // the existing clips.
    const QList<Clip> merged = ClipMerge::merge(existing, {freshC, freshA});

    QCOMPARE(merged.size(), 2);
    QCOMPARE(merged[0], freshC); // new clips enter as built, in the new order
    const Clip &m = merged[1];
    QCOMPARE(m.id, a.id);
    QCOMPARE(m.comment, a.comment);
    QCOMPARE(m.rating, 4);
    QCOMPARE(m.flag, ClipFlag::circled);
    QCOMPARE(m.scene, a.scene);
    QCOMPARE(m.take, a.take);
    QCOMPARE(m.label, a.label);
    QCOMPARE(m.customFields, a.customFields);
    QCOMPARE(m.metadataRead, true);
    QCOMPARE(m.codec, a.codec);
    QCOMPARE(m.thumbnail, a.thumbnail);
    // The copy's own facts come from the new build.
    QCOMPARE(m.size, qint64(5000));
    QCOMPARE(m.hash, QStringLiteral("abcd"));
    QCOMPARE(m.verifiedCopies, 2);
    QCOMPARE(m.sourceVerified, true);
    QCOMPARE(m.files, freshA.files);
}

void TestClipMerge::duplicatePathsTakeTheFirst()
{
    const Clip first = worked(QStringLiteral("A.mov"), QStringLiteral("premier"), 5);
    const Clip second = worked(QStringLiteral("A.mov"), QStringLiteral("second"), 1);
    // Both existing clips have the path A.mov; the first in the list supplies the id and the
    // comment, and the new clip is not doubled.
    const QList<Clip> merged = ClipMerge::merge({first, second}, {built(QStringLiteral("A.mov"), 9, "h", 2, false)});
    QCOMPARE(merged.size(), 1);
    QCOMPARE(merged[0].id, first.id);
    QCOMPARE(merged[0].comment, QStringLiteral("premier"));
    // A clip missing from the new build is dropped, so an empty build gives an empty list.
    QVERIFY(ClipMerge::merge({first}, {}).isEmpty());
}

RAVESK_TEST_MAIN(TestClipMerge)
#include "tst_clipmerge.moc"
