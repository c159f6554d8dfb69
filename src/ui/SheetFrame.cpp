/*
 * Assembles a modal dialog from a title bar, a separator and a body layout that holds one
 * replaceable content widget. The column layout sizes the dialog to what it holds, so setContent()
 * is enough to change the height. The close button goes through reject(), the same way out as
 * Escape.
 */
#include "ui/SheetFrame.h"

#include "ui/Fonts.h"
#include "ui/ScreenFit.h"
#include "ui/VN.h"
#include "ui/VNButtonStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace ravesk {

namespace {

// A strip of one colour.
class Fill : public QWidget
{
public:
    Fill(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

} // namespace

SheetFrame::SheetFrame(const QString &title, int width, QWidget *parent)
    : QDialog(parent)
    , m_title(new QLabel(title))
    , m_close(VNButtonStyle{.compact = true}.button(QStringLiteral("Fermer")))
    , m_body(new QVBoxLayout)
{
    setWindowTitle(title);
    setFixedWidth(width);
    setModal(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Holds the dialog at the layout's own size hint, which makes the height follow the content.
    // The hint decides the width too, so the bar and the separator carry `width` as their fixed
    // width below.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto *bar = new Fill(VN::toolbar, this);
    bar->setFixedHeight(titleBarHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(padding, 0, padding, 0);
    m_title->setParent(bar);
    m_title->setFont(Fonts::text(13, QFont::DemiBold));
    m_title->setTextFormat(Qt::PlainText);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, VN::text);
    m_title->setPalette(tp);
    barRow->addWidget(m_title);
    barRow->addStretch(1);
    m_close->setParent(bar);
    // A push button in a dialog is an auto-default one unless told otherwise, and Enter pressed in
    // a field of the content could then dismiss the sheet.
    m_close->setAutoDefault(false);
    barRow->addWidget(m_close);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *separator = new Fill(VN::hairline, this);
    separator->setFixedHeight(1);

    m_body->setContentsMargins(padding, padding, padding, padding);
    column->addWidget(bar);
    column->addWidget(separator);
    column->addLayout(m_body);
    // The fixed width holds for the whole frame, children included.
    bar->setFixedWidth(width);
    separator->setFixedWidth(width);
}

void SheetFrame::setContent(QWidget *content)
{
    // Deleting the old content also takes it out of the body layout. A null content leaves the
    // sheet with its bar alone above an empty body.
    delete m_content;
    m_content = content;
    if (content) {
        // In a sheet 480 px wide the content gets at most 480 - 2 × 14 = 452 px; a wider one would
        // push the layout, and the dialog with it, past its width.
        content->setMaximumWidth(width() - 2 * padding);
        m_body->addWidget(content);
        ScreenFit::scrollsWhenShort(content);
    }
}

QString SheetFrame::title() const
{
    return m_title->text();
}

void SheetFrame::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), VN::bg);
}

} // namespace ravesk
