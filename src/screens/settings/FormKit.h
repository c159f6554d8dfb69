#pragma once

#include <QAbstractButton>
#include <QLayout>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QFontMetrics;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace ravesk {

class SectionLabel;
class ElidedLabel;

// The views every pane of the production settings is built from. They hold
// no value of their own: each shows what its pane gives it and passes the
// user's gesture back by a signal.

// A pane's title (15 px semibold) over its detail (11 px, VN::text3).
class PaneTitle : public QWidget
{
    Q_OBJECT
public:
    PaneTitle(const QString &title, const QString &detail, QWidget *parent = nullptr);
};

// A titled card: a section label, then the rows on a VN::card rounded box.
class SettingsCard : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsCard(const QString &title, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    // The rows go here, stacked with no spacing.
    QVBoxLayout *content() const { return m_content; }
    void addWidget(QWidget *widget);

private:
    SectionLabel *m_title;
    QVBoxLayout *m_content;
};

// A label (and optional detail) on the left, a control on the right, a
// divider under it unless it is the card's last row.
class SettingRow : public QWidget
{
    Q_OBJECT
public:
    SettingRow(const QString &label, std::optional<QString> detail, QWidget *control, bool last = false,
               QWidget *parent = nullptr);
    void setLast(bool last);
    bool isLast() const { return m_last; }
    void setDetail(const QString &detail);
    // The label, shortened with "…" when the row is narrow (the whole label
    // is its tooltip).
    ElidedLabel *label() const { return m_label; }
    QWidget *control() const { return m_control; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *m_label;
    QLabel *m_detail = nullptr;
    QWidget *m_control;
    bool m_last;
};

// The on/off control inside a row, drawn as a switch, with an optional
// visible label after it.
class SettingSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SettingSwitch(const QString &accessibleName, const QString &label = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};

// An integer with its unit and a stepper. It shows whatever value it is
// given, even outside its range; a step only moves within the range and asks
// for the new value with stepped().
class NumberStepper : public QWidget
{
    Q_OBJECT
public:
    NumberStepper(int low, int high, const QString &unit, QWidget *parent = nullptr);
    // The field the arrows step, heard with each: "Copies requises : plus".
    void setField(const QString &field);
    void setValue(int value);
    int value() const { return m_value; }
    QString shownText() const;
    QAbstractButton *upButton() const { return m_up; }
    QAbstractButton *downButton() const { return m_down; }

Q_SIGNALS:
    void stepped(int value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void step(int delta);
    void showValue();

    int m_low;
    int m_high;
    QString m_unit;
    int m_value = 0;
    QLabel *m_text;
    QAbstractButton *m_up;
    QAbstractButton *m_down;
};

// The flow layout of token and tag rows.
class WrapLayout : public QLayout
{
public:
    explicit WrapLayout(int spacing, QWidget *parent = nullptr);
    ~WrapLayout() override;
    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    QList<QSize> sizes() const;
    QList<QLayoutItem *> m_items;
    int m_gap;
};

// One clickable capsule per token; a click hands the token (braces kept).
class FlowTokens : public QWidget
{
    Q_OBJECT
public:
    explicit FlowTokens(QWidget *parent = nullptr);
    // Rebuilds the buttons only when the list differs.
    void setTokens(const QStringList &tokens);
    QStringList tokens() const { return m_tokens; }
    QAbstractButton *button(const QString &token) const;

Q_SIGNALS:
    void tokenClicked(const QString &token);

private:
    QStringList m_tokens;
    WrapLayout *m_layout;
};

// Chips that do not react to clicks.
class WrapTags : public QWidget
{
    Q_OBJECT
public:
    explicit WrapTags(const QStringList &tags = {}, QWidget *parent = nullptr);
    void setTags(const QStringList &tags);
    QStringList tags() const { return m_tags; }

private:
    QStringList m_tags;
    WrapLayout *m_layout;
};

// A naming template: its field, its tokens (a click appends the token, see
// FormKit::insertToken) and the example its pane computes.
class TemplateEditor : public QWidget
{
    Q_OBJECT
public:
    TemplateEditor(const QString &title, const QStringList &tokens, const QString &placeholder,
                   QWidget *parent = nullptr);
    // Shows the pane's text; a field being typed in keeps its cursor.
    void setText(const QString &text);
    QString text() const;
    void setExample(const QString &example);
    QString example() const;
    QLineEdit *field() const { return m_field; }
    FlowTokens *tokens() const { return m_tokens; }

Q_SIGNALS:
    // Every keystroke and every inserted token, with the whole new text.
    void textEdited(const QString &text);

private:
    QLineEdit *m_field;
    FlowTokens *m_tokens;
    ElidedLabel *m_example;
};

// A small square button showing a symbol, its help text as tooltip and
// accessible name.
class IconButton : public QAbstractButton
{
    Q_OBJECT
public:
    IconButton(const QString &symbol, const QString &help, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {26, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

IconButton *iconButton(const QString &symbol, const QString &help, std::function<void()> action,
                       QWidget *parent = nullptr);

// A one-line text field of the settings: VN::field, a VN::strokeStrong
// outline, the given font. Shared by the panes' name fields.
QLineEdit *settingsField(const QString &placeholder, const QFont &font, int height, qreal radius,
                         QWidget *parent = nullptr);
// Shows `text` in `field` unless it already shows it (the cursor stays).
void showText(QLineEdit *field, const QString &text);

// A one-line label that shortens its text to fit, where the caller says.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    // How a text too long for `width` pixels is shortened.
    using Fit = std::function<QString(const QString &text, const QFontMetrics &metrics, int width)>;

    ElidedLabel(Qt::TextElideMode mode, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    // Replaces the plain cut at the elide mode's end (a text that keeps some
    // of its parts whole).
    void setFit(Fit fit);
    // What is drawn at the current width.
    QString shownText() const;
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode m_mode;
    QColor m_color;
    QString m_text;
    Fit m_fit;
};

// A rounded box drawn behind its children: `fill`, a 1 px `stroke` (clear
// for none), `radius`.
class RoundedBox : public QWidget
{
    Q_OBJECT
public:
    RoundedBox(qreal radius, const QColor &fill, const QColor &stroke, QWidget *parent = nullptr);
    void setFill(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QColor m_fill;
    QColor m_stroke;
};

// A 1 px line of `color`: across (horizontal) or down (vertical).
QWidget *lineOf(const QColor &color, Qt::Orientation orientation, QWidget *parent);

// `lead` (a symbol or a number) aligned to the top, 10 px from a title
// (12.5 px medium) over a text (11 px, VN::text3) wrapped over as many lines
// as it needs: the lines of the panes' explanation cards.
QWidget *captionedLine(QWidget *lead, const QString &title, const QString &text, QWidget *parent);

// A label in the text font at `px` pixels and `color`.
QLabel *textLabel(const QString &text, qreal px, const QColor &color, QWidget *parent = nullptr,
                  int weight = 400);

} // namespace ravesk
