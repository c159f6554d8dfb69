#pragma once

#include "model/WorkflowOptions.h"
#include "screens/offload/OffloadSheetModel.h"
#include "screens/offload/OffloadParts.h"

#include <QAbstractButton>
#include <QList>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ravesk {

class Badge;
class CountdownRing;

// A row that is also a button: a rounded box (fill, outline, optional 2 px
// leading bar) holding labels, clicked anywhere outside its own controls.
// Screen readers reach it by its accessible name.
class RowButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RowButton(QWidget *parent = nullptr);

    void setLook(const QColor &fill, const QColor &outline, qreal radius, const QColor &bar = VN::clear);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill = VN::clear;
    QColor m_outline = VN::clear;
    QColor m_bar = VN::clear;
    qreal m_radius = 0;
};

// The left column: the armed card, the sources that can be armed, the cards
// waiting their turn and those queued, the folder button and the runs in
// progress. Nothing in it is typed in: it is rebuilt whenever one of the
// lists it shows changes.
class OffloadSources : public QWidget
{
    Q_OBJECT

public:
    explicit OffloadSources(OffloadSheetModel *model, QWidget *parent = nullptr);

    static constexpr int width = 230;
    // On a sheet narrower than it is drawn for (a small screen at 200 %),
    // the column gives way down to this; the names in it end in "…".
    static constexpr int narrowest = 140;

private:
    void rebuild();
    QWidget *sourceRow(const SourceItem &item, bool on);

    OffloadSheetModel *m_model;
    QVBoxLayout *m_list;
    QVBoxLayout *m_runs;
    bool m_pending = false;
};

// The banner over the centre column: the invitation when nothing is armed;
// otherwise the countdown ring, the card's name and kind, its status line,
// its camera and roll fields and the hold or restart button. The fields are
// the same widgets for as long as the sheet is open: a new card only changes
// what they show, and an edit of the shown card updates them in place.
class OffloadBanner : public QWidget
{
    Q_OBJECT

public:
    explicit OffloadBanner(OffloadSheetModel *model, QWidget *parent = nullptr);

    CountdownRing *ring() const { return m_ring; }
    QLineEdit *cameraField() const { return m_camera; }
    QLineEdit *rollField() const { return m_roll; }
    // The texts shown while no card is armed.
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyHint() const { return m_emptyHint; }

    static constexpr int emptyHeight = 98;

private:
    void showCard(bool newCard);
    void showEmpty();
    QWidget *labeled(const QString &title, QWidget *content);

    OffloadSheetModel *m_model;
    QStackedWidget *m_pages;
    QLabel *m_emptyTitle;
    QLabel *m_emptyHint;
    CountdownRing *m_ring;
    QLabel *m_name;
    Badge *m_kind;
    QLabel *m_status;
    QLineEdit *m_camera;
    QLineEdit *m_roll;
    QLabel *m_volume;
    QPushButton *m_hold;
    QPushButton *m_resume;
};

// The six activities in the order a run executes them, each with its switch
// (a lock for the backup), symbol, title and summary; a click selects the
// activity whose options the detail pane shows. The rows are built once and
// updated in place.
class OffloadActivities : public QWidget
{
    Q_OBJECT

public:
    explicit OffloadActivities(OffloadSheetModel *model, QWidget *parent = nullptr);

    static constexpr int rowHeight = 40;

private:
    struct Row
    {
        OffloadSheetModel::Activity activity;
        RowButton *box;
        QCheckBox *check = nullptr;
        QLabel *symbol;
        QLabel *title;
        OffloadParts::ElidedLabel *summary;
    };
    void refresh();

    OffloadSheetModel *m_model;
    QList<Row> m_rows;
};

// The armed card's checks, most severe first and at most five, with the
// "Revérifier" button, at the bottom of the centre: each line whole, wrapped,
// the block as tall as its lines where the column has room for them, and
// 128 px high at least.
class OffloadPreflight : public QWidget
{
    Q_OBJECT

public:
    explicit OffloadPreflight(OffloadSheetModel *model, QWidget *parent = nullptr);

