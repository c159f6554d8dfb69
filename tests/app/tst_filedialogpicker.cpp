// The pickers' dialog lists a folder in French whatever the session's
// locale: sizes, types and dates as the rest of the interface writes them.

#include "GuiTestMain.h"

#include "app/FileDialogPicker.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace ravesk;

// Lists a temporary folder, holding one subfolder and one file of known size and date, in a dialog
// prepared by FileDialogPicker::prepare. The texts are read from the model behind the dialog's
// tree view and kept by name, so the checks do not depend on the order of the rows.
class TestFileDialogPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void folderListReadsInFrench()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Archives J01")));
        QFile file(dir.filePath(QStringLiteral("J01.ale")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(512, 'x'));
        // Bytes still buffered would be written at close() and move the modification time set on
        // the next line.
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(19, 42)), QFileDevice::FileModificationTime));
        file.close();

        QFileDialog dialog(nullptr, QString(), dir.path());
        FileDialogPicker::prepare(dialog);
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        const QAbstractItemModel *list = view->model();
        // The dialog's model reads the folder in the background, so the rows arrive after a while.
        QTRY_COMPARE(list->rowCount(view->rootIndex()), 2);
        // name -> size, type, date as the list shows them
        QHash<QString, QStringList> rows;
        for (int row = 0; row < 2; ++row) {
            QStringList cells;
            for (int column = 1; column <= 3; ++column)
                cells << list->index(row, column, view->rootIndex()).data().toString();
            rows.insert(list->index(row, 0, view->rootIndex()).data().toString(), cells);
        }
        // Only size and type are compared: the subfolder's date is that of the run.
        QCOMPARE(rows.value(QStringLiteral("Archives J01")).mid(0, 2), QStringList({QString(), QStringLiteral("Dossier")}));
        QCOMPARE(rows.value(QStringLiteral("J01.ale")).value(0), QStringLiteral("512 octets"));
        QCOMPARE(rows.value(QStringLiteral("J01.ale")).value(2), QStringLiteral("05/03/2026 19:42"));
    }
};

RAVESK_TEST_GUI_MAIN(TestFileDialogPicker)
#include "tst_filedialogpicker.moc"
