#pragma once

#include <QWidget>

#include <array>

class QComboBox;
class QHBoxLayout;
class QPushButton;

namespace ravesk {

class CDLBars;
class GradingDeckModel;
class ParamField;
class SymbolButton;
struct ShellContext;

// The strip of grading controls under the player on the grading page: the
// mode tabs (CDL or primaries), the automatic balance and the pipettes, the
// CDL saturation and the LUT menu or the primaries' fields, the reset and the
// copy onto the selected clips, then three blocks of bars, and in mode
// "prim" a row of six more fields. Every control reads and writes the grade
// session through its model.
class GradingDeck : public QWidget
{
    Q_OBJECT

public:
    GradingDeck(GradingDeckModel *model, QWidget *parent = nullptr);

    // The deck of the shell's grading page.
    static QWidget *make(const ShellContext &context, QWidget *parent);

    GradingDeckModel *model() const { return m_model; }
    // The parts, for tests.
    QList<ParamField *> fields() const;
    QList<CDLBars *> barBlocks() const { return m_bars; }
    QWidget *modeTab(int index) const { return m_tabs[index]; }
    SymbolButton *resetButton() const { return m_reset; }
    QPushButton *copyButton() const { return m_copy; }
    QWidget *balanceButton() const { return m_balance; }
    SymbolButton *pipette(int index) const { return m_pipettes[index]; }
    QComboBox *lutMenu() const { return m_lutMenu; }
    QWidget *lutAddButton() const { return m_lutAdd; }
    QWidget *primariesNote() const { return m_note; }
    QWidget *bottomRow() const { return m_bottom; }
    // The mode's own controls (its fields, the LUT picker), and whether they
    // stand in a row of their own under the top row, which cannot hold them.
    QWidget *modeControls() const { return m_modeControls; }
    bool modeControlsOwnRow() const { return m_ownRow && m_ownRow->isVisibleTo(this); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void refresh();
    void refreshLuts();
    void refreshPlayer();
    void refreshSelection();
    // The width the top row needs, with or without the mode's controls.
    int topRowWidth(bool withModeControls) const;
    void placeModeControls();
    // Tab goes through the deck as it reads: the top row (the mode's own
    // controls where they show), then each block of bars, then the bottom
    // row.
    void orderKeyboard();

    GradingDeckModel *m_model;
    std::array<QWidget *, 2> m_tabs{};
    QWidget *m_balance = nullptr;
    std::array<SymbolButton *, 2> m_pipettes{};
    QHBoxLayout *m_topRow = nullptr;
    QWidget *m_modeControls = nullptr;
    int m_modeAt = 0; // its place in the top row
    QWidget *m_top = nullptr;
    QWidget *m_ownRow = nullptr;
    QWidget *m_ownLine = nullptr;
    QComboBox *m_lutMenu = nullptr;
    QWidget *m_lutAdd = nullptr;
    QWidget *m_note = nullptr;
    SymbolButton *m_reset = nullptr;
    QPushButton *m_copy = nullptr;
    QWidget *m_barsArea = nullptr;
    QWidget *m_bottomLine = nullptr;
    QWidget *m_bottom = nullptr;
    QList<ParamField *> m_topFields;
    QList<ParamField *> m_bottomFields;
    QList<CDLBars *> m_bars;
};

} // namespace ravesk
