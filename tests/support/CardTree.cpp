#include "CardTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ravesk::test {

QByteArray patternBytes(qint64 size, quint32 seed)
{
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
    QDir().mkpath(m_root);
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
    const QString full = path(relativePath);
    QDir().mkpath(full);
    return full;
}

QByteArray CardTree::read(const QString &relativePath) const
{
    QFile f(path(relativePath));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool CardTree::exists(const QString &relativePath) const
{
    return QFileInfo::exists(path(relativePath));
}

} // namespace ravesk::test
