/*
 * Builds the floating transport bar and its buttons, and maps the player's keys to commands.
 * Clicks and menu choices go straight to the player or the navigation; their change signals come
 * back to refresh, which copies the current state into the buttons and the timecode. The menu's
 * check marks are the exception: they are brought up to date just before the menu opens. The bar
 * can also be squeezed in steps to fit a narrow picture.
 */
#include "screens/grading/PlayerTransport.h"

#include "ui/AccessibleControls.h"
#include "ui/DarkStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/VN.h"
#include "media/PlayerModel.h"
#include "model/Navigation.h"
#include "model/Timecode.h"
#include "screens/grading/PlayerRules.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace ravesk {

TransportButton::TransportButton(Kind kind, const QString &symbol, const QString &tip, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind), m_symbol(symbol)
{
    // A toggle, and the frame lines' menu, say whether what they show is on
    // (marked before anything tells a screen reader about the button).
    if (kind == Kind::toggle || kind == Kind::menu)
        AccessibleControls::markToggle(this, [this] { return m_on; });
    setToolTip(tip);
    setAccessibleName(tip);
    // Reached by Tab, never by a click: the picture keeps the keys it plays
    // with.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    // Inside a constructor the call resolves to this class's sizeHint, which needs only m_kind,
    // already set by the initialiser list.
    const QSize size = sizeHint();
    setFixedSize(size);
    DarkStyle::showFocus(this);
}

void TransportButton::keyPressEvent(QKeyEvent *event)
{
    // QAbstractButton answers the space bar by itself but not Return or Enter. click() makes them
    // take the same path as the mouse, clicked signal included.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TransportButton::setSymbol(const QString &symbol)
{
    // refresh calls this on each published time, so an unchanged symbol must not cost a repaint.
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void TransportButton::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    update();
    // Announced after m_on has changed, because the function given to markToggle reads m_on.
    AccessibleControls::stateChanged(this);
}

QSize TransportButton::sizeHint() const
{
    switch (m_kind) {
    case Kind::play:
        return {32, 32};
    case Kind::menu:
        return {20, 26};
    default:
        return {26, 26};
    }
}

bool TransportButton::hitButton(const QPoint &pos) const
{
    // Only the disc of radius 13 reacts, not the corners of its square: at (2, 2) the distance to
    // the centre (13, 13) is 11 on both axes, and 242 exceeds 169. The other kinds, the play disc
    // included, take clicks in their whole rectangle.
    if (m_kind == Kind::round) {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 13.0 * 13.0;
    }
    return rect().contains(pos);
}

void TransportButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    if (isDown())
        p.setOpacity(0.7);
    switch (m_kind) {
    case Kind::round:
        p.setPen(QPen(VN::withAlpha(VN::white, 0.18), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
        Icons::paint(p, box, m_symbol, VN::text, 11);
        break;
    case Kind::toggle:
        Icons::paint(p, box, m_symbol, m_on ? VN::lime : VN::text2, 12);
        break;
    case Kind::play:
        p.setPen(Qt::NoPen);
        p.setBrush(VN::text);
        p.drawEllipse(box);
        Icons::paint(p, box, m_symbol, VN::bg, 13);
        break;
    case Kind::menu:
        Icons::paint(p, box, m_symbol, m_on ? VN::lime : VN::text2, 12);
        break;
    }
}

namespace {

// A plain widget filled through its palette; fitWidth hides it when the bar has to close up.
QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedSize(1, 18);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, VN::withAlpha(VN::white, 0.15));
    line->setPalette(pal);
    return line;
}

} // namespace

