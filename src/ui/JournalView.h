#pragma once

#include "model/LogEntry.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QListView;
class QPushButton;

namespace ravesk {

class AppLog;

// The journal's entries as a list, newest first. Follows the log: a new
// entry is inserted at the top, anything else (the oldest thousand dropped)
// resets the list.
class JournalModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { LevelRole = Qt::UserRole + 1, TimeRole };

    explicit JournalModel(AppLog &log, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Display: the text; LevelRole: the level (int); TimeRole: "HH:mm:ss";
    // ForegroundRole: the level's colour.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The colour of an entry's text: VN::text2 for info, green, orange and
    // red for ok, warn and error.
    static QColor levelColor(LogEntry::Level level);

private:
    void follow();

    QPointer<AppLog> m_log;
    qsizetype m_count = 0;
    QUuid m_oldest;
};

// The journal and diagnostics view: a header ("Journal et diagnostic", "Tout
// ce que Ravesk a fait sur ce poste." and the button "Ouvrir le fichier
// journal"), then the entries, newest first, each its time (monospaced at
// ten pixels, VN::text3) and its text (same font, in the level's colour), on a
// rounded VN::panel. Selected rows copy with Ctrl+C. The main window shows it
// in a SheetFrame titled "Journal", 820 px wide.
class JournalView : public QWidget
{
    Q_OBJECT

public:
    // `openFile` opens the journal file in the desktop's application.
    JournalView(AppLog &log, std::function<void()> openFile, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    QPushButton *openButton() const { return m_open; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QListView *m_list;
    QPushButton *m_open;
};

} // namespace ravesk
