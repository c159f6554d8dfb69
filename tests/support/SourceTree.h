#pragma once

#include "CardTree.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

namespace ravesk::test {

// The version the project declares in its CMakeLists.txt ("1.15.2"), read
// from the source tree; empty when it cannot be read.
inline QString projectVersion()
{
    QFile file(sourceDir() + QStringLiteral("/CMakeLists.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression declared(QStringLiteral("project\\(\\s*Ravesk\\s+VERSION\\s+([0-9.]+)"));
    return declared.match(QString::fromUtf8(file.readAll())).captured(1);
}

// Copies the folder `from` with everything under it into `tree` at
// `relativePath`, as plain writable files (a fixture may be read-only);
// returns the copy's path, or an empty string when `from` is not a folder or
// something could not be read.
inline QString copyInto(CardTree &tree, const QString &from, const QString &relativePath)
{
    if (!QFileInfo(from).isDir())
        return {};
    const QString target = tree.addDir(relativePath);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString inside = relativePath + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir()) {
            tree.addDir(inside);
            continue;
        }
        QFile file(source);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        tree.addFile(inside, file.readAll());
    }
    return target;
}

} // namespace ravesk::test
