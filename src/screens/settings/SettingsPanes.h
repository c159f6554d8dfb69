#pragma once

#include <QComboBox>
#include <QList>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravesk {

class LibraryStore;
class NumberStepper;
class SettingRow;
class SettingSwitch;
class SettingsCard;
class TemplateEditor;

// Under the title of the rules and activities panes, while the production
// no longer agrees with the preset it was set from.
class PresetSyncBanner : public QWidget
{
    Q_OBJECT
public:
    explicit PresetSyncBanner(LibraryStore *store, QWidget *parent = nullptr);
    QString text() const;
    QPushButton *saveButton() const { return m_save; }
    QPushButton *revertButton() const { return m_revert; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    LibraryStore *m_store;
    QLabel *m_text;
    QPushButton *m_save;
    QPushButton *m_revert;
    QUuid m_presetID;
};

// A picker without label, at its natural size, over a list of choices.
class ChoicePicker : public QComboBox
{
    Q_OBJECT
public:
    explicit ChoicePicker(const QString &accessibleName, QWidget *parent = nullptr);
    // Shows item `index`; -1 shows no item (a stored value that names none).
    void showChoice(int index);

Q_SIGNALS:
    void picked(int index);
};

// "Règles": copy safety, card insertion, folder and file naming.
class RulesPane : public QWidget
{
    Q_OBJECT
public:
    explicit RulesPane(LibraryStore *store, QWidget *parent = nullptr);
    NumberStepper *copiesStepper() const { return m_copies; }
    NumberStepper *delayStepper() const { return m_delay; }
    SettingSwitch *autoStartSwitch() const { return m_autoStart; }
    TemplateEditor *folderEditor() const { return m_folders; }
    TemplateEditor *renameEditor() const { return m_rename; }
    ChoicePicker *algorithmPicker() const { return m_algorithm; }

private:
    void refresh();

    LibraryStore *m_store;
    ChoicePicker *m_algorithm;
    ChoicePicker *m_verify;
    NumberStepper *m_copies;
    SettingSwitch *m_mhl;
    SettingSwitch *m_autoStart;
    NumberStepper *m_delay;
    TemplateEditor *m_folders;
    TemplateEditor *m_rename;
};

// "Activités": what runs after each backup.
class ActivitiesPane : public QWidget
{
    Q_OBJECT
public:
    explicit ActivitiesPane(LibraryStore *store, QWidget *parent = nullptr);
    SettingSwitch *switchNamed(const QString &label) const;
    QList<SettingRow *> reportRows() const { return m_reportRows; }
    QList<SettingRow *> proxyRows() const { return m_proxyRows; }
    ChoicePicker *lookPicker() const { return m_look; }
    QLineEdit *folderField() const { return m_folder; }

private:
    void refresh();

    LibraryStore *m_store;
    QList<SettingSwitch *> m_switches;
    SettingRow *m_reportRow;
    SettingRow *m_proxyRow;
    QList<SettingRow *> m_reportRows;
    QList<SettingRow *> m_proxyRows;
    ChoicePicker *m_format;
    ChoicePicker *m_scope;
    QCheckBox *m_thumbnails;
    QCheckBox *m_checksums;
    QCheckBox *m_files;
    ChoicePicker *m_preset;
    ChoicePicker *m_look;
    QLineEdit *m_folder;
};

// Two columns side by side, 28 apart, sharing the width, aligned at their
// tops, under a title (and an optional banner), at most 1000 wide.
QWidget *paneFrame(QWidget *pane, const QList<QWidget *> &head, const QList<QWidget *> &left,
                   const QList<QWidget *> &right);

} // namespace ravesk