PlayerTransport::PlayerTransport(PlayerModel &player, Navigation &nav, std::function<void()> openViewer,
                                 QWidget *parent)
    : QWidget(parent), m_player(player), m_nav(nav)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setObjectName(QStringLiteral("transport"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);

    auto *back = new TransportButton(TransportButton::Kind::round, QStringLiteral("backward.frame.fill"),
                                     QStringLiteral("Image précédente (←)"), this);
    connect(back, &QAbstractButton::clicked, this, [this] { m_player.step(-1); });
    m_play = new TransportButton(TransportButton::Kind::play, QStringLiteral("play.fill"),
                                 QStringLiteral("Lecture / pause (espace)"), this);
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_player.togglePlay(); });
    auto *forward = new TransportButton(TransportButton::Kind::round, QStringLiteral("forward.frame.fill"),
                                        QStringLiteral("Image suivante (→)"), this);
    connect(forward, &QAbstractButton::clicked, this, [this] { m_player.step(1); });

    m_timecode = new QLabel(this);
    m_timecode->setObjectName(QStringLiteral("timecode"));
    m_timecode->setFont(Fonts::mono(12, QFont::DemiBold));
    m_timecode->setFixedWidth(96);
    m_timecode->setAlignment(Qt::AlignCenter);
    QPalette pal = m_timecode->palette();
    pal.setColor(QPalette::WindowText, VN::text);
    m_timecode->setPalette(pal);

    auto *lines = m_lines = new TransportButton(TransportButton::Kind::menu, QStringLiteral("rectangle.dashed"),
                                      QStringLiteral("Lignes de cadre"), this);
    m_menu = new QMenu(lines);
    m_menu->setObjectName(QStringLiteral("frameLineMenu"));
    connect(lines, &QAbstractButton::clicked, this, [this, lines] {
        // The check marks do not follow the navigation's signals, so they are set here, before the
        // menu shows.
        refreshMenu();
        // Opens the menu upwards, 4 pixels clear of the button: a menu 200 pixels high gets its
        // top 204 pixels above the button's top.
        m_menu->popup(lines->mapToGlobal(QPoint(0, 0)) - QPoint(0, m_menu->sizeHint().height() + 4));
    });
    m_menu->addSection(QStringLiteral("Lignes de cadre"));
    // An action group is exclusive by default, so checking one frame line unchecks the others. The
    // mattes need a group of their own, or choosing one would clear the frame line's mark.
    auto *lineGroup = new QActionGroup(m_menu);
    for (FrameLine line : allCases<FrameLine>()) {
        QAction *a = m_menu->addAction(PlayerRules::label(line));
        a->setCheckable(true);
        a->setData(int(line));
        lineGroup->addAction(a);
        // triggered comes from the user's choice and not from setChecked, so refreshMenu can set
        // the marks without writing back to the navigation.
        connect(a, &QAction::triggered, this, [this, line] { m_nav.setFrameLine(line); });
    }
    m_menu->addSeparator();
    QAction *safe = m_menu->addAction(QStringLiteral("Zone de sécurité 90 %"));
    safe->setObjectName(QStringLiteral("safeArea"));
    safe->setCheckable(true);
    connect(safe, &QAction::triggered, this, [this](bool on) { m_nav.setSafeArea(on); });
    m_menu->addSection(QStringLiteral("Cache"));
    auto *matteGroup = new QActionGroup(m_menu);
    // refreshMenu compares these values with ==. All three are exact in binary; a value such as
    // 0.3 would match only if the navigation held the very same double.
    const QList<std::pair<QString, double>> mattes = {
        {QStringLiteral("Transparent"), 0.0}, {QStringLiteral("50 %"), 0.5}, {QStringLiteral("Opaque"), 1.0}};
    for (const auto &[title, value] : mattes) {
        QAction *a = m_menu->addAction(title);
        a->setCheckable(true);
        a->setData(value);
        // Tells refreshMenu to read this action's data as a matte value; without the mark it would
        // be taken for a frame line's number.
        a->setProperty("matte", true);
        matteGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, v = value] { m_nav.setFrameMatte(v); });
    }

    m_burnIn = new TransportButton(TransportButton::Kind::toggle, QStringLiteral("captions.bubble"),
                                   QStringLiteral("Incrustations"), this);
    connect(m_burnIn, &QAbstractButton::clicked, this, [this] { m_nav.setBurnIn(!m_nav.burnIn()); });
    m_wipe = new TransportButton(TransportButton::Kind::toggle, QStringLiteral("rectangle.split.2x1"),
                                 QStringLiteral("Avant / après"), this);
    connect(m_wipe, &QAbstractButton::clicked, this, [this] {
        // The wipe is switched first, so that syncReference runs with the new state.
        m_player.setWipe(!m_player.wipe());
        m_player.syncReference(true);
    });
    m_scopes = new TransportButton(TransportButton::Kind::toggle, QStringLiteral("waveform.path.ecg.rectangle"),
                                   QStringLiteral("Scopes"), this);
    connect(m_scopes, &QAbstractButton::clicked, this,
            [this] { m_nav.setScopesShown(!m_nav.scopesShown()); });
    auto *viewer = new TransportButton(TransportButton::Kind::round, QStringLiteral("rectangle.on.rectangle"),
                                       QStringLiteral("Ouvrir la visionneuse (second écran)"), this);
    connect(viewer, &QAbstractButton::clicked, this, [open = std::move(openViewer)] {
        // Calling an empty std::function throws, so a bar built without a viewer callback has a
        // button that does nothing.
        if (open)
            open();
    });

    m_dividers = {divider(this), divider(this)};
    // The widgets fitWidth hides at its last level; they are the same pointers as in the row
    // below, so hiding them frees their place.
    m_spares = {lines, viewer};
    for (QWidget *w : std::initializer_list<QWidget *>{back, m_play, forward, m_dividers[0], m_timecode, m_dividers[1],
                                                       lines, m_burnIn, m_wipe, m_scopes, viewer})
        row->addWidget(w, 0, Qt::AlignVCenter);
    // m_level starts at -1, so this first call always applies level 0, and its margins, spacing
    // and visibility are set before the first refresh.
    fitWidth(QWIDGETSIZE_MAX);

    connect(&m_player, &PlayerModel::rateChanged, this, &PlayerTransport::refresh);
    connect(&m_player, &PlayerModel::secondsChanged, this, &PlayerTransport::refresh);
    // The timecode changes with the picture, in the same repaint of the pane
    // (the bar lies over the picture: a change of its own would repaint the
    // picture under it once more).
    connect(&m_player, &PlayerModel::frameChanged, this, [this] { m_timecode->setText(timecode(m_player)); });
    connect(&m_player, &PlayerModel::clipChanged, this, &PlayerTransport::refresh);
    connect(&m_player, &PlayerModel::wipeChanged, this, &PlayerTransport::refresh);
    connect(&m_nav, &Navigation::burnInChanged, this, &PlayerTransport::refresh);
    connect(&m_nav, &Navigation::scopesShownChanged, this, &PlayerTransport::refresh);
    connect(&m_nav, &Navigation::frameLineChanged, this, &PlayerTransport::refresh);
    refresh();
}

