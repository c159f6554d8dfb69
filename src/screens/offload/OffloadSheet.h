#pragma once

#include "screens/offload/OffloadSheetModel.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace ravesk {

class AppEnvironment;
class OffloadBanner;
struct ShellContext;

namespace OffloadParts {
class Box;
class Stepper;
} // namespace OffloadParts

// The offload sheet: the header with the presets menu, the scope bar of the
// settings in force, the sources, the armed card's banner, the activities and
// the checks, the selected activity's options and the footer with the start
// actions. Built anew for each presentation (its model starts on the backup
// activity); the window opens it with open() while the navigation's offload
// flag is up. It shows its model and passes the user's gestures to it.
class OffloadSheet : public QDialog
{
    Q_OBJECT

public:
    explicit OffloadSheet(AppEnvironment &env, QWidget *parent = nullptr);

    // The shell's factory of the sheet.
    static QWidget *make(const ShellContext &context, QWidget *parent);

    OffloadSheetModel &model() { return m_model; }
    OffloadBanner *banner() const { return m_banner; }
    QMenu *presetsMenu() const { return m_presetsMenu; }
    // The save popover's name field, while it exists.
    QLineEdit *presetNameField() const;

    static constexpr int sheetWidth = 1040;
    static constexpr int sheetHeight = 672;

    // The sources column's width on a sheet `sheet` pixels wide: its own
    // where the sheet has its width; narrower on a narrower sheet, so that
    // the centre and the options keep theirs, down to its narrowest.
    static int sourcesWidth(int sheet);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Tab goes through the columns as drawn, whatever order their rows
    // were made in.
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *header();
    QWidget *scopeBar();
    QWidget *footer();
    void rebuildPresetsMenu();
    void followPresetState();
    void refreshScope();
    void refreshFooter();

    AppEnvironment &m_env;
    OffloadSheetModel m_model;
    OffloadBanner *m_banner = nullptr;
    QWidget *m_sources = nullptr;

    QLabel *m_settingsName = nullptr;
    QToolButton *m_presets = nullptr;
    QMenu *m_presetsMenu = nullptr;
    QPointer<QWidget> m_popover;
    QPointer<QMessageBox> m_deletion;

    OffloadParts::Box *m_scope = nullptr;
    QLabel *m_scopeSymbol = nullptr;
    QLabel *m_scopeText = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_saveToProduction = nullptr;
    QPushButton *m_editProduction = nullptr;

    QCheckBox *m_autoStart = nullptr;
    OffloadParts::Stepper *m_delay = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_launch = nullptr;
    QPushButton *m_enqueue = nullptr;
    QPushButton *m_start = nullptr;
};

} // namespace ravesk
