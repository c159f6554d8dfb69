#pragma once

#include <QMainWindow>

namespace ravesk {

class AppEnvironment;
class MainToolbar;
class MainWindowModel;
class RootView;
class ShellMenus;
class ShellWindows;

// The main window ("Ravesk", at least 1180 × 700): the toolbar band, the
// root view, and the Edit and Window menus. Each time it is shown it applies
// the appear rules (a first shoot day, the production settings for a
// production without destination). Closing it goes through the quit rule
// of the application delegate.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(AppEnvironment &env, QWidget *parent = nullptr);
    ~MainWindow() override;

    MainWindowModel &model() const { return *m_model; }
    RootView *root() const { return m_root; }
    MainToolbar *toolbar() const { return m_toolbar; }
    ShellMenus *menus() const { return m_menus; }
    ShellWindows &windows() const { return *m_windows; }

protected:
    void showEvent(QShowEvent *event) override;
    // Tab goes through the window as drawn: the toolbar, the sidebar, the
    // centre, the inspector, the status bar, whatever order their parts
    // were made in (a page or a tab is made when first shown).
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The waiting sheets open once the window is exposed on screen.
    void startSheetsWhenExposed();

    MainWindowModel *m_model;
    RootView *m_root;
    MainToolbar *m_toolbar;
    ShellWindows *m_windows;
    ShellMenus *m_menus;
    bool m_waitsForExposure = false;
};

} // namespace ravesk
