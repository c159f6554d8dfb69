#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ravesk::test {

// Deterministic pseudo-random bytes: the same size and seed always give the
// same contents, different seeds give different contents.
QByteArray patternBytes(qint64 size, quint32 seed);

// Builds a tree of folders and files (a camera card, a destination) inside a
// temporary folder that is removed with the object, or under a given root.
class CardTree
{
public:
    CardTree();                              // a new temporary folder
    explicit CardTree(const QString &root); // an existing folder, kept afterwards
    ~CardTree();
    CardTree(CardTree &&) = default;
    CardTree &operator=(CardTree &&) = default;

    bool isValid() const;
    QString root() const;
    QString path(const QString &relativePath) const;

    // Creates the parent folders as needed; returns the absolute path.
    QString addFile(const QString &relativePath, const QByteArray &contents);
    QString addFile(const QString &relativePath, qint64 size, quint32 seed = 1);
    QString addDir(const QString &relativePath);

    QByteArray read(const QString &relativePath) const;
    bool exists(const QString &relativePath) const;

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_root;
};

} // namespace ravesk::test
