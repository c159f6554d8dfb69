#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace ravesk {

class ModeButton;
class SearchField;
class SubBarModel;
struct ShellContext;

// The 28 px strip above the page content: the scope's breadcrumb and the
// clip count on the left; the search on the right, and on the browser's pages
// the grouping and column menus, the tile-size slider (grid only) and the
// list/grid switch.
class SubBar : public QWidget
{
    Q_OBJECT

public:
    SubBar(const ShellContext &context, QWidget *parent = nullptr);

    SearchField *searchField() const { return m_search; }
    QSlider *thumbSlider() const { return m_slider; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    SubBarModel &m_model;
    QWidget *m_breadcrumb;
    QHBoxLayout *m_crumbRow;
    QLabel *m_count;
    SearchField *m_search;
    QWidget *m_groupMenu = nullptr;
    QWidget *m_columnsMenu = nullptr;
    QSlider *m_slider;
    QWidget *m_switch;
    ModeButton *m_list;
    ModeButton *m_grid;
};

} // namespace ravesk
