#pragma once

#include "model/ClipRef.h"

#include <QAbstractButton>
#include <QList>
#include <QScrollArea>
#include <QUuid>

#include <optional>

class QHBoxLayout;

namespace ravesk {

class LibraryStore;
class Navigation;
class PlayerModel;

// One clip name of the player's strip: monospaced 10 px on a rounded chip,
// bold white on the selection colour for the clip in the player, dimmed for
// a clip that cannot be played.
class ClipChip : public QAbstractButton
{
    Q_OBJECT

public:
    ClipChip(const ClipRef &ref, QWidget *parent = nullptr);

    QUuid clipID() const { return m_id; }
    bool playable() const { return m_playable; }
    bool current() const { return m_current; }
    void setCurrent(bool current);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QUuid m_id;
    bool m_playable;
    bool m_current = false;
};

// The row of clip names under the player's scrubber: the clips of the view,
// the one in the player marked; a click opens a clip. When the player's clip
// changes (after the strip was first shown), the strip scrolls to centre it.
class PlayerClipStrip : public QScrollArea
{
    Q_OBJECT

public:
    PlayerClipStrip(LibraryStore &store, Navigation &nav, PlayerModel &player, QWidget *parent = nullptr);

    // The clips of the view; the chips are rebuilt only when the list of
    // identifiers or a name changes.
    void setRefs(const QList<ClipRef> &refs);
    QList<ClipChip *> chips() const { return m_chips; }
    ClipChip *chip(const QUuid &clipID) const;

private:
    void follow();
    void markCurrent();

    LibraryStore &m_store;
    Navigation &m_nav;
    PlayerModel &m_player;
    QWidget *m_row;
    QHBoxLayout *m_box;
    QList<ClipChip *> m_chips;
    QList<std::pair<QUuid, QString>> m_shown;
};

} // namespace ravesk
