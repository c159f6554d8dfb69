#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace ravesk {

// Tooltips that still answer while a window-modal sheet blocks the window.
// A blocked window gets no mouse event at all, so its widgets never show
// their tooltips; a status shown in the window's toolbar (the armed card,
// the activity) would then say nothing more of itself while the sheet it
// concerns is open. While the window is blocked, the pointer's place is
// read now and then: resting on one of the watched widgets, it shows that
// widget's tooltip. Main thread only.
class BlockedHoverHelp : public QObject
{
    Q_OBJECT

public:
    // Watches the window of `widgets` (they share one, the first tells).
    BlockedHoverHelp(const QList<QWidget *> &widgets, QObject *parent = nullptr);

    // The widget whose tooltip shows (tests).
    QWidget *showing() const { return m_showing; }
    // How long the pointer rests before the tooltip shows, in ms.
    void setRestMs(int ms) { m_restMs = ms; }
    // One look at the pointer, as the timer makes it.
    void look();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *under() const;
    void stop();

    QList<QPointer<QWidget>> m_widgets;
    QTimer m_timer;
    QPointer<QWidget> m_resting; // under the pointer since the last looks
    int m_restedMs = 0;
    int m_restMs = 700;
    QPointer<QWidget> m_showing;
};

} // namespace ravesk
