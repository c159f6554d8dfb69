#include "TestEnvironment.h"

#include "media/PictureMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cstdio>

using namespace ravesk;

namespace {

// The threads of this process that bear `name`.
int threadsNamed(const QByteArray &name)
{
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++n;
    }
    return n;
}

// Whether an address lies in a mapping of this process.
bool mapped(const void *address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const auto at = quintptr(address);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        if (range.size() == 2 && at >= range[0].toULongLong(nullptr, 16) && at < range[1].toULongLong(nullptr, 16))
            return true;
    }
    return false;
}

const QByteArray threadName = "picture unmap";

// A picture kept apart, larger than what is kept for reuse: letting go of
// it unmaps it. Its pixels' address.
const void *letGoOfLargePicture()
{
    QImage image(QSize(2048, 1024), QImage::Format_ARGB32);
    image.fill(Qt::red);
    QImage apart = heldApart(image);
    return apart.constBits();
}

} // namespace

// The unmapper's thread: pictures let go of are unmapped there while the
// application runs; it is stopped and joined when the application object
// goes (see main()), and after that pictures are unmapped at once.
class TestPictureMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picturesLetGoOfAreUnmappedOnItsThread()
    {
        const void *pixels = letGoOfLargePicture();
        QVERIFY(pixels);
        QTRY_VERIFY(!mapped(pixels));
        QCOMPARE(threadsNamed(threadName), 1);
        QVERIFY(pictureThreadsRunning());
    }
};

int main(int argc, char *argv[])
{
    ravesk::test::prepareEnvironment();
    int failures = 0;
    {
        QCoreApplication app(argc, argv);
        TestPictureMemory tc;
        QTEST_SET_MAIN_SOURCE_PATH
        failures = QTest::qExec(&tc, argc, argv);
    }
    // The application object is gone: so is the thread, and a picture let
    // go of now is unmapped before the call returns.
    if (pictureThreadsRunning() || threadsNamed(threadName) != 0) {
        std::fprintf(stderr, "FAIL: the unmapper's thread outlives the application object\n");
        return 1;
    }
    if (mapped(letGoOfLargePicture())) {
        std::fprintf(stderr, "FAIL: a picture let go of after the application is still mapped\n");
        return 1;
    }
    std::printf("PASS: the unmapper's thread ended with the application object\n");
    return failures;
}

#include "tst_picturememory.moc"