    // Its height at least, whatever the lines: the sheet's least height
    // does not change as checks come and go. Below their height, the lines
    // scroll.
    static constexpr int leastHeight = 128;
    static constexpr int rowSpacing = 4;

private:
    void refresh();

    OffloadSheetModel *m_model;
    QPushButton *m_recheck;
    QLabel *m_empty;
    QScrollArea *m_list;
    QVBoxLayout *m_rows;
};

// An extra proxy output, edited in place through its identifier: the row
// reads its output from the settings in force and writes the whole output
// back; the remove button asks the owner.
class TranscodeSpecRow : public QWidget
{
    Q_OBJECT

public:
    TranscodeSpecRow(const TranscodeSpec &spec, const QList<Look> &looks, QWidget *parent = nullptr);

    QUuid id() const { return m_spec.id; }
    // Shows the output's values (and the looks offered); fields keep their text when unchanged.
    void showSpec(const TranscodeSpec &spec, const QList<Look> &looks);

Q_SIGNALS:
    void edited(const TranscodeSpec &spec);
    void removeRequested(const QUuid &id);

private:
    TranscodeSpec m_spec;
    QList<Look> m_looks;
    QComboBox *m_preset;
    QComboBox *m_look;
    QCheckBox *m_burnIn;
    QLineEdit *m_folder;
};

class ReportSpecRow : public QWidget
{
    Q_OBJECT

public:
    explicit ReportSpecRow(const ReportSpec &spec, QWidget *parent = nullptr);

    QUuid id() const { return m_spec.id; }
    void showSpec(const ReportSpec &spec);

Q_SIGNALS:
    void edited(const ReportSpec &spec);
    void removeRequested(const QUuid &id);

private:
    ReportSpec m_spec;
    QComboBox *m_format;
    QComboBox *m_scope;
    QCheckBox *m_thumbnails;
};

// The right column: the selected activity's title and its options (backup,
// proxies, report) or its note. The options are rebuilt when another
// activity is selected; while it stays selected every control is updated in
// place, and the rows of destinations and extra outputs are rebuilt only when
// the list of their identifiers changes.
class OffloadOptions : public QWidget
{
    Q_OBJECT

public:
    explicit OffloadOptions(OffloadSheetModel *model, QWidget *parent = nullptr);

private:
    void rebuild();
    void refresh();
    QWidget *backupConfig();
    QWidget *transcodeConfig();
    QWidget *reportConfig();
    void refreshDestinations();
    void refreshTranscodes();
    void refreshReports();

    OffloadSheetModel *m_model;
    QLabel *m_heading;
    QVBoxLayout *m_body;
    QWidget *m_content = nullptr;

    // Backup.
    QVBoxLayout *m_destinations = nullptr;
    QList<QUuid> m_destinationIDs;
    QLineEdit *m_naming = nullptr;
    QLineEdit *m_rename = nullptr;
    QLabel *m_example = nullptr;
    QComboBox *m_algorithm = nullptr;
    QComboBox *m_verify = nullptr;
    OffloadParts::Stepper *m_copies = nullptr;
    QCheckBox *m_mhl = nullptr;
    QComboBox *m_conflict = nullptr;

    // Proxies.
    QComboBox *m_preset = nullptr;
    QComboBox *m_look = nullptr;
    QList<QUuid> m_lookIDs;
    QCheckBox *m_burnIn = nullptr;
    QCheckBox *m_pause = nullptr;
    QLineEdit *m_proxyFolder = nullptr;
    QVBoxLayout *m_transcodes = nullptr;

    // Report.
    QComboBox *m_format = nullptr;
    QComboBox *m_scope = nullptr;
    QCheckBox *m_thumbnails = nullptr;
    QCheckBox *m_checksums = nullptr;
    QCheckBox *m_fileList = nullptr;
    QVBoxLayout *m_reports = nullptr;
};

} // namespace ravesk
