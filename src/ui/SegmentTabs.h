#pragma once

#include <QAbstractButton>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <utility>

class QHBoxLayout;

namespace ravesk {

// A row of segments choosing one value out of a few, on a VN::well track.
// Each item is a value and its label; items are told apart by position, so
// equal values or labels are allowed. A segment is selected when its value
// equals the current selection (none when no value matches). Pressing a
// segment writes its value: selectionChanged() fires when the value changes,
// activated() on every press (the selected one included).
//
// Each segment is a checkable button child named by its label, so keyboard
// focus, screen readers and automation reach it as "Liste", "Grille", …
class SegmentTabs : public QWidget
{
    Q_OBJECT

public:
    using Item = std::pair<QVariant, QString>;

    explicit SegmentTabs(QList<Item> items = {}, QVariant selection = {}, QWidget *parent = nullptr);

    void setItems(QList<Item> items);
    const QList<Item> &items() const { return m_items; }

    QVariant selection() const { return m_selection; }
    // Shows the caller's value; no signal.
    void setSelection(const QVariant &value);

    // The segment buttons, in item order.
    QList<QAbstractButton *> segments() const;

    // The rules.
    static bool isSelected(const QVariant &itemValue, const QVariant &selection)
    {
        return selection.isValid() && itemValue == selection;
    }
    struct Look
    {
        QColor text;
        QColor fill;
        QFont::Weight weight;
    };
    static Look look(bool selected);
    static constexpr int spacing = 2;
    static constexpr int trackInset = 2;
    static constexpr qreal trackRadius = 7;
    static constexpr qreal segmentRadius = 5;
    static constexpr int segmentInset = 9;
    static constexpr int segmentHeight = 20;

Q_SIGNALS:
    void selectionChanged(const QVariant &value);
    void activated(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void refresh();

    QList<Item> m_items;
    QVariant m_selection;
    QHBoxLayout *m_row;
    QList<QAbstractButton *> m_segments;
};

} // namespace ravesk
