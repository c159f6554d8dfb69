/*
 * Paints the start-up card from a model's status and ready flag, and opens, times and fades out
 * the window that shows it. The controller owns the model and gives it to the view each show()
 * builds; changed() leads to follow(), which animates the view's properties, and their setters
 * repaint it. An opening runs from show() through finish(), which waits out the minimum, to
 * close(), which a click reaches directly. close() moves the window from m_window to m_fading, so
 * another splash can open while the old one fades.
 */
#include "ui/Splash.h"

#include "ui/AppIcon.h"
#include "ui/Fonts.h"
#include "ui/SplashImage.h"
#include "ui/VN.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QBuffer>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace ravesk {

// SplashModel

void SplashModel::setStatus(const QString &status)
{
    // The same step reported twice emits nothing, so the view is not woken for it.
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT changed();
}

void SplashModel::setReady(bool ready)
{
    if (ready == m_ready)
        return;
    m_ready = ready;
    Q_EMIT changed();
}

// SplashView

SplashView::SplashView(SplashModel &model, QImage photo, QImage icon, std::function<void()> onClick, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_photo(std::move(photo))
    , m_icon(std::move(icon))
    , m_onClick(std::move(onClick))
{
    setFixedSize(cardWidth, cardHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Ravesk"));
    // A splash shown again later starts as the model stands, hint included.
    m_status = m_model.status();
    m_hintOpacity = m_model.ready() ? 1.0 : 0.0;
    connect(&model, &SplashModel::changed, this, &SplashView::follow);
    setAccessibleDescription(m_model.status());
}

// Runs for a change of either value, so each is compared with what the view already took: becoming
// ready does not restart the status blend, and a new status alone leaves a settled hint as it is.
void SplashView::follow()
{
    setAccessibleDescription(m_model.status());
    // At a blend of 0.3 the old text still shows at 0.7, so it stays the one fading out; at 0.8
    // the text that was coming in takes its place.
    if (m_model.status() != m_status) {
        // A change during a blend starts from what shows most.
        m_previousStatus = m_statusBlend < 0.5 ? m_previousStatus : m_status;
        m_status = m_model.status();
        animate("statusBlend", 0.0, 1.0);
    }
    const qreal hint = m_model.ready() ? 1.0 : 0.0;
    // qFuzzyCompare() is relative and of no use against 0, so both sides are raised by 1. The hint
    // starts from its present opacity, so a change in the middle of its animation makes no jump.
    if (!qFuzzyCompare(1.0 + m_hintOpacity, 1.0 + hint))
        animate("hintOpacity", m_hintOpacity, hint);
    update();
}

// `property` must be one of the view's declared properties, as the animation writes through its
// setter. The fade that close() starts is a child of the view too, but under another name, so a
// change of status does not stop it.
void SplashView::animate(const QByteArray &property, qreal from, qreal to)
{
    // One animation per property: a newer change replaces the running one.
    for (auto *running : findChildren<QPropertyAnimation *>(QString(), Qt::FindDirectChildrenOnly))
        if (running->propertyName() == property)
            running->stop();
    auto *animation = new QPropertyAnimation(this, property, this);
    animation->setDuration(changeMs);
    animation->setEasingCurve(changeCurve());
    animation->setStartValue(from);
    animation->setEndValue(to);
    setProperty(property.constData(), from);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QString SplashView::legal()
{
    return QStringLiteral("© Ravesk Studio. Tous droits réservés. "
                          "Blackmagic RAW et R3D sont des marques de leurs propriétaires.");
}

QImage SplashView::decode(const QByteArray &base64)
{
    QByteArray text = base64;
    // The strict decoding below takes a line feed for an error and would refuse the whole text.
    text.replace('\n', QByteArray());
    const auto bytes = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return {};
    return QImage::fromData(*bytes);
}

void SplashView::setScale(qreal scale)
{
    // The floor also catches what fitScale() returns for an area smaller than its margin, where
    // the result is zero or negative.
    m_scale = std::clamp(scale, 0.1, 1.0);
    setFixedSize(QSizeF(cardWidth * m_scale, cardHeight * m_scale).toSize());
    update();
}

// The 24 px are shared by two sides, 12 each once the card is centred. An area of 980 × 900 gives
// (980 - 24) / 980, about 0.976, and a card of 956 × 449; the height would allow more, so the
// width decides. An empty area says nothing about the screen and leaves the card at full size.
qreal SplashView::fitScale(const QSize &available)
{
    constexpr int margin = 24;
    if (available.isEmpty())
        return 1.0;
    return std::min({1.0, double(available.width() - margin) / cardWidth,
                     double(available.height() - margin) / cardHeight});
}

void SplashView::mousePressEvent(QMouseEvent *)
{
    if (m_onClick)
        m_onClick();
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // setOpacity() replaces the current value instead of multiplying it, so each later call brings
    // m_fade in again; without it that text would stay bright while the card fades.
    p.setOpacity(m_fade);
    // From here on the coordinates are those of the full 980 × 460 card, whatever the scale.
    p.scale(m_scale, m_scale);
    const QRectF card(0, 0, cardWidth, cardHeight);
    QPainterPath shape;
    shape.addRoundedRect(card, 14, 14);
    p.setClipPath(shape);

    // The fixed dark of this card, and the photograph on the right.
    const QColor background = QColor::fromRgbF(0.08f, 0.09f, 0.10f);
    p.fillRect(card, background);
    if (!m_photo.isNull()) {
        const QRectF frame(cardWidth - 720, 0, 720, cardHeight);
        // Finds the largest centred part of the photograph with the frame's proportions, so that
        // it fills the frame unstretched. From a photo of 1600 × 1000 that is about 1565 × 1000,
        // with some 17 px left out on either side.
        QSizeF part = frame.size();
        part.scale(m_photo.size(), Qt::KeepAspectRatio);
        const QRectF source((m_photo.width() - part.width()) / 2, (m_photo.height() - part.height()) / 2,
                            part.width(), part.height());
        p.drawImage(frame, m_photo, source);
    }
    // The photograph begins at x = 260, while the blend stays opaque up to 0.30 × 980 = 294: its
    // left edge is covered and no seam shows. From about x = 706 on, the photograph is clear.
    QLinearGradient blend(0, 0, cardWidth, 0);
    blend.setColorAt(0, background);
    blend.setColorAt(0.30, background);
    blend.setColorAt(0.48, VN::withAlpha(background, 0.75));
    blend.setColorAt(0.72, VN::clear);
    p.fillRect(card, blend);

    auto white = [](qreal opacity) { return VN::withAlpha(VN::white, opacity); };
    const int left = 44;
    const int textWidth = cardWidth - 2 * left;

    // Maker's label, with the icon before it.
    int x = left;
    const int top = 36;
    if (!m_icon.isNull()) {
        p.drawImage(QRectF(x, top, 44, 44), m_icon);
        x += 44 + 12;
    }
    p.setFont(Fonts::tracked(Fonts::text(11, QFont::DemiBold), 3));
    p.setPen(white(0.55));
    p.drawText(QRect(x, top, textWidth, 44), Qt::AlignLeft | Qt::AlignVCenter, makerLabel().toUpper());

    // Name, version and tagline, in the middle of the column.
    const QFont nameFont = Fonts::text(72, QFont::Bold);
    const QFont versionFont = Fonts::text(30, QFont::DemiBold);
    const QFont taglineFont = Fonts::text(13);
    const int nameH = QFontMetrics(nameFont).height();
    const int versionH = QFontMetrics(versionFont).height();
    const int taglineH = QFontMetrics(taglineFont).height();
    // The -6 and +10 are the same steps that move y between the three lines below; a change to one
    // has to be made in both places, or the block is no longer centred.
    const int blockH = nameH + versionH - 6 + 10 + taglineH;
    const int statusH = QFontMetrics(Fonts::text(11)).height();
    const int legalH = QFontMetrics(Fonts::text(9.5)).height();
    const int bottom = cardHeight - 36;
    const int statusTop = bottom - legalH - 8 - statusH;
    // Centres the block between the icon row, which ends at y = 80, and the status line. With a
    // status line at 390 and a block of 150, the space left is 160 and the block starts at 80 + 80
    // = 160.
    const int middleTop = top + 44 + (statusTop - (top + 44) - blockH) / 2;
    int y = middleTop;
    p.setFont(nameFont);
    p.setPen(white(1));
    p.drawText(QRect(left, y, textWidth, nameH), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ravesk"));
    y += nameH - 6;
    p.setFont(versionFont);
    p.setPen(white(0.55));
    p.drawText(QRect(left, y, textWidth, versionH), Qt::AlignLeft | Qt::AlignVCenter, version());
    y += versionH + 10;
    p.setFont(taglineFont);
    p.setPen(white(0.70));
    p.drawText(QRect(left, y, textWidth, taglineH), Qt::AlignLeft | Qt::AlignVCenter, tagline());

    // Status line: the new text fades in over the old one, and the hint
    // slides to its end and fades in once ready.
    const QFont statusFont = Fonts::tracked(Fonts::text(11, QFont::Medium), 0.8);
    const QString status = m_status.toUpper();
    const QString previous = m_previousStatus.toUpper();
    const QRect statusRect(left, statusTop, textWidth, statusH);
    p.setFont(statusFont);
    p.setPen(white(0.85));
    const qreal change = std::clamp(m_statusBlend, 0.0, 1.0);
    if (change < 1.0 && !previous.isEmpty()) {
        p.setOpacity(m_fade * (1.0 - change));
        p.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter, previous);
    }
    p.setOpacity(m_fade * change);
    p.drawText(statusRect, Qt::AlignLeft | Qt::AlignVCenter, status);
    p.setOpacity(m_fade);
    if (m_hintOpacity > 0) {
        const QFontMetrics fm(statusFont);
        // The hint follows the end of the status text. Going from a text of 200 px to one of 120,
        // halfway through the blend it stands at 44 + 160 + 10 = 214. With no previous text it
        // starts at the end of the present one and stays there.
        const qreal from = previous.isEmpty() ? fm.horizontalAdvance(status) : fm.horizontalAdvance(previous);
        const qreal end = from + (fm.horizontalAdvance(status) - from) * change;
        const int hx = left + qRound(end) + 10;
        p.setFont(Fonts::text(11));
        p.setPen(white(0.45));
        p.setOpacity(m_fade * std::clamp(m_hintOpacity, 0.0, 1.0));
        p.drawText(QRect(hx, statusTop, textWidth, statusH), Qt::AlignLeft | Qt::AlignVCenter, hint());
        p.setOpacity(m_fade);
    }
    p.setFont(Fonts::text(9.5));
    p.setPen(white(0.40));
    p.drawText(QRect(left, bottom - legalH, textWidth, legalH), Qt::AlignLeft | Qt::AlignVCenter, legal());

    // The border is drawn without the clip, which would bite into its corners. The half-pixel
    // inset puts the 1 px line wholly inside the card, and the radius shrinks with it from 14 to
    // 13.5.
    p.setClipping(false);
    p.setPen(QPen(white(0.08), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
}

// SplashController

SplashController::SplashController(QObject *parent)
    : QObject(parent)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    m_shownAt = m_clock();
}

SplashController::~SplashController()
{
    // Widgets cannot be deleted once the application object is going.
    if (!QCoreApplication::closingDown()) {
        delete m_fading.data();
        delete m_window.data();
    }
}

SplashController &SplashController::shared()
{
    // Never destroyed: the window it may still show goes with the process.
    static SplashController *controller = new SplashController;
    return *controller;
}

// With a minimum of 8 s, a splash up for 3 s waits 5000 ms more, and one up for 9 s waits 0.
qint64 SplashController::closeDelayMs(const QDateTime &shownAt, const QDateTime &now, double minimum)
{
    const qint64 spent = shownAt.msecsTo(now);
    return std::max<qint64>(0, static_cast<qint64>(minimum * 1000) - spent);
}

void SplashController::show()
{
    if (m_window)
        return;
    QPointer<SplashController> self(this);
    auto *view = new SplashView(m_model, SplashView::decode(SplashImage::encoded()),
                                SplashView::decode(AppIcon::base64Text()), [self] {
                                    if (self)
                                        self->close();
                                });
    view->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    // close() relies on this: closing the window at the end of the fade is what deletes it, and
    // the QPointers to it then become null.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QStringLiteral("Ravesk"));
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // The scale comes before the move, since it changes the size that centring uses.
        view->setScale(SplashView::fitScale(area.size()));
        view->move(area.center() - QPoint(view->width() / 2, view->height() / 2));
    }
    view->show();
    view->raise();
    m_window = view;
    // Counted from the moment the window is up, so the time spent decoding the images does not
    // shorten the minimum.
    m_shownAt = m_clock();
}

void SplashController::finish(double minimum)
{
    // With no splash up, the model is left as it is, its ready flag included.
    if (!m_window)
        return;
    m_model.setReady(true);
    // The timer belongs to this opening: once its window is closed, a
    // splash shown again later keeps its own time.
    QPointer<SplashController> self(this);
    // A click clears m_window at once while its window lives on through the fade, so the timer
    // also checks that this window is still the current one; otherwise it could act on a later
    // splash.
    QPointer<QWidget> window = m_window;
    QTimer::singleShot(closeDelayMs(m_shownAt, m_clock(), minimum), window, [self, window] {
        if (self && window && self->m_window == window)
            self->close();
    });
}

void SplashController::close()
{
    if (!m_window)
        return;
    QPointer<QWidget> window = m_window;
    // Cleared before the fade starts: a second click or a due timer then finds nothing to close,
    // and show() may open a new window.
    m_window = nullptr;
    delete m_fading.data(); // a quicker close ends an older fade at once
    m_fading = window;
    // The animation is a child of the window, so deleting the window in the middle of its fade
    // ends the animation too, without closed() being emitted for it.
    auto *fade = new QPropertyAnimation(window, "fade", window);
    fade->setDuration(m_fadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QPointer<SplashController> self(this);
    connect(fade, &QPropertyAnimation::finished, window, [window, self] {
        if (window)
            window->close(); // deletes itself
        if (self)
            Q_EMIT self->closed();
    });
    fade->start();
}

void SplashController::showAgain()
{
    if (m_window)
        return;
    // Set before show(), so the new view takes it as its first status and shows it without a
    // blend.
    m_model.setStatus(QStringLiteral("Prêt"));
    show();
    finish(launchMinimum);
}

} // namespace ravesk
