#pragma once

#include "app/StatusBarModel.h"

#include <QColor>
#include <QWidget>

namespace ravesk {

// The line at the bottom of the main window: count, size and duration of the
// view's clips, their copies, the active runs and the last save. Reads only.
class StatusBar : public QWidget
{
    Q_OBJECT

public:
    explicit StatusBar(StatusBarModel &model, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // Lime for copies all verified, amber for clips under the required
    // copies, coral for a card to review or a library not saved.
    static QColor copiesColor(StatusBarTexts::Copies copies);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    StatusBarModel &m_model;
};

} // namespace ravesk
