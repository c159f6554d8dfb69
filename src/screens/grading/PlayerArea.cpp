/*
 * Lays out the player column: the picture with optional scopes beside it, the scrubber, and a clip
 * strip when asked for. It holds the keyboard focus for the whole area and turns keys into
 * transport commands, leaving the pipette or moving to a neighbouring clip. Clips are opened
 * through ClipActions, using the rows of the current view for order. The strip is refreshed only
 * while the area is visible, and a flag carries a missed refresh over to the next show.
 */
#include "screens/grading/PlayerArea.h"

#include "app/AppEnvironment.h"
#include "app/MainWindowModel.h"
#include "app/ScreenHosts.h"
#include "ui/DarkStyle.h"
#include "ui/VN.h"
#include "app/ViewClips.h"
#include "media/ClipActions.h"
#include "media/PlayerModel.h"
#include "model/LibraryStore.h"
#include "model/Navigation.h"
#include "screens/grading/PlayerClipStrip.h"
#include "screens/grading/PlayerPicture.h"
#include "screens/grading/PlayerRules.h"
#include "screens/grading/PlayerScrubber.h"
#include "screens/grading/PlayerTransport.h"
#include "screens/grading/ScopesPanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ravesk {

PlayerArea::PlayerArea(LibraryStore &store, Navigation &nav, PlayerModel &player, ViewClips &clips,
                       Preferences &preferences, bool showStrip, std::function<void()> openViewer,
                       QWidget *parent)
    : QWidget(parent), m_store(store), m_nav(nav), m_player(player), m_clips(clips), m_preferences(preferences)
{
    setObjectName(QStringLiteral("player"));
    setAccessibleName(QStringLiteral("Lecteur"));
    // Needed for keyPressEvent() to receive keys, and for the setFocus() calls made on a click and
    // on appearing.
    setFocusPolicy(Qt::StrongFocus);
    DarkStyle::showFocus(this);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, VN::well);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_picture = new PlayerPicture(store, nav, player, std::move(openViewer), this);
    // A press on the picture goes to that child, so focus is handed to the area explicitly to
    // bring the keys back here.
    connect(m_picture, &PlayerPicture::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    m_row->addWidget(m_picture, 1);
    column->addLayout(m_row, 1);
    m_scrubber = new PlayerScrubber(player, this);
    column->addWidget(m_scrubber);
    if (showStrip) {
        m_strip = new PlayerClipStrip(store, nav, player, this);
        // Starts stale because no rows have been given yet; the first showEvent() fills the strip.
        m_stripStale = true;
        // The strip is the connection's context object, so Qt drops the connection when the strip
        // is destroyed. While hidden, any number of changes cost just one refresh at the next
        // show.
        connect(&m_clips, &ViewClips::refsChanged, m_strip, [this] {
            if (isVisible())
                m_strip->setRows(m_clips.rows());
            else
                m_stripStale = true;
        });
        column->addWidget(m_strip);
    }
    connect(&m_nav, &Navigation::scopesShownChanged, this, &PlayerArea::followScopes);
    // The signal reports only later changes, so the present state is applied once by hand.
    followScopes();
}

// Differs from makeWithoutStrip() only in the flag for the strip. The callback holds the window
// model by reference, so that model has to outlive the widget.
QWidget *PlayerArea::makeWithStrip(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    MainWindowModel &window = context.window;
    return new PlayerArea(env.store(), env.nav(), env.player(), window.clips(), window.preferences(), true,
                          [&window] { Q_EMIT window.viewerRequested(); }, parent);
}

QWidget *PlayerArea::makeWithoutStrip(const ShellContext &context, QWidget *parent)
{
    AppEnvironment &env = context.env;
    MainWindowModel &window = context.window;
    return new PlayerArea(env.store(), env.nav(), env.player(), window.clips(), window.preferences(), false,
                          [&window] { Q_EMIT window.viewerRequested(); }, parent);
}

std::optional<ClipRef> PlayerArea::current() const
{
    // Empty both when the player has no clip and when the store finds no reference for its id.
    const std::optional<QUuid> id = m_player.clipIDValue();
    return id ? m_store.clipRef(*id) : std::nullopt;
}

void PlayerArea::neighbour(int offset)
{
    // The order is that of the view's rows, and nothing is opened when the rules give no
    // neighbour.
    if (const std::optional<QUuid> next = PlayerRules::neighbour(m_clips.rows(), m_player.clipIDValue(), offset))
        ClipActions(m_store, m_nav, m_player).open(next);
}

void PlayerArea::followScopes()
{
    const bool shown = m_nav.scopesShown();
    // The panel's existence serves as the state, so a repeated signal neither builds a second
    // panel nor deletes a missing one.
    if (shown == (m_scopes != nullptr))
        return;
    if (shown) {
        m_rule = new QWidget(this);
        m_rule->setFixedWidth(1);
        m_rule->setAutoFillBackground(true);
        QPalette pal = m_rule->palette();
        pal.setColor(QPalette::Window, VN::hairline);
        m_rule->setPalette(pal);
        m_scopes = new ScopesPanel(m_player, m_preferences, this);
        // The rule is added before the panel, which puts the hairline between picture and scopes.
        // Neither gets a stretch factor, so the picture, with 1, takes the spare width.
        m_row->addWidget(m_rule);
        m_row->addWidget(m_scopes);
    } else {
        // Hiding the scopes drops their analysis; the next panel starts empty.
        delete m_scopes;
        // Deleting a widget also takes it out of the layout. Both pointers are then cleared,
        // because the test at the top reads m_scopes to know whether a panel exists.
        delete m_rule;
        m_scopes = nullptr;
        m_rule = nullptr;
    }
}

void PlayerArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The strip gets its rows before appear() may open a clip, so it is already up to date when
    // the player changes.
    if (m_strip && m_stripStale) {
        m_stripStale = false;
        m_strip->setRows(m_clips.rows());
    }
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not take the focus or open a clip.
    if (!event->spontaneous())
        appear();
}

void PlayerArea::appear()
{
    // Focus is taken even when a clip is already loaded, so the keys work at once; only the choice
    // of a clip is skipped in that case.
    setFocus(Qt::OtherFocusReason);
    if (m_player.clipIDValue())
        return;
    // The target is chosen from the selection and the view's rows, and the player stays empty when
    // there is none.
    if (const std::optional<QUuid> target = PlayerRules::appearTarget(m_nav.selectedClipIDs().toSet(), m_clips.rows()))
        ClipActions(m_store, m_nav, m_player).open(target);
}

void PlayerArea::keyPressEvent(QKeyEvent *event)
{
    // The transport sees every key first, so Escape and the arrows are handled below only if it
    // does not take them.
    if (PlayerTransport::takeKey(m_player, event)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // With no pipette active, Escape is left unaccepted so that Qt offers it to the parent
        // widget. With one active, it only ends the pick.
        if (!m_player.picker()) {
            event->ignore();
            return;
        }
        m_player.setPicker(std::nullopt);
    } else if (event->key() == Qt::Key_Up) {
        // Up and Down are accepted even at the end of the list, where no clip opens, so the key
        // does not travel on to a parent.
        neighbour(-1);
    } else if (event->key() == Qt::Key_Down) {
        neighbour(1);
    } else {
        // Returns without reaching accept() below, so the base class decides and unhandled keys
        // can go on to the parent.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace ravesk
