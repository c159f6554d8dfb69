#include "app/ShellMenus.h"

#include "app/AppCommands.h"
#include "app/AppEnvironment.h"
#include "app/MenuCleaner.h"
#include "app/ShellWindows.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace ravesk {

namespace {

enum class Edit { undo, redo, cut, copy, paste, pasteAndMatchStyle, remove, selectAll };

// The names the menu cleaner knows the standard editing actions by.
const char *editName(Edit e)
{
    switch (e) {
    case Edit::undo: return "undo";
    case Edit::redo: return "redo";
    case Edit::cut: return "cut";
    case Edit::copy: return "copy";
    case Edit::paste: return "paste";
    case Edit::pasteAndMatchStyle: return "pasteAndMatchStyle";
    case Edit::remove: return "delete";
    case Edit::selectAll: return "selectAll";
    }
    return "";
}

QKeySequence::StandardKey standardKey(Edit e)
{
    switch (e) {
    case Edit::undo: return QKeySequence::Undo;
    case Edit::redo: return QKeySequence::Redo;
    case Edit::cut: return QKeySequence::Cut;
    case Edit::copy: return QKeySequence::Copy;
    case Edit::paste:
    case Edit::pasteAndMatchStyle: return QKeySequence::Paste;
    case Edit::remove: return QKeySequence::Delete;
    case Edit::selectAll: return QKeySequence::SelectAll;
    }
    return QKeySequence::UnknownKey;
}

// Runs the editing action on the field with the focus; any other widget gets
// the action's standard key, as if typed.
void edit(Edit e)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return;
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        switch (e) {
        case Edit::undo: line->undo(); return;
        case Edit::redo: line->redo(); return;
        case Edit::cut: line->cut(); return;
        case Edit::copy: line->copy(); return;
        case Edit::paste:
        case Edit::pasteAndMatchStyle: line->paste(); return;
        case Edit::remove: line->del(); return;
        case Edit::selectAll: line->selectAll(); return;
        }
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus); text && e == Edit::pasteAndMatchStyle) {
        text->insertPlainText(QApplication::clipboard()->text());
        return;
    }
    if (auto *text = qobject_cast<QPlainTextEdit *>(focus); text && e == Edit::pasteAndMatchStyle) {
        text->insertPlainText(QApplication::clipboard()->text());
        return;
    }
    const QList<QKeySequence> keys = QKeySequence::keyBindings(standardKey(e));
    if (keys.isEmpty())
        return;
    const QKeyCombination combo = keys.first()[0];
    QKeyEvent press(QEvent::KeyPress, combo.key(), combo.keyboardModifiers());
    QKeyEvent release(QEvent::KeyRelease, combo.key(), combo.keyboardModifiers());
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
}

} // namespace

QStringList ShellMenus::windowEntries()
{
    return {QStringLiteral("Visionneuse"), QStringLiteral("Visionneuse plein écran sur le second écran"),
            QStringLiteral("Tâches"), QStringLiteral("Journal")};
}

ShellMenus::ShellMenus(AppEnvironment &env, ShellWindows &windows, QMainWindow *window)
    : QObject(window), m_env(env), m_windows(windows)
{
    QMenuBar *bar = window->menuBar();
    m_commands = new AppCommands(env, windows, window);

    bar->addMenu(m_commands->fileMenu());
    m_edit = bar->addMenu(QStringLiteral("Édition"));
    auto editAction = [this](const QString &title, Edit e) {
        QAction *a = m_edit->addAction(title, this, [e] { edit(e); });
        a->setObjectName(QString::fromLatin1(editName(e)));
        if (e != Edit::pasteAndMatchStyle)
            a->setShortcuts(standardKey(e));
        else
            a->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V));
        // The fields take their own keys first; the menu serves the rest.
        a->setShortcutContext(Qt::WindowShortcut);
    };
    editAction(QStringLiteral("Annuler"), Edit::undo);
    editAction(QStringLiteral("Rétablir"), Edit::redo);
    m_edit->addSeparator();
    editAction(QStringLiteral("Couper"), Edit::cut);
    editAction(QStringLiteral("Copier"), Edit::copy);
    editAction(QStringLiteral("Coller"), Edit::paste);
    editAction(QStringLiteral("Coller et adapter le style"), Edit::pasteAndMatchStyle);
    editAction(QStringLiteral("Supprimer"), Edit::remove);
    editAction(QStringLiteral("Tout sélectionner"), Edit::selectAll);

    bar->addMenu(m_commands->viewMenu());
    bar->addMenu(m_commands->clipMenu());
    bar->addMenu(m_commands->activitiesMenu());

    m_window = bar->addMenu(QStringLiteral("Fenêtre"));
    m_fixed = m_commands->addWindowEntries(m_window);
    connect(m_window, &QMenu::aboutToShow, this, &ShellMenus::listWindows);
    listWindows();

    bar->addMenu(m_commands->helpMenu());
    // Whatever else adds to these two menus later, they keep to this set.
    MenuCleaner::install(bar, m_window);
}

void ShellMenus::listWindows()
{
    // Everything after the fixed entries is the list of open windows.
    const QList<QAction *> actions = m_window->actions();
    for (QAction *a : actions)
        if (!m_fixed.contains(a)) {
            m_window->removeAction(a);
            a->deleteLater();
        }
    QList<QWidget *> open;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && w->windowType() == Qt::Window && !w->windowTitle().isEmpty())
            open.append(w);
    if (open.isEmpty())
        return;
    m_window->addSeparator();
    for (QWidget *w : open) {
        QAction *a = m_window->addAction(w->windowTitle());
        a->setProperty(MenuCleaner::windowEntryProperty, true);
        a->setCheckable(true);
        a->setChecked(w == QApplication::activeWindow());
        connect(a, &QAction::triggered, w, [w] {
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
        });
    }
}

} // namespace ravesk
