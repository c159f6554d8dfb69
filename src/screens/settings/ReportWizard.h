#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPair>
#include <QScrollArea>
#include <QSizeF>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace ravesk {

class ReportWizardModel;
class SegmentTabs;
class VNField;
class WrittenStatus;
struct ShellContext;

// The pages of the report preview, one below the other in one scrolling
// column on a dark grey, each scaled to the column's width. The column is as
// tall as the document's page count makes it; each page is asked of its
// source when it is painted, and one not drawn yet shows as a blank page. A
// page its source has already scaled to the size shown (shownPageSize()) is
// copied as it is; another is scaled as it is painted.
class PDFPreview : public QScrollArea
{
    Q_OBJECT

public:
    using Source = std::function<QImage(int)>;

    explicit PDFPreview(QWidget *parent = nullptr);

    // The document shown: its page count and the size of a page in points.
    void setDocument(int pages, const QSizeF &pageSize);
    void setSource(Source source);
    // The pages scaled to shownPageSize(), where there are.
    void setShownSource(Source source);
    // A page's size in the column, in device pixels.
    QSize shownPageSize() const;
    // Page `index` has a new drawing.
    void refreshPage(int index);
    int pageCount() const;
    // The pages in view, first and last (inclusive); (0, -1) without pages.
    QPair<int, int> visiblePages() const;
    // The scale at which pages should be drawn to fill the column sharply.
    double wantedPixelsPerPoint() const;

    static constexpr int gap = 12;
    static QColor background() { return QColor::fromRgbF(0.12f, 0.12f, 0.12f); }

Q_SIGNALS:
    void widthChanged();
    void visiblePagesChanged(int first, int last);
    void shownPageSizeChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    void tellVisible();
    class Column;
    Column *m_column;
    QPair<int, int> m_told{0, -1};
    QSize m_shownSize;
};

// The report wizard (1060 × 700): the form of the report on the left, the
// live preview of its PDF on the right, the written files, "Enregistrer comme
// réglage du workflow", "Fermer" and "Exporter" at the bottom.
class ReportWizard : public QDialog
{
    Q_OBJECT

public:
    ReportWizard(ReportWizardModel *model, QWidget *parent = nullptr);

    static QWidget *make(const ShellContext &context, QWidget *parent);

    ReportWizardModel &model() const { return *m_model; }
    PDFPreview *preview() const { return m_preview; }
    QPushButton *exportButton() const { return m_export; }
    QComboBox *dayPicker() const { return m_day; }
    VNField *titleField() const { return m_title; }
    QPlainTextEdit *notesEditor() const { return m_notes; }
    WrittenStatus *status() const { return m_status; }
    QLabel *folderLabel() const { return m_folder; }

    static constexpr int sheetWidth = 1060;
    static constexpr int sheetHeight = 700;
    static constexpr int formWidth = 320;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showOptions();
    void showDays();
    void showPreview();
    void showStatus();
    void showFolder();
    template<typename F>
    void edit(F change);

    ReportWizardModel *m_model;
    bool m_appeared = false;
    QLabel *m_name;
    QLabel *m_pageCount;
    SegmentTabs *m_scope;
    QWidget *m_dayRow;
    QComboBox *m_day;
    QCheckBox *m_circled;
    VNField *m_title;
    QPlainTextEdit *m_notes;
    QCheckBox *m_thumbnails;
    QCheckBox *m_checksums;
    QCheckBox *m_userFields;
    QCheckBox *m_looks;
    QCheckBox *m_fileList;
    QComboBox *m_format;
    QComboBox *m_page;
    QCheckBox *m_openAfter;
    QLabel *m_folder;
    PDFPreview *m_preview;
    QLabel *m_noDay;
    WrittenStatus *m_status;
    QPushButton *m_export;
};

} // namespace ravesk
