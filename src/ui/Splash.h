#pragma once

#include "platform/AppVersion.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace ravesk {

// What the splash shows: the current start-up step and whether start-up has
// finished (then the hint "· cliquer pour continuer" shows). Nothing sets
// `ready` back to false: a splash shown again later shows the hint at once.
class SplashModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    QString status() const { return m_status; }
    void setStatus(const QString &status);
    bool ready() const { return m_ready; }
    void setReady(bool ready);

Q_SIGNALS:
    void changed();

private:
    QString m_status = QStringLiteral("Ouverture de la bibliothèque");
    bool m_ready = false;
};

// The splash card, 980 × 460, rounded: our photograph on the right blended
// into the dark background, the maker's label, "Ravesk", the version, the
// tagline, the status line in capitals (with the click hint once ready) and
// the legal line. Any click calls `onClick`.
class SplashView : public QWidget
{
    Q_OBJECT
    // The whole card's opacity, animated by the fade-out (the card is drawn
    // on a translucent window, so no window-opacity support is needed).
    Q_PROPERTY(qreal fade READ fade WRITE setFade)
    // How far the status line has gone from the text it showed before to
    // the model's (0 to 1): the old text fades out as the new one fades in.
    Q_PROPERTY(qreal statusBlend READ statusBlend WRITE setStatusBlend)
    // The click hint's opacity, 0 hidden to 1 shown.
    Q_PROPERTY(qreal hintOpacity READ hintOpacity WRITE setHintOpacity)

public:
    SplashView(SplashModel &model, QImage photo, QImage icon, std::function<void()> onClick,
               QWidget *parent = nullptr);

    qreal fade() const { return m_fade; }
    void setFade(qreal fade)
    {
        m_fade = fade;
        update();
    }

    qreal statusBlend() const { return m_statusBlend; }
    void setStatusBlend(qreal blend)
    {
        m_statusBlend = blend;
        update();
    }
    qreal hintOpacity() const { return m_hintOpacity; }
    void setHintOpacity(qreal opacity)
    {
        m_hintOpacity = opacity;
        update();
    }
    // The status text being left behind while statusBlend is below 1.
    QString previousStatus() const { return m_previousStatus; }

    // A change of the status or of the ready state eases in and out over
    // this time.
    static constexpr int changeMs = 250;
    static QEasingCurve changeCurve() { return QEasingCurve(QEasingCurve::InOutQuad); }

    static constexpr int cardWidth = 980;
    static constexpr int cardHeight = 460;
    // The card drawn `scale` times its size (at most 1): the splash whole on
    // a screen narrower than the card.
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }
    // The scale that fits the card, with a margin, in `available`: 1 where
    // it fits whole.
    static qreal fitScale(const QSize &available);
    static QString version() { return appVersion(); }
    static QString tagline() { return QStringLiteral("Déchargement, vérification et gestion des rushes"); }
    static QString hint() { return QStringLiteral("· cliquer pour continuer"); }
    static QString makerLabel() { return QStringLiteral("Ravesk Studio"); }
    static QString legal();

    // Decodes base64 text (line feeds ignored) into an image; a null image
    // when the text or the image is bad.
    static QImage decode(const QByteArray &base64);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void follow();
    void animate(const QByteArray &property, qreal from, qreal to);

    SplashModel &m_model;
    QString m_status;         // the status drawn at full strength once the blend ends
    QString m_previousStatus; // fading out
    qreal m_statusBlend = 1.0;
    qreal m_hintOpacity = 0.0;
    QImage m_photo;
    QImage m_icon;
    std::function<void()> m_onClick;
    qreal m_fade = 1.0;
    qreal m_scale = 1.0;
};

// Owns the splash window and its timing. show() puts up a new window (only
// while none is shown); finish(minimum) marks start-up done and closes that
// window once it has been up `minimum` seconds (at once when it already
// has), never a window shown after it; a click closes it at once; close() fades it out over 0.35 s. From
// the moment the fade starts the splash counts as hidden.
class SplashController : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit SplashController(QObject *parent = nullptr);
    ~SplashController() override;

    // The application's controller, made on first use.
    static SplashController &shared();

    SplashModel &model() { return m_model; }
    QWidget *window() const { return m_window; }
    QDateTime shownAt() const { return m_shownAt; }

    void show();
    void finish(double minimum);
    void close();

    // The help menu's "Écran d'accueil": does nothing while a splash is up;
    // otherwise shows it with the status "Prêt" and finishes it at once
    // with the same 8 s minimum.
    void showAgain();

    // The wait before the scheduled close, in milliseconds: what is left of
    // `minimum` seconds since `shownAt`, never negative.
    static qint64 closeDelayMs(const QDateTime &shownAt, const QDateTime &now, double minimum);

    // Tests replace the clock and the fade.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setFadeMs(int ms) { m_fadeMs = ms; }

    static constexpr double launchMinimum = 8.0;

Q_SIGNALS:
    // The window left the screen at the end of its fade.
    void closed();

private:
    SplashModel m_model;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_fading; // the window fading out, gone at its end
    QDateTime m_shownAt;
    Clock m_clock;
    int m_fadeMs = 350;
};

} // namespace ravesk
