#pragma once

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class LibraryStore;
class PresetRow;
class PresetsModel;
class SettingsCard;
class WrapTags;
class ElidedLabel;

// "Préréglages": the shared presets, saving the production's settings as
// one, applying one, and the sync line of the one the production follows.
class PresetsPane : public QWidget
{
    Q_OBJECT
public:
    explicit PresetsPane(LibraryStore *store, QWidget *parent = nullptr);
    PresetsModel *model() const { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QList<PresetRow *> rows() const { return m_rows; }
    // The confirmation asked before a preset is deleted (open while asking).
    QWidget *deletionQuestion() const { return m_question; }
    void askDeletion(const QUuid &presetID);

private:
    void refresh();
    void save();

    LibraryStore *m_store;
    PresetsModel *m_model;
    SettingsCard *m_list;
    QWidget *m_empty;
    QVBoxLayout *m_rowsLayout;
    QList<PresetRow *> m_rows;
    QList<QUuid> m_ids;
    WrapTags *m_tags;
    ElidedLabel *m_template;
    QLineEdit *m_name;
    QPushButton *m_save;
    QPointer<QWidget> m_question;
};

// One preset of the list.
class PresetRow : public QWidget
{
    Q_OBJECT
public:
    PresetRow(LibraryStore *store, PresetsModel *model, const QUuid &presetID, PresetsPane *pane);
    void refresh(bool last);
    QUuid presetID() const { return m_id; }
    QPushButton *applyButton() const { return m_apply; }
    ElidedLabel *nameLabel() const { return m_name; }
    ElidedLabel *subtitle() const { return m_subtitle; }
    QWidget *syncLine() const { return m_sync; }
    QString syncText() const;
    QPushButton *syncSaveButton() const { return m_syncSave; }
    QPushButton *syncRevertButton() const { return m_syncRevert; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // "Appliquer à <production>" in at most half the row.
    void fitApplyTitle();

    LibraryStore *m_store;
    QUuid m_id;
    bool m_last = false;
    ElidedLabel *m_name;
    ElidedLabel *m_subtitle;
    QPushButton *m_apply;
    WrapTags *m_tags;
    ElidedLabel *m_template;
    QWidget *m_sync;
    QLabel *m_syncIcon;
    QLabel *m_syncText;
    QWidget *m_syncButtons;
    QPushButton *m_syncSave;
    QPushButton *m_syncRevert;
};

} // namespace ravesk
