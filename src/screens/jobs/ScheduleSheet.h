#pragma once

#include "model/CardOffload.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ravesk {

class ScheduleSheetModel;
struct ShellContext;

// The schedule-tasks sheet (820 × 560): the cards of the production on the
// left, the tasks on the right, and "Lancer", which schedules the ticked
// cards and shows the jobs screen. Opened with open(); "Annuler", Escape and
// "Lancer" close it.
class ScheduleSheet : public QDialog
{
    Q_OBJECT

public:
    ScheduleSheet(ScheduleSheetModel *model, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    ScheduleSheetModel &model() const { return *m_model; }
    QPushButton *launchButton() const { return m_launch; }
    QPushButton *allButton() const { return m_all; }
    QLabel *footer() const { return m_footer; }
    QWidget *cardList() const { return m_cardBox; }

protected:
    void showEvent(QShowEvent *event) override;
    // Tab goes through the sheet as drawn: the list of cards before the
    // column beside it, whenever the cards were listed.
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void rebuildCards();
    void rebuildOutputs();
    void showOutputs();

    ScheduleSheetModel *m_model;
    QPushButton *m_all;
    QWidget *m_cardBox;
    QVBoxLayout *m_cardLayout;
    QCheckBox *m_reverify;
    QCheckBox *m_copy;
    QComboBox *m_copyPicker;
    QPushButton *m_copyFolder;
    QWidget *m_transcodeBox;
    QVBoxLayout *m_transcodeLayout;
    QLabel *m_noTranscode;
    QWidget *m_reportBox;
    QVBoxLayout *m_reportLayout;
    QLabel *m_footer;
    QPushButton *m_launch;
    QString m_cardsKey;
    CardCopyCounts m_copyCounts; // the cards' lines, counted again only when a card changed
    QString m_outputsKey;
};

} // namespace ravesk
