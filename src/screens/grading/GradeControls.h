#pragma once

#include "ui/PopupMenu.h"
#include "model/CDL.h"
#include "screens/grading/GradeControlRules.h"

#include <QPointF>
#include <QWidget>

#include <optional>

class QLineEdit;

namespace ravesk {

// The small controls of the grading screens. Each edits a number (or a list)
// that its owner keeps, through a binding, and holds only the state of the
// gesture under way. They read the binding when they paint: the owner calls
// update() (refresh() for CDLBars) when the value changes elsewhere. The fine
// modifier of a drag is Alt, or Ctrl where the window manager takes Alt-drag.

// What a screen reader reads and sets on a control that edits one number:
// its value as shown, its range and its step. The controls below report it
// through an accessible interface of the value kind.
class ValueControl
{
public:
    virtual ~ValueControl() = default;
    // Makes `control` a Tab stop (a click leaves the keyboard where it
    // was) that draws the design system's ring while the keyboard is on it.
    static void takeKeyboard(QWidget *control);
    // Whether `event` asks for a key the control takes over the window's
    // shortcuts (the arrows, with any modifier); accepts it then.
    static bool claimsKey(QEvent *event);
    virtual double controlValue() const = 0;
    virtual void setControlValue(double v) = 0;
    virtual ValueRange controlRange() const = 0;
    virtual double controlStep() const = 0;
    virtual QString controlText() const = 0;
};

// A number changed by dragging sideways, or typed after a double-click.
class ScrubField : public QWidget, public ValueControl
{
    Q_OBJECT

public:
    struct Options
    {
        ValueRange range;
        double neutral = 0;
        double step = 0.002;
        int digits = 3;
        std::optional<QColor> tint;
        bool boxed = false;
    };

    ScrubField(ValueBinding value, const Options &options, QWidget *parent = nullptr);

    double value() const;
    // The text shown for the current value.
    QString shownText() const;
    bool looksNeutral() const;
    bool editing() const { return m_editor != nullptr; }
    const Options &options() const { return m_options; }

    // The typing gesture: begin as a double-click does (the whole value
    // selected; a third click selects it again), then commit (Return, or the
    // focus leaving) or cancel (Escape).
    void beginEditing();
    // Takes the typed number (clamped) and ends the typing. A text that is
    // not a number is refused: the value stays, the field shows the refusal
    // (a coral outline, a tooltip and the accessible description saying
    // why) and stays open with the text selected; false then.
    bool commit();
    void cancelEditing();
    QLineEdit *editor() const { return m_editor; }
    // Why the last typed text was refused; empty when it was not. Cleared by
    // the next typing, drag or value set.
    QString refusal() const { return m_refusal; }

    // "Neutre (…)", which sets the neutral value.
    QList<PopupMenu::Item> contextItems();

    QSize sizeHint() const override;

    double controlValue() const override { return value(); }
    void setControlValue(double v) override { write(m_options.range.clamp(v)); }
    ValueRange controlRange() const override { return m_options.range; }
    double controlStep() const override { return m_options.step; }
    QString controlText() const override { return shownText(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The keyboard: the arrows move the value as a drag does (with its
    // modifiers); Return, F2 or a typed figure opens the typing.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void write(double v);
    void endEditing();
    void setRefusal(const QString &why);
    // Whether a press on the editor is the third click of the double-click
    // that opened it: as close in time as a double-click's two clicks, and
    // in the same place.
    bool thirdClick(const QMouseEvent *press) const;

    ValueBinding m_value;
    Options m_options;
    std::optional<QPointF> m_press;
    std::optional<double> m_start;
    bool m_hover = false;
    QLineEdit *m_editor = nullptr;
    QString m_refusal;
    // The double-click that opened the editor: its time and place.
    std::optional<std::pair<quint64, QPointF>> m_doubleClick;
    // A third click is held: its drag does not move the selection.
    bool m_holdingThirdClick = false;
};

// A vertical bar with the neutral value at mid-height, 16 pixels wide.
class VBar : public QWidget, public ValueControl
{
    Q_OBJECT

public:
    VBar(ValueBinding value, ValueRange range, double neutral, QColor color, QWidget *parent = nullptr);

    double value() const { return m_value.get(); }
    // Where the knob stands, 0 at the bottom and 1 at the top.
    double position() const;

    static constexpr int barWidth = 16;
    QSize sizeHint() const override { return {barWidth, 100}; }

    double controlValue() const override { return value(); }
    void setControlValue(double v) override;
    ValueRange controlRange() const override { return m_range; }
    double controlStep() const override { return (m_range.hi - m_range.lo) / 100; }
    QString controlText() const override { return GradeControlRules::format(value(), 3); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // The arrows move the knob as the drag does.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ValueBinding m_value;
    ValueRange m_range;
    double m_neutral;
    QColor m_color;
    std::optional<double> m_pressY;
    std::optional<double> m_start;
    bool m_hover = false;
};

// A horizontal wheel that moves a value by dragging; its ridges follow the
// pointer.
class JogWheel : public QWidget, public ValueControl
{
    Q_OBJECT

public:
    JogWheel(ValueBinding value, ValueRange range, double step, QWidget *parent = nullptr);

    double phase() const { return m_phase; }
    QSize sizeHint() const override { return {160, 12}; }

    double controlValue() const override { return m_value.get(); }
    void setControlValue(double v) override;
    ValueRange controlRange() const override { return m_range; }
    double controlStep() const override { return m_step; }
    QString controlText() const override { return GradeControlRules::format(controlValue(), 3); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The arrows turn the wheel as a drag of ten points does.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ValueBinding m_value;
    ValueRange m_range;
    double m_step;
    std::optional<double> m_pressX;
    std::optional<double> m_start;
    double m_phase = 0;
    double m_lastX = 0;
};

// The block of four bars (master, red, green, blue) that edits one CDL list
// (three values: the master is their mean and moves them together) or one
// list of the primaries (four values).
class CDLBars : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        QString title;
        ValueRange range;
        double neutral = 1;
    };

    CDLBars(ListBinding rgb, const Options &options, QWidget *parent = nullptr);

    double mean() const;
    double value(int index) const;
    void set(int index, double x);
    ValueBinding binding(int index);

    // Sets every value to the neutral value.
    void reset();
    // The reset button is at full strength (a value is off neutral).
    bool resetActive() const;
    QString resetHelp() const;

    VBar *bar(int index) const { return m_bars[index]; }
    JogWheel *wheel() const { return m_wheel; }
    ScrubField *field(int index) const { return m_fields[index]; }
    QWidget *resetButton() const { return m_reset; }

    // Repaints every part after the list changed elsewhere.
    void refresh();

private:
    ListBinding m_rgb;
    Options m_options;
    std::array<VBar *, 4> m_bars{};
    std::array<ScrubField *, 4> m_fields{};
    JogWheel *m_wheel = nullptr;
    QWidget *m_reset = nullptr;
};

// A small strip that previews a CDL on a ramp of colours, 34 × 20.
class LookSwatch : public QWidget
{
    Q_OBJECT

public:
    explicit LookSwatch(const CDL &cdl, QWidget *parent = nullptr);

    void setCdl(const CDL &cdl);
    const CDL &cdl() const { return m_cdl; }
    QSize sizeHint() const override { return {34, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CDL m_cdl;
};

} // namespace ravesk
