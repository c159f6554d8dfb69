/*
 * Declares the pane that lists, adds, reorders, renames and removes custom fields through a
 * FieldsModel it owns. The accessors expose its inner widgets, while changes on screen come from
 * the private refresh().
 */
#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QFrame;

namespace ravesk {

class ElidedLabel;
class FieldsModel;
class FlowTokens;
class LibraryStore;
class SettingRow;
class SettingsCard;

// "Champs personnalisés": the production's extra clip fields.
class FieldsPane : public QWidget
{
    Q_OBJECT
public:
    explicit FieldsPane(LibraryStore *store, QWidget *parent = nullptr);
    FieldsModel *model() const { return m_model; }
    QLineEdit *nameField() const { return m_name; }
    QPushButton *addButton() const { return m_add; }
    FlowTokens *suggestionTokens() const { return m_suggestions; }
    QList<SettingRow *> rows() const { return m_rows; }
    // The rename popup of field `name` (opened by its pencil).
    void openRename(const QString &name);
    // Null until openRename() has run once, as is renameField(); later calls reuse the same popup.
    QFrame *renamePopup() const { return m_popup; }
    QLineEdit *renameField() const { return m_newName; }
    // The inspector preview's name labels, in order.
    QList<ElidedLabel *> previewNames() const;

private:
    void refresh();
    void add(const QString &text);

    FieldsModel *m_model;
    SettingsCard *m_list;
    QWidget *m_empty;
    QVBoxLayout *m_rowsLayout;
    QList<SettingRow *> m_rows;
    // The names m_rows was built from, in order; refresh() must update both together.
    QStringList m_shown;
    QLineEdit *m_name;
    QPushButton *m_add;
    FlowTokens *m_suggestions;
    QWidget *m_preview;
    QVBoxLayout *m_previewLines;
    QStringList m_previewShown;
    QFrame *m_popup = nullptr;
    QLineEdit *m_newName = nullptr;
    // The name the field had when the popup opened, kept apart from the text being typed.
    QString m_renaming;
};

} // namespace ravesk
