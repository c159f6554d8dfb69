#pragma once

#include "ui/SheetFrame.h"
#include "screens/library/QuickEntry.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace ravesk {

class LibraryStore;
class Navigation;
class VNField;
struct ShellContext;

// "Saisie rapide": numbers scene, shot and take over the selected clips (or
// the clips of the view) in recording order. Every value starts afresh at
// each opening; nothing is written before "Appliquer". Made to be used from
// the keyboard: Tab goes from field to field, the arrows step the first take,
// Return applies and Escape closes.
class QuickEntrySheet : public SheetFrame
{
    Q_OBJECT

public:
    QuickEntrySheet(LibraryStore &store, Navigation &nav, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    const QuickEntry &entry() const { return m_entry; }
    VNField *scene() const { return m_scene; }
    VNField *shot() const { return m_shot; }
    QSpinBox *startTake() const { return m_start; }
    QCheckBox *increment() const { return m_increment; }
    QCheckBox *onlyEmpty() const { return m_onlyEmpty; }
    QLabel *countLine() const { return m_count; }
    QLabel *preview() const { return m_preview; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void refresh();
    void apply();

    QuickEntry m_entry;
    VNField *m_scene;
    VNField *m_shot;
    QSpinBox *m_start;
    QCheckBox *m_increment;
    QCheckBox *m_onlyEmpty;
    QLabel *m_count;
    QLabel *m_preview;
    QPushButton *m_apply;
    QPushButton *m_cancel;
};

} // namespace ravesk
