#pragma once

#include "ui/SheetFrame.h"
#include "reports/ExportFormat.h"

#include <QMap>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ravesk {

class ExportSheetModel;
struct ShellContext;

class SectionLabel;
class WrittenStatus;

// The metadata export sheet ("Exporter les métadonnées", 860 wide): the six
// formats and the clip choice on the left, the preview of the chosen
// format's text, the result of the last export and "Exporter…" on the right.
class ExportSheet : public SheetFrame
{
    Q_OBJECT

public:
    ExportSheet(ExportSheetModel *model, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    ExportSheetModel &model() const { return *m_model; }
    QAbstractButton *formatRow(ExportFormat format) const { return m_rows.value(format); }
    QPlainTextEdit *previewText() const { return m_preview; }
    QLabel *unlinkedLabel() const { return m_unlinked; }
    QLabel *durationLabel() const { return m_noDuration; }
    QPushButton *exportButton() const { return m_export; }
    QCheckBox *selectionToggle() const { return m_selection; }
    QCheckBox *dayToggle() const { return m_day; }
    QLabel *scopeLabel() const { return m_scope; }
    WrittenStatus *status() const { return m_status; }

    static constexpr int sheetWidth = 860;
    static constexpr int previewHeight = 390;

private:
    void refresh();
    void showStatus();

    ExportSheetModel *m_model;
    QMap<ExportFormat, QAbstractButton *> m_rows;
    QCheckBox *m_selection;
    QCheckBox *m_day;
    QCheckBox *m_circled;
    QLabel *m_scope;
    SectionLabel *m_header;
    QPlainTextEdit *m_preview;
    QLabel *m_unlinked;
    QLabel *m_noDuration;
    WrittenStatus *m_status;
    QPushButton *m_export;
};

} // namespace ravesk
