/*
 * Writes, reads and removes the files a test lays out as a card, under one root that is either a
 * temporary folder of the object's own or a folder it was given. Relative paths go through path(),
 * and the methods that create, read or look up files hold a TestsOwnHands for the length of the
 * call, so the guard is paused before the disk is touched.
 */
#include "CardTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace ravesk::test {

namespace {

// What the test's own hands do on a card (write it, remove it) is no read
// of the application's: the main thread guard, when loaded, does not count
// it (main_thread_guard.c).
struct TestsOwnHands
{
    using Pause = void (*)(int);
    // The symbol is looked up once per process; it is null when the guard is not loaded, and both
    // callers then do nothing.
    static Pause pause()
    {
        static const Pause p = reinterpret_cast<Pause>(::dlsym(RTLD_DEFAULT, "ravesk_guard_pause"));
        return p;
    }
    TestsOwnHands()
    {
        if (pause())
            pause()(1);
    }
    ~TestsOwnHands()
    {
        if (pause())
            pause()(0);
    }
};

} // namespace

QByteArray patternBytes(qint64 size, quint32 seed)
{
    // Left uninitialized because the loop overwrites each byte. Every 64-bit value gives up to
    // eight bytes, lowest first: a size of 10 takes eight from the first value and two from the
    // second.
    QByteArray out(size, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull ^ (quint64(seed) * 0xBF58476D1CE4E5B9ull);
    char *p = out.data();
    qint64 i = 0;
    while (i < size) {
        // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        quint64 v = state * 0x2545F4914F6CDD1Dull;
        for (int b = 0; b < 8 && i < size; ++b, ++i) {
            p[i] = char(v & 0xff);
            v >>= 8;
        }
    }
    return out;
}

CardTree::CardTree()
    : m_temp(std::make_unique<QTemporaryDir>())
    , m_root(m_temp->path())
{
}

CardTree::CardTree(const QString &root)
    : m_root(QDir::cleanPath(root))
{
    const TestsOwnHands hands;
    QDir().mkpath(m_root);
}

CardTree::~CardTree()
{
    // The reset is done here because members are destroyed after this body, when the guard would
    // be counting again. With a given root m_temp is null and nothing is removed.
    const TestsOwnHands hands;
    m_temp.reset();
}

bool CardTree::isValid() const
{
    return m_temp ? m_temp->isValid() : QFileInfo(m_root).isDir();
}

QString CardTree::root() const
{
    return m_root;
}

QString CardTree::path(const QString &relativePath) const
{
    return QDir::cleanPath(m_root + QLatin1Char('/') + relativePath);
}

QString CardTree::addFile(const QString &relativePath, const QByteArray &contents)
{
    const TestsOwnHands hands;
    const QString full = path(relativePath);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("CardTree: cannot write %s", qPrintable(full));
    f.write(contents);
    f.close();
    return full;
}

QString CardTree::addFile(const QString &relativePath, qint64 size, quint32 seed)
{
    return addFile(relativePath, patternBytes(size, seed));
}

QString CardTree::addDir(const QString &relativePath)
{
    const TestsOwnHands hands;
    const QString full = path(relativePath);
    QDir().mkpath(full);
    return full;
}

QByteArray CardTree::read(const QString &relativePath) const
{
    const TestsOwnHands hands;
    QFile f(path(relativePath));
    // A file that cannot be opened reads as empty, just like an empty file; exists() tells them
    // apart.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool CardTree::exists(const QString &relativePath) const
{
    const TestsOwnHands hands;
    return QFileInfo::exists(path(relativePath));
}

} // namespace ravesk::test
