/*
 * Shows the application log as a scrolling list with the newest entry on top, and lets the user
 * copy rows or run the callback that opens the journal file. JournalModel remembers the entry
 * count and the oldest entry's id from its last look at the log, and on a change signal compares
 * both with the log to choose between inserting rows and a reset. The entry texts stay in the log
 * and are read on demand. EntryDelegate measures and paints a row from the model's roles,
 * EntryList reads the same texts for the clipboard, and JournalView puts the list on a painted
 * panel.
 */
#include "ui/ShownItems.h"
#include "ui/JournalView.h"

#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/Panels.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"
#include "model/AppLog.h"
#include "model/Fmt.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace ravesk {

// JournalModel

JournalModel::JournalModel(AppLog &log, QObject *parent)
    : QAbstractListModel(parent)
    , m_log(&log)
{
    m_count = log.entries().size();
    if (m_count)
        m_oldest = log.entries().first().id;
    connect(&log, &AppLog::entriesChanged, this, &JournalModel::follow);
}

void JournalModel::follow()
{
    const QList<LogEntry> &entries = m_log->entries();
    const qsizetype count = entries.size();
    const QUuid oldest = count ? entries.first().id : QUuid();
    // Growth counts as an insertion only if the list had rows and still has the same oldest entry.
    // Going from 5 to 7 entries inserts rows 0 to 1 and moves the existing rows down by two. The
    // first entry of an empty log takes the reset branch, which also records its id.
    if (m_count > 0 && count > m_count && oldest == m_oldest) {
        beginInsertRows({}, 0, int(count - m_count - 1));
        // rowCount() reports m_count, so it must keep the old value until beginInsertRows() has
        // run and hold the new one before endInsertRows().
        m_count = count;
        endInsertRows();
    } else if (count != m_count || oldest != m_oldest) {
        beginResetModel();
        m_count = count;
        m_oldest = oldest;
        endResetModel();
    }
}

int JournalModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so an entry has no child rows. m_log turns null once the log is destroyed,
    // and the model then counts as empty.
    return parent.isValid() || !m_log ? 0 : int(m_count);
}

QColor JournalModel::levelColor(LogEntry::Level level)
{
    switch (level) {
    case LogEntry::Level::ok:
        return VN::green;
    case LogEntry::Level::warn:
        return VN::orange;
    case LogEntry::Level::error:
        return VN::red;
    case LogEntry::Level::info:
        break;
    }
    return VN::text2;
}

QVariant JournalModel::data(const QModelIndex &index, int role) const
{
    if (!m_log || !index.isValid() || index.row() >= m_count)
        return {};
    // The log keeps its oldest entry first, so rows count back from the end: with 5 entries, row 0
    // reads index 4 and row 4 reads index 0.
    const LogEntry &e = m_log->entries().at(m_count - 1 - index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return e.text;
    case Qt::ForegroundRole:
        return levelColor(e.level);
    case LevelRole:
        return int(e.level);
    case TimeRole:
        return Fmt::clock(e.date);
    default:
        return {};
    }
}

// JournalView

namespace {

constexpr int rowSpacing = 10;
constexpr int listPadding = 13;

// One entry: its time, then its text wrapped in the rest of the width.
class EntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int timeWidth() { return QFontMetrics(Fonts::mono(10)).horizontalAdvance(QStringLiteral("00:00:00")); }

    QRect textRect(const QStyleOptionViewItem &option) const
    {
        const int x = option.rect.x() + timeWidth() + rowSpacing;
        return {x, option.rect.y() + 2, option.rect.right() - x, option.rect.height() - 4};
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics fm(Fonts::mono(10));
        // The floor of 50 px keeps a positive wrapping width when the row is narrower than the
        // time column.
        const int width = std::max(50, option.rect.width() - timeWidth() - rowSpacing);
        // The rectangle is tall enough not to limit the wrapped text, and the wrap flag is the one
        // paint() uses, so lines break by the same rule.
        const QRect r = fm.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWrapAnywhere,
                                        index.data(Qt::DisplayRole).toString());
        // At least one line high, since the time is drawn even beside an empty text; the 4 px are
        // the 2 px margins above and below.
        return {option.rect.width(), std::max(fm.height(), r.height()) + 4};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        if (option.state & QStyle::State_Selected)
            p->fillRect(option.rect, VN::selectBg);
        p->setFont(Fonts::mono(10));
        p->setPen(VN::text3);
        p->drawText(QRect(option.rect.x(), option.rect.y() + 2, timeWidth(), option.rect.height() - 4),
                    Qt::AlignLeft | Qt::AlignTop, index.data(JournalModel::TimeRole).toString());
        p->setPen(index.data(Qt::ForegroundRole).value<QColor>());
        p->drawText(textRect(option), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                    index.data(Qt::DisplayRole).toString());
        p->restore();
    }
};

// The list; Ctrl+C copies the selected entries.
class EntryList : public ShownItems<QListView>
{
public:
    using ShownItems<QListView>::ShownItems;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->matches(QKeySequence::Copy)) {
            QStringList lines;
            QModelIndexList rows = selectionModel()->selectedRows();
            // selectedRows() promises no order; sorting by row copies the lines as they stand on
            // screen, newest first.
            std::sort(rows.begin(), rows.end());
            for (const QModelIndex &i : rows)
                lines << i.data(JournalModel::TimeRole).toString() + QLatin1Char(' ') + i.data().toString();
            QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
            return;
        }
        QListView::keyPressEvent(e);
    }
};

class ListPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        Painting::roundedBox(p, QRectF(rect()), 14, VN::panel, VN::stroke);
    }
};

} // namespace

JournalView::JournalView(AppLog &log, std::function<void()> openFile, QWidget *parent)
    : QWidget(parent)
    , m_list(new EntryList)
    , m_open(VNButtonStyle{}.button(QStringLiteral("Ouvrir le fichier journal")))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(19, 19, 19, 19);
    column->setSpacing(14);
    column->addWidget(new DetailHeader(QStringLiteral("Journal et diagnostic"),
                                       QStringLiteral("Tout ce que Ravesk a fait sur ce poste."), m_open, this));
    connect(m_open, &QPushButton::clicked, this, [openFile = std::move(openFile)] {
        // Calling an empty std::function would throw, so without a callback the click does
        // nothing.
        if (openFile)
            openFile();
    });

    auto *panel = new ListPanel(this);
    auto *inside = new QVBoxLayout(panel);
    inside->setContentsMargins(listPadding, listPadding, listPadding - 4, listPadding);
    inside->addWidget(m_list);
    column->addWidget(panel, 1);

    // A view does not own its model or delegate, so both get the list as parent and are deleted
    // with it.
    m_list->setModel(new JournalModel(log, m_list));
    DarkStyle::showFocusAsList(m_list);
    m_list->setItemDelegate(new EntryDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2); // 4 px between rows
    // A permanent scroll bar keeps the text width, and so the wrapping, from changing as entries
    // are added.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setWordWrap(true);
    // A resize lays the rows out again, because their heights depend on the width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setAccessibleName(QStringLiteral("Journal"));
    QPalette lp = m_list->palette();
    lp.setColor(QPalette::Base, VN::clear);
    m_list->setPalette(lp);
    m_list->viewport()->setAutoFillBackground(false);
    setMinimumHeight(420);
}

void JournalView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), VN::bg);
}

} // namespace ravesk
