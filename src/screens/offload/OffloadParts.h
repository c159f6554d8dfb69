#pragma once

#include "ui/VN.h"

#include <QFont>
#include <QLabel>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QBoxLayout;
class QLineEdit;
class QPushButton;

namespace ravesk::OffloadParts {

// Small pieces the offload sheet's views are made of. They show what they are
// given and hold no setting.

// A text in the interface font (or the monospaced one) at `px` pixels.
QLabel *text(const QString &text, qreal px, const QColor &color = VN::text, QFont::Weight weight = QFont::Normal,
             bool mono = false, QWidget *parent = nullptr);
void setColor(QWidget *widget, const QColor &color);
// Paints the widget's background in `color`.
void fillBackground(QWidget *widget, const QColor &color);

// A symbol of the icon table, `px` pixels, centred in a label `width` pixels
// wide (its natural width when 0).
QLabel *symbol(const QString &name, const QColor &color, qreal px, int width = 0, QWidget *parent = nullptr);
void setSymbol(QLabel *label, const QString &name, const QColor &color, qreal px);

// A 1 px rule across the row (horizontal) or down the column (vertical).
QWidget *rule(const QColor &color, Qt::Orientation orientation, QWidget *parent = nullptr);

// Shows the model's text in a field being typed in without rebuilding it:
// nothing happens when the text is already shown; otherwise the cursor keeps
// its place (within the new text).
void showText(QLineEdit *field, const QString &text);

// Gives a button of the sheet its symbol, drawn in the button's text colour.
void setButtonSymbol(QPushButton *button, const QString &name, const QColor &color, qreal px = 12);

// A box painted behind its children: a fill (a colour or a gradient from the
// leading to the trailing edge), an optional outline and corner radius, and
// an optional 2 px bar over its leading edge.
class Box : public QWidget
{
    Q_OBJECT

public:
    explicit Box(const QColor &fill = VN::clear, QWidget *parent = nullptr);

    void setFill(const QColor &fill);
    void setGradient(const QColor &from, const QColor &to);
    void setOutline(const QColor &outline, qreal radius);
    void setRadius(qreal radius);
    void setLeadingBar(const QColor &bar); // clear: none

    QColor fill() const { return m_fill; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_fill;
    QColor m_gradientTo = VN::clear;
    bool m_gradient = false;
    QColor m_outline = VN::clear;
    QColor m_bar = VN::clear;
    qreal m_radius = 0;
};

// A text of one line (or two) cut short with "…" when it does not fit: at
// the end, or at the head for paths whose end matters. On two lines the
// second holds the end of the text and the first what fits before it. Screen
// readers get the whole text.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget *parent = nullptr);
    void setLines(int lines);
    // The rule: the lines shown of `text` in `width` pixels.
    static QStringList fit(const QString &text, const QFontMetrics &metrics, int width, Qt::TextElideMode mode,
                           int lines);

    void setFullText(const QString &text);
    QString fullText() const { return m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();
    // fit() for this label at `width`: the last answer is kept, as a layout
    // asks the same width many times while it settles.
    const QStringList &fitted(int width) const;

    QString m_full;
    Qt::TextElideMode m_mode;
    int m_lines = 1;
    mutable struct
    {
        QString text;
        QFont font;
        int width = -1;
        int lines = 0;
        QStringList shown;
    } m_fitted;
};

// A value with its two step buttons: the label shows the value as the model
// gives it (even one the steps cannot reach) and the buttons ask the model
// for one step down or up; each is enabled as the model says.
class Stepper : public QWidget
{
    Q_OBJECT

public:
    // `name` is what screen readers call the buttons ("<name> : moins").
    Stepper(const QString &name, const QFont &font, const QColor &color, QWidget *parent = nullptr);

    void showValue(const QString &label, bool canDown, bool canUp);
    QLabel *label() const { return m_label; }
    QAbstractButton *down() const { return m_down; }
    QAbstractButton *up() const { return m_up; }

Q_SIGNALS:
    void stepped(int delta);

private:
    QLabel *m_label;
    QAbstractButton *m_down;
    QAbstractButton *m_up;
};

// Removes and deletes every item and widget of a layout.
void clear(QBoxLayout *layout);

} // namespace ravesk::OffloadParts
