#pragma once

#include <QWidget>

namespace ravesk {

class StatusBarModel;

// The line at the bottom of the main window: count, size and duration of the
// view's clips, their copies, the active runs and the last save. Reads only.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBar(StatusBarModel &model, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    StatusBarModel &m_model;
};

} // namespace ravesk
