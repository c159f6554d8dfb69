#include "TestMain.h"

#include "engine/CardReading.h"

#include <QTest>

using namespace ravesk;

// The one reading of a card against a record: whether the card in hand is
// that card, and what became of each file.
class TestCardReading : public QObject
{
    Q_OBJECT

    static QDateTime at(int second) { return QDateTime(QDate(2026, 3, 4), QTime(9, 0), Qt::UTC).addSecs(second); }

    static OffloadedFile recorded(const QString &path, qint64 size, int second, FileStatus status = FileStatus::verified)
    {
        OffloadedFile f;
        f.relativePath = path;
        f.size = size;
        f.modified = at(second);
        f.hash = QStringLiteral("%1").arg(size, 16, 16, QLatin1Char('0'));
        f.status = status;
        return f;
    }

private Q_SLOTS:
    void readsTheCardAgainstItsRecord_data()
    {
        // The record: C1 (100 B, t=1) and C2 (200 B, t=2) secured, C3 (300 B,
        // t=3) failed (no checksum). Each row gives the card as listed now
        // ("path size second", ";"-separated), the bytes read ("path=1" for
        // the recorded checksum, "path=0" for another) and what the reading
        // says: another card or not, then unchanged|changed|added|removed|renamed.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<bool>("another");
        QTest::addColumn<QString>("said");
        const QString asRecorded = "C1 100 1;C2 200 2;C3 300 3";
        QTest::newRow("the card as recorded") << asRecorded << "" << false << "C1,C2,C3||||";
        QTest::newRow("read again, the same bytes") << asRecorded << "C1=1;C2=1" << false << "C1,C2,C3||||";
        QTest::newRow("a clip rewritten, new time") << "C1 100 9;C2 200 2;C3 300 3" << "" << false << "C2,C3|C1|||";
        QTest::newRow("a clip rewritten, time kept: its bytes tell")
            << asRecorded << "C1=0;C2=1" << false << "C2,C3|C1|||";
        QTest::newRow("a clip grew") << "C1 100 1;C2 250 2;C3 300 3" << "" << false << "C1,C3|C2|||";
        QTest::newRow("the camera went on") << asRecorded + ";C4 400 4" << "" << false << "C1,C2,C3||C4||";
        QTest::newRow("a clip deleted") << "C1 100 1;C3 300 3" << "" << false << "C1,C3|||C2|";
        QTest::newRow("a clip renamed") << "C1 100 1;X2 200 2;C3 300 3" << "" << false << "C1,C3||||C2>X2";
        QTest::newRow("two clips of one size and time: no rename guessed")
            << "C1 100 1;X2 200 2;Y2 200 2;C3 300 3" << "" << false << "C1,C3||X2,Y2|C2|";
        // Another card of the same camera: same names, its own sizes and times.
        QTest::newRow("another card, same names") << "C1 111 7;C2 222 8;C3 333 9" << "" << true << "|C1,C2,C3|||";
        QTest::newRow("another card, other names") << "D1 100 7;D2 200 8" << "" << true << "||D1,D2|C1,C2,C3|";
        QTest::newRow("another card, same names, sizes and times: bytes tell")
            << asRecorded << "C1=0;C2=0" << true << "C3|C1,C2|||";
        QTest::newRow("one clip of the card left, the rest replaced")
            << "C1 100 1;C2 999 8;C3 999 9" << "" << false << "C1|C2,C3|||";
        // A file that could not be read says nothing: the others tell.
        QTest::newRow("one read, the other unreadable") << asRecorded << "C2=1" << false << "C1,C2,C3||||";
        QTest::newRow("the clips read give other bytes, an unread one unchanged")
            << asRecorded << "C1=0" << true << "C2,C3|C1|||";
        QTest::newRow("an empty card") << "" << "" << true << "|||C1,C2,C3|";
    }

    void readsTheCardAgainstItsRecord()
    {
        QFETCH(QString, card);
        QFETCH(QString, bytes);
        QFETCH(bool, another);
        QFETCH(QString, said);
        const QList<OffloadedFile> record{recorded("C1", 100, 1), recorded("C2", 200, 2),
                                          recorded("C3", 300, 3, FileStatus::failed)};
        QList<CardReading::Listed> now;
        for (const QString &line : card.split(';', Qt::SkipEmptyParts)) {
            const QStringList f = line.split(' ');
            now.append({f.at(0), f.at(1).toLongLong(), at(f.at(2).toInt())});
        }
        QHash<QString, bool> read;
        for (const QString &b : bytes.split(';', Qt::SkipEmptyParts))
            read.insert(b.section('=', 0, 0), b.section('=', 1) == "1");
        const CardReading r = CardReading::of(record, now, read);
        QStringList renamed;
        for (const auto &[was, is] : r.renamed)
            renamed.append(was + ">" + is);
        const QString got = QStringList{r.unchanged.join(','), r.changed.join(','), r.added.join(','),
                                        r.removed.join(','), renamed.join(',')}
                                .join('|');
        QCOMPARE(got, said);
        QCOMPARE(r.anotherCard, another);
    }

