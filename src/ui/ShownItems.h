#pragma once

#include <QModelIndex>
#include <QRect>

namespace ravesk {

// An item view whose items lie nowhere while the view is hidden (a page not
// shown, a picker's closed list). Qt tells a screen reader that a cell is
// showing wherever its rectangle meets the view's, hidden or not: cells of
// a page behind another one would be read as on screen. A hidden view has
// nothing to paint, scroll to or place an editor over, and places its items
// again as it shows.
template<typename View>
class ShownItems : public View
{
public:
    using View::View;

    QRect visualRect(const QModelIndex &index) const override
    {
        return this->isVisible() ? View::visualRect(index) : QRect();
    }
};

} // namespace ravesk
