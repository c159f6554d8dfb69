#pragma once

#include "ui/VN.h"

#include <QFont>
#include <QWidget>

class QLabel;

namespace ravesk {

// A key and its value on one row, aligned on the first baseline, 8 px apart:
// the key (11 px, VN::text3) right-aligned in a 92 px box (a long key wraps),
// then the value (11 px, monospaced when `mono`, in `color`), selectable and
// copyable, at most two lines, shortened in the middle with "…" when longer.
class KV : public QWidget
{
    Q_OBJECT

public:
    KV(const QString &key, const QString &value, bool mono = false, const QColor &color = VN::text,
       QWidget *parent = nullptr);

    void setValue(const QString &value);
    QString value() const { return m_value; }
    QLabel *valueLabel() const { return m_valueLabel; }
    QLabel *keyLabel() const { return m_keyLabel; }

    // The text shown for `value` in `width` pixels: unchanged when it wraps
    // into two lines at word boundaries, as the label wraps it, with no word
    // wider than the width; otherwise cut in the middle with "…" so it does.
    static QString shortened(const QString &value, const QFont &font, int width);

    static constexpr int keyWidth = 92;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_value;
    QLabel *m_keyLabel;
    QLabel *m_valueLabel;
};

} // namespace ravesk
