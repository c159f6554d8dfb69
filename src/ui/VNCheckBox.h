#pragma once

#include <QCheckBox>
#include <QColor>

class QPainter;

namespace ravesk {

// The design system's check box, for every toggle of the sheets and panes: a
// 14 px box with rounded corners whose outline shows on every dark
// background (VN::text3, VN::text2 under the pointer) when clear, filled with
// VN::select under a white check mark when ticked; everything at 40 % when
// disabled; the keyboard focus outlines the box in VN::selectHi. The title
// follows 6 px after the box, in the widget's font and text colour. The whole
// widget takes the click, and screen readers see a check box with its title.
class VNCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    explicit VNCheckBox(const QString &title = {}, QWidget *parent = nullptr);

    struct Look
    {
        QColor fill;
        QColor border;
        QColor mark; // clear: no mark
        bool operator==(const Look &) const = default;
    };
    static Look look(bool ticked, bool enabled, bool hovered, bool focused);

    // Where the box is drawn, in the widget.
    QRect boxRect() const;
    // The design system's focus ring, while the keyboard is on the box.
    void paintFocus(QPainter &painter) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int boxSize = 14;
    static constexpr int spacing = 6;
    static constexpr qreal cornerRadius = 3.5;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace ravesk
