/*
 * Builds one checkable button per item in a row and keeps their checked state in step with a
 * single selected value. Both a press and setSelection() store the value in m_selection, then
 * refresh() derives each button's state from it; a button never checks itself. m_items and
 * m_segments run in parallel, index for index, so new items go through rebuild(), which makes the
 * buttons afresh.
 */
#include "ui/SegmentTabs.h"

#include "ui/AccessibleControls.h"
#include "ui/Fonts.h"
#include "ui/Painting.h"
#include "ui/VN.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ravesk {

namespace {

class Segment : public QAbstractButton
{
public:
    explicit Segment(const QString &label, QWidget *parent)
        : QAbstractButton(parent)
    {
        // Before anything tells a screen reader about the segment.
        AccessibleControls::markTab(this);
        setText(label);
        setCheckable(true);
        // Items with equal values are selected together, which exclusion among sibling buttons
        // would not allow.
        setAutoExclusive(false);
        setFocusPolicy(Qt::TabFocus);
        setFont(Fonts::text(11, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // As wide as the semibold label needs, so selecting does not move
        // the segments.
        const QFontMetrics fm(Fonts::text(11, QFont::DemiBold));
        // A label 40 px wide gives a segment of 40 + 2 × 9 = 58 px. The height is 20 px unless the
        // font needs more.
        return {fm.horizontalAdvance(text()) + 2 * SegmentTabs::segmentInset,
                std::max(SegmentTabs::segmentHeight, fm.height())};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Painting::prepare(p);
        const SegmentTabs::Look l = SegmentTabs::look(isChecked());
        Painting::roundedBox(p, QRectF(rect()), SegmentTabs::segmentRadius, l.fill, VN::clear);
        p.setFont(Fonts::text(11, l.weight));
        p.setPen(l.text);
        p.drawText(rect(), Qt::AlignCenter, text());
        // Qt sets this attribute on the window when the keyboard moves the focus, so the ring
        // stays away while the mouse is in use.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
            Painting::focusRing(p, QRectF(rect()), SegmentTabs::segmentRadius);
    }

    // Pressing never unchecks: the tabs decide what is selected.
    void nextCheckState() override {}
};

} // namespace

SegmentTabs::SegmentTabs(QList<Item> items, QVariant selection, QWidget *parent)
    : QWidget(parent)
    , m_selection(std::move(selection))
    , m_row(new QHBoxLayout(this))
{
    AccessibleControls::markTabList(this);
    m_row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    m_row->setSpacing(spacing);
    m_row->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Comes last: rebuild() needs the row, and reads m_selection to check the first segments.
    setItems(std::move(items));
}

SegmentTabs::Look SegmentTabs::look(bool selected)
{
    if (selected)
        return {VN::text, VN::strokeStrong, QFont::DemiBold};
    return {VN::text2, VN::clear, QFont::Normal};
}

void SegmentTabs::setItems(QList<Item> items)
{
    m_items = std::move(items);
    // The selection outlives a change of items: when no new item has its value, no segment is
    // checked, and no signal tells of it.
    rebuild();
}

void SegmentTabs::setSelection(const QVariant &value)
{
    m_selection = value;
    refresh();
}

QList<QAbstractButton *> SegmentTabs::segments() const
{
    return m_segments;
}

void SegmentTabs::rebuild()
{
    qDeleteAll(m_segments);
    m_segments.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        auto *segment = new Segment(m_items[i].second, this);
        m_row->addWidget(segment);
        m_segments << segment;
        connect(segment, &QAbstractButton::clicked, this, [this, i] {
            if (i >= m_items.size())
                return;
            // A copy, so that both signals carry the pressed value even if a receiver of the first
            // one changes the items.
            const QVariant value = m_items[i].first;
            const bool changed = !(m_selection == value);
            m_selection = value;
            // The segments are up to date before the signals go out, so a receiver that looks at
            // them sees the new selection.
            refresh();
            if (changed)
                Q_EMIT selectionChanged(value);
            Q_EMIT activated(value);
        });
    }
    refresh();
    updateGeometry();
}

void SegmentTabs::refresh()
{
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(isSelected(m_items[i].first, m_selection));
    update();
}

void SegmentTabs::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Painting::prepare(p);
    Painting::roundedBox(p, QRectF(rect()), trackRadius, VN::well, VN::clear);
}

} // namespace ravesk
