#include "model/ClipBuilder.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace ravesk::ClipBuilder {

namespace {

struct PathParts
{
    QStringView folder;    // empty for a file at the root
    QStringView name;      // last component
    QStringView stem;      // name without its extension
    QString extension;     // lower case, empty when none
};

PathParts split(const QString &path)
{
    PathParts parts;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash >= 0)
        parts.folder = QStringView(path).left(slash);
    parts.name = QStringView(path).sliced(slash + 1);
    const qsizetype dot = parts.name.lastIndexOf(u'.');
    if (dot >= 0) {
        parts.stem = parts.name.left(dot);
        parts.extension = parts.name.sliced(dot + 1).toString().toLower();
    } else {
        parts.stem = parts.name;
    }
    return parts;
}

// The clip name of a group of several files: the key's last component
// without its extension and without "#", trimmed of "_", "-", "." and spaces.
QString groupName(const QString &key)
{
    const PathParts parts = split(key);
    QString name = parts.stem.toString();
    name.remove(u'#');
    const auto trimmed = [](QChar c) {
        return c == u'_' || c == u'-' || c == u'.' || c == u' ';
    };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && trimmed(name[begin]))
        ++begin;
    while (end > begin && trimmed(name[end - 1]))
        --end;
    return name.sliced(begin, end - begin);
}

} // namespace

const QSet<QString> &mediaExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("mov"),  QStringLiteral("mp4"), QStringLiteral("m4v"),
        QStringLiteral("mxf"),  QStringLiteral("braw"), QStringLiteral("r3d"),
        QStringLiteral("nev"),  QStringLiteral("ari"), QStringLiteral("arx"),
        QStringLiteral("crm"),  QStringLiteral("mts"), QStringLiteral("m2ts"),
        QStringLiteral("avi"),  QStringLiteral("insv"), QStringLiteral("dng"),
        QStringLiteral("exr"),  QStringLiteral("dpx"), QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("wav"), QStringLiteral("bwf")};
    return set;
}

const QSet<QString> &sequenceExtensions()
{
    static const QSet<QString> set{QStringLiteral("dng"), QStringLiteral("exr"),
                                   QStringLiteral("dpx"), QStringLiteral("tif"),
                                   QStringLiteral("tiff"), QStringLiteral("ari")};
    return set;
}

QString groupKey(const QString &relativePath)
{
    const PathParts parts = split(relativePath);

    // Every segment of a RED clip folder (".RDC") shares the folder as key.
    if (parts.extension == u"r3d" && parts.folder.endsWith(u".rdc", Qt::CaseInsensitive))
        return parts.folder.toString();

    // Numbered frames: the stem without its run of trailing digits.
    if (sequenceExtensions().contains(parts.extension)) {
        qsizetype digitsStart = parts.stem.size();
        while (digitsStart > 0 && parts.stem[digitsStart - 1] >= u'0'
               && parts.stem[digitsStart - 1] <= u'9')
            --digitsStart;
        if (digitsStart < parts.stem.size()) {
            QString key;
            if (!parts.folder.isEmpty())
                key += parts.folder + u'/';
            key += parts.stem.left(digitsStart) + u"#." + parts.extension;
            return key;
        }
    }
    return relativePath;
}

QList<Clip> clips(const QList<OffloadedFile> &files, const QStringList &notReached)
{
    QHash<QString, QList<const OffloadedFile *>> groups;
    QList<QString> order;
    // A file whose copy failed still makes its clip, with the copies it
    // really has (often none): the library must show it as not secured
    // rather than leave it out.
    for (const OffloadedFile &file : files) {
        if (!mediaExtensions().contains(split(file.relativePath).extension))
            continue;
        const QString key = groupKey(file.relativePath);
        auto it = groups.find(key);
        if (it == groups.end()) {
            it = groups.insert(key, {});
            order.append(key);
        }
        it->append(&file);
    }
    // The segments a stopped copy never reached still belong to their clip,
    // which is then short of them; they stand for files with no copy.
    QList<OffloadedFile> missing;
    missing.reserve(notReached.size());
    for (const QString &path : notReached)
        if (mediaExtensions().contains(split(path).extension) && groups.contains(groupKey(path))) {
            OffloadedFile f;
            f.relativePath = path;
            missing.append(f);
        }
    for (const OffloadedFile &file : std::as_const(missing))
        groups[groupKey(file.relativePath)].append(&file);

    // The file browser's order: case ignored, digit runs by value, ties broken
    // by the exact text so the order never depends on the input order alone.
    QCollator collator(QLocale(QLocale::French, QLocale::France));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto naturalLess = [&collator](const OffloadedFile *a, const OffloadedFile *b) {
        const int c = collator.compare(a->relativePath, b->relativePath);
        if (c != 0)
            return c < 0;
        return a->relativePath < b->relativePath;
    };

    QList<Clip> result;
    result.reserve(order.size());
    for (const QString &key : std::as_const(order)) {
        QList<const OffloadedFile *> group = groups.take(key);
        std::stable_sort(group.begin(), group.end(), naturalLess);
        const OffloadedFile &first = *group.constFirst();

        Clip clip;
        clip.relativePath = first.relativePath;
        clip.fileName = group.size() == 1 ? split(first.relativePath).name.toString() : groupName(key);
        clip.hash = first.hash;
        clip.segments = int(group.size());
        clip.recorded = first.modified;
        bool sourceVerified = true;
        clip.files.reserve(group.size());
        for (const OffloadedFile *file : std::as_const(group)) {
            clip.size += file->size;
            clip.files.append(file->relativePath);
            sourceVerified = sourceVerified && file->sourceVerified.value_or(false);
        }
        clip.sourceVerified = sourceVerified;
        result.append(std::move(clip));
    }
    return result;
}

} // namespace ravesk::ClipBuilder
