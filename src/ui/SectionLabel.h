#pragma once

#include <QLabel>

namespace ravesk {

// The small title of a section: its text in upper case, 9 px heavy, 2 px
// between letters, VN::text3. setText() takes the text as written; the label
// shows it in capitals (and reports it that way to screen readers).
class SectionLabel : public QLabel
{
    Q_OBJECT

public:
    explicit SectionLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);

    // The text as shown.
    static QString shown(const QString &text) { return text.toUpper(); }

    // A label that may be cut: in a row too narrow for it, it gives way
    // down to a few letters, ends with "…", and shows its whole text as its
    // tooltip. Off by default: a section title keeps its whole width.
    void setElidable(bool elidable);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    bool m_elidable = false;
};

} // namespace ravesk