    // A record that kept no file is read against what the card left in its
    // folders. Told there: C1 (100 B, checksum "a", and "b" from another
    // attempt after it changed), C2 (size 200 only from a record, checksum
    // "c"), C3 (checksum "d", no size). Each row gives the card as listed
    // ("path size", ";"-separated), the checksums the card's files give
    // ("path=sum", none: unreadable), whether it is another card, and the
    // files read.
    void readsTheCardAgainstWhatItLeft_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("sums");
        QTest::addColumn<bool>("another");
        QTest::addColumn<QString>("read");
        QTest::newRow("the card: one file agrees, the rest unread") << "C1 100;C2 200;C3 300" << "C1=a" << false << "C1";
        QTest::newRow("a checksum of another attempt agrees") << "C1 100;C2 200" << "C1=b" << false << "C1";
        QTest::newRow("changed since, the next file agrees") << "C1 100;C2 200" << "C1=x;C2=c" << false << "C1,C2";
        QTest::newRow("same names, other bytes") << "C1 100;C2 200;C3 300" << "C1=x;C2=y;C3=z" << true << "C1,C2,C3";
        QTest::newRow("another size than told: not read") << "C1 100;C2 250;C3 300" << "C1=x;C3=z" << true << "C1,C3";
        QTest::newRow("other names") << "D1 100;D2 200" << "" << true << "";
        QTest::newRow("unreadable files tell nothing") << "C1 100;C3 300" << "" << false << "C1,C3";
        QTest::newRow("an unreadable file, the others other") << "C1 100;C2 200" << "C2=y" << true << "C1,C2";
    }

    void readsTheCardAgainstWhatItLeft()
    {
        QFETCH(QString, card);
        QFETCH(QString, sums);
        QFETCH(bool, another);
        QFETCH(QString, read);
        const QList<CardReading::Left> left{{"C1", std::nullopt, HashFormat::xxh64, "a"},
                                            {"C2", 200, HashFormat::xxh64, "c"},
                                            {"C1", std::nullopt, HashFormat::xxh64, "b"},
                                            {"C3", std::nullopt, HashFormat::md5, "d"}};
        QList<CardReading::Listed> now;
        for (const QString &line : card.split(';', Qt::SkipEmptyParts))
            now.append({line.section(' ', 0, 0), line.section(' ', 1).toLongLong(), at(1)});
        QHash<QString, QString> gives;
        for (const QString &b : sums.split(';', Qt::SkipEmptyParts))
            gives.insert(b.section('=', 0, 0), b.section('=', 1));
        QStringList asked;
        const auto reader = [&](const QString &path, HashFormat) -> std::optional<QString> {
            asked.append(path);
            return gives.contains(path) ? std::optional<QString>(gives.value(path)) : std::nullopt;
        };
        QCOMPARE(CardReading::ofLeft(left, now, reader).anotherCard, another);
        QCOMPARE(asked.join(','), read);
    }

    // A record of no file is contradicted by nothing; a time kept to the
    // millisecond by the card but to the second by the library is the same.
    void edges()
    {
        QVERIFY(!CardReading::of({}, {{"C1", 1, at(1)}}).anotherCard);
        OffloadedFile f = recorded("C1", 100, 1);
        QVERIFY(!CardReading::changedSince(f, 100, at(1).addMSecs(700)));
        QVERIFY(CardReading::changedSince(f, 100, at(2)));
        // A renamed copy is known by its path on the card.
        f.sourceRelativePath = "DCIM/C1";
        f.relativePath = "A001C001";
        const CardReading r = CardReading::of({f}, {{"DCIM/C1", 100, at(1)}});
        QCOMPARE(r.unchanged, QStringList{"DCIM/C1"});
        QVERIFY(!r.anotherCard);
    }
};

RAVESK_TEST_MAIN(TestCardReading)
#include "tst_cardreading.moc"
