#pragma once

#include <QAbstractButton>

namespace ravesk {

class ActivityPillModel;
class GlowDot;
struct ActivityPillState;

// The toolbar's status pill: the run at work with its progress, else the
// card just armed, else "Prêt". A click shows the jobs view (and opens the
// offload sheet for an armed card while nothing runs).
class ActivityPill : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ActivityPill(ActivityPillModel &model, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The width it never shows less than; narrower than its hint, the words
    // end in "…" (the toolbar gives it that on a narrow band).
    static constexpr int narrowest = 110;
    // The width it never takes more than, whatever it says.
    static constexpr int widest = 300;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    int contentLeft() const;
    void placeDot();

    ActivityPillModel &m_model;
    bool m_hover = false;
    GlowDot *m_dot;
    GlowDot *m_idleDot;
};

} // namespace ravesk