// Letters are matched on the typed text, so they follow the keyboard layout and ignore capitals;
// the space bar and the arrows are matched on the key code. Modifiers are not looked at. On false
// the player has not been touched, and the caller can pass the event on.
bool PlayerTransport::takeKey(PlayerModel &player, const QKeyEvent *event)
{
    const QString typed = event->text().toLower();
    if (typed == QLatin1String("j")) {
        player.play(-1);
    } else if (typed == QLatin1String("k")) {
        // A RAW clip is halted through its own call, any other by asking for rate 0.
        if (player.isRaw())
            player.stopBRAW();
        else
            player.play(0);
    } else if (typed == QLatin1String("l")) {
        // The new rate derives from the current one, so repeated presses climb 1, 2, 4, 8 and stay
        // there, while a press during reverse play returns to 1.
        player.play(PlayerRules::forwardShuttle(player.rate()));
    } else if (event->key() == Qt::Key_Space) {
        player.togglePlay();
    } else if (event->key() == Qt::Key_Left) {
        player.step(-1);
    } else if (event->key() == Qt::Key_Right) {
        player.step(1);
    } else {
        return false;
    }
    return true;
}

QString PlayerTransport::timecode(const PlayerModel &player)
{
    // The frame on screen, once there is one: the time published trails it
    // by up to one publication.
    const qint64 frame = player.frameIndex();
    // Frame 48 at 24 frames a second gives 2.0 seconds. A negative index means no frame yet, and a
    // rate of zero would divide by zero; both fall back to the published seconds.
    const double seconds = frame >= 0 && player.fps() > 0 ? double(frame) / player.fps() : player.seconds();
    return Timecode::at(player.startTC(), seconds, player.fps());
}

