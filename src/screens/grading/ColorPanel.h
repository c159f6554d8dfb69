#pragma once

#include "screens/offload/OffloadParts.h"
#include "ui/SectionLabel.h"
#include "model/Look.h"

#include <QMap>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class ColorPanelModel;
class LookSwatch;
class ParamField;

class SymbolButton;
struct ShellContext;

// One look of the library: its swatch, name (or the rename field) and
// summary. A click selects the look into the editor once the double-click
// interval has passed without a second click; a double click applies it.
class LookRow : public QWidget
{
    Q_OBJECT

public:
    LookRow(ColorPanelModel *model, const QUuid &id, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    QLineEdit *renameField() const { return m_rename; }
    QLabel *nameLabel() const { return m_name; }
    bool selectPending() const { return m_click.isActive(); }
    // The context menu's items in order; an empty title is the separator.
    QList<std::pair<QString, std::function<void()>>> menuItems();
    // Follows the look being edited and the rename state.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool edited() const;

    ColorPanelModel *m_model;
    QUuid m_id;
    QLabel *m_name = nullptr;
    QLineEdit *m_rename = nullptr;
    QTimer m_click;
};

// The right-hand column of the grading page: the clip on the player and its
// look with the before/after and scopes switches, the RAW development
// settings of a RAW clip, the production's looks and the apply bar.
class ColorPanel : public QWidget
{
    Q_OBJECT

public:
    ColorPanel(ColorPanelModel *model, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    ColorPanelModel *model() const { return m_model; }
    // The parts, for tests.
    QLabel *clipLabel() const { return m_clip; }
    QLabel *lookLabel() const { return m_look; }
    SymbolButton *wipeButton() const { return m_wipe; }
    SymbolButton *scopesButton() const { return m_scopes; }
    QWidget *rawEditor() const { return m_raw; }
    QLabel *rawTitle() const { return m_rawTitle; }
    QLabel *decodeBadge() const { return m_badge; }
    QPushButton *asShotButton() const { return m_asShot; }
    QComboBox *isoMenu() const { return m_iso; }
    QList<ParamField *> rawFields() const { return m_rawFields; }
    QLabel *statusLine() const { return m_status; }
    QLabel *libraryTitle() const { return m_libraryTitle; }
    QPushButton *importButton() const { return m_import; }
    QLabel *emptyText() const { return m_empty; }
    QList<LookRow *> rows() const;
    LookRow *row(const QUuid &id) const { return m_rows.value(id); }
    QPushButton *newLookButton() const { return m_newLook; }
    QPushButton *updateButton() const { return m_update; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshHeader();
    void buildRaw();
    void refreshRaw();
    void refreshLooks();
    void refreshApplyBar();

    ColorPanelModel *m_model;
    OffloadParts::ElidedLabel *m_clip = nullptr;
    OffloadParts::ElidedLabel *m_look = nullptr;
    SymbolButton *m_wipe = nullptr;
    SymbolButton *m_scopes = nullptr;

    QVBoxLayout *m_content = nullptr;
    QWidget *m_raw = nullptr;
    QWidget *m_rawRule = nullptr;
    SectionLabel *m_rawTitle = nullptr;
    QLabel *m_badge = nullptr;
    QPushButton *m_asShot = nullptr;
    QComboBox *m_iso = nullptr;
    QList<ParamField *> m_rawFields;
    QLabel *m_status = nullptr;
    // What the RAW editor was built for: the clip and whether it shows.
    std::optional<QUuid> m_rawFor;

    SectionLabel *m_libraryTitle = nullptr;
    QPushButton *m_import = nullptr;
    QLabel *m_empty = nullptr;
    QVBoxLayout *m_rowsBox = nullptr;
    QMap<QUuid, LookRow *> m_rows;
    QList<QUuid> m_rowOrder;
    QList<Look> m_shownLooks;

    QPushButton *m_newLook = nullptr;
    QPushButton *m_update = nullptr;
};

} // namespace ravesk
