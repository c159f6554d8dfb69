// DaVinci Resolve's metadata CSV: every cell quoted, quotes doubled, one line
// per clip; line feeds and commas stay inside the quotes. Matched by file
// name and folder of the clip's first copy.

#include "reports/MetadataExporter.h"

namespace ravesk::MetadataExporter {

namespace {

const QStringList &resolveColumns()
{
    static const QStringList columns{
        QStringLiteral("File Name"), QStringLiteral("Clip Directory"), QStringLiteral("Scene"),
        QStringLiteral("Shot"),      QStringLiteral("Take"),           QStringLiteral("Comments"),
        QStringLiteral("Keywords"),  QStringLiteral("Good Take"),      QStringLiteral("Camera #"),
        QStringLiteral("Roll Card #"), QStringLiteral("Reel Name"),    QStringLiteral("Flags"),
    };
    return columns;
}

void appendQuoted(QString &text, const QString &value)
{
    text += u'"';
    if (value.contains(u'"')) {
        QString doubled = value;
        text += doubled.replace(u'"', QStringLiteral("\"\""));
    } else {
        text += value;
    }
    text += u'"';
}

void appendLine(QString &text, const QList<QString> &cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += u',';
        appendQuoted(text, cells[i]);
    }
    text += u'\n';
}

// The folder of the clip's copy as a plain path without a final slash;
// empty when no copy of it can be linked (ExportItem::copyPath).
QString clipDirectory(const QString &copy)
{
    QString path = copy;
    if (path.isEmpty())
        return {};
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString keywordsCell(const ExportItem &item)
{
    QStringList words;
    if (item.look)
        words << item.look->name;
    if (!item.clip.label.isEmpty())
        words << item.clip.label;
    return words.join(QStringLiteral(", "));
}

} // namespace

QString resolveCSV(const QList<ExportItem> &items, const Project &project)
{
    QString text;
    text.reserve(256 + items.size() * 300);
    appendLine(text, resolveColumns() + project.customFieldNames);

    QList<QString> cells;
    ExportItem::Copies copies;
    for (const ExportItem &item : items) {
        const Clip &clip = item.clip;
        cells.clear();
        cells << clip.fileName << clipDirectory(copies.of(item)) << clip.scene << clip.shot << clip.take << clip.comment
              << keywordsCell(item) << (clip.flag == ClipFlag::circled ? QStringLiteral("1") : QString())
              << item.card.camera << item.card.roll << item.card.roll
              << (clip.flag == ClipFlag::circled    ? QStringLiteral("Green")
                  : clip.flag == ClipFlag::rejected ? QStringLiteral("Red")
                                                    : QString());
        for (const QString &name : project.customFieldNames)
            cells << clip.customFields.value(name);
        appendLine(text, cells);
    }
    return text;
}

} // namespace ravesk::MetadataExporter