// Copies the whole state each time, whichever signal called it. That stays cheap because setSymbol
// and setOn return early when nothing changed.
void PlayerTransport::refresh()
{
    setVisible(m_player.hasClip());
    // Any rate other than 0 shows the pause symbol, reverse play included.
    m_play->setSymbol(m_player.rate() == 0 ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    m_timecode->setText(timecode(m_player));
    m_burnIn->setOn(m_nav.burnIn());
    m_wipe->setOn(m_player.wipe());
    m_scopes->setOn(m_nav.scopesShown());
    m_lines->setOn(m_nav.frameLine() != FrameLine::none);
}

// Tries the levels from 0 upwards and stops at the first that fits, so the bar opens up again when
// room returns. If level 0 needs 420 pixels and level 1 needs 370, a width of 400 returns 1. Level
// 2 is kept even when it is still too wide, so the caller cannot take the result as proof of a
// fit.
int PlayerTransport::fitWidth(int width)
{
    // The cast holds because the constructor installs a QHBoxLayout on this widget; another kind
    // of layout there would make it invalid.
    auto *row = static_cast<QHBoxLayout *>(layout());
    for (int level = 0; level <= 2; ++level) {
        if (level != m_level) {
            m_level = level;
            row->setContentsMargins(level == 0 ? 10 : 6, 6, level == 0 ? 10 : 6, 6);
            row->setSpacing(level == 0 ? 8 : 4);
            for (QWidget *d : std::as_const(m_dividers))
                d->setVisible(level == 0);
            for (QWidget *w : std::as_const(m_spares))
                w->setVisible(level < 2);
            // Drops the layout's cached size, so that the sizeHint below measures the level just
            // applied. Hidden widgets do not count in it.
            row->invalidate();
        }
        if (row->sizeHint().width() <= width)
            break;
    }
    return m_level;
}

void PlayerTransport::refreshMenu()
{
    for (QAction *a : m_menu->actions()) {
        // The section titles and the separator are actions too, but carry no mark.
        if (!a->isCheckable())
            continue;
        // The order matters: the safe zone and the mattes are told apart first, and whatever is
        // left is read as a frame line.
        if (a->objectName() == QLatin1String("safeArea"))
            a->setChecked(m_nav.safeArea());
        else if (a->property("matte").toBool())
            a->setChecked(a->data().toDouble() == m_nav.frameMatte());
        else
            a->setChecked(a->data().toInt() == int(m_nav.frameLine()));
    }
}

void PlayerTransport::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel inset puts the 1-pixel outline on whole pixels, so it stays sharp and is not
    // cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    // No translucent blur here: a dark veil stands for the material.
    p.fillPath(shape, VN::withAlpha(VN::black, 0.35));
    // The two veils multiply: 0.65 × 0.4 leaves 26 % of the picture showing through.
    p.fillPath(shape, VN::withAlpha(VN::bg, 0.6));
    p.setPen(QPen(VN::withAlpha(VN::white, 0.1), 1));
    p.drawPath(shape);
}

} // namespace ravesk
