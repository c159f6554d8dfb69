#pragma once

#include "media/PlayerModel.h"
#include "model/CDL.h"
#include "model/ClipRef.h"
#include "model/IdSet.h"
#include "model/Look.h"
#include "model/Primaries.h"
#include "model/RawSettings.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

namespace ravesk {

class AppLog;
class LibraryStore;
class Navigation;

// The one editor of the grade shown on the grading screens: the CDL, primary
// grade, LUT and RAW settings being edited, shown live on the player and
// stored on the clip on screen 400 ms after the last change. It also applies
// the grade to sets of clips, keeps a grade clipboard, turns the grade into a
// production look or updates one, walks the clips of the grading strip, and
// sets lift and gain from the picture (black and white pipettes, automatic
// balance).
//
// A pending commit belongs to the clip it was made on: it is stored when its
// delay ends if the player still shows that clip, at once when the player is
// about to show another clip, and at once on flush() (quit). It is never
// written to another clip. A pipette or balance whose frame comes back after
// the player moved to another clip is dropped the same way.
//
// The session starts neutral and loads a clip's grade only when asked
// (loadFromClip()). Main thread only; its commits and samplings run there.
class GradeSession : public QObject
{
    Q_OBJECT

public:
    // The copied grade: RAW settings and the edited look are not part of it.
    struct Clipboard
    {
        CDL cdl;
        Primaries primaries;
        std::optional<QString> lutPath;

        bool operator==(const Clipboard &) const = default;
    };

    static constexpr int defaultCommitDelayMs = 400;

    // Installs the player's pick callback (any earlier one is replaced); it
    // holds the session weakly.
    GradeSession(LibraryStore &store, PlayerModel &player, Navigation &nav, AppLog &log,
                 QObject *parent = nullptr);
    ~GradeSession() override;

    // ---- The edit -----------------------------------------------------------------
    // Callers change the CDL, primaries and LUT, then call preview(); RAW
    // settings change through setRaw().
    const CDL &cdl() const { return m_cdl; }
    void setCdl(const CDL &cdl);
    const Primaries &primaries() const { return m_primaries; }
    void setPrimaries(const Primaries &primaries);
    const std::optional<QString> &lutPath() const { return m_lutPath; }
    void setLutPath(const std::optional<QString> &path);
    const RawSettings &raw() const { return m_raw; }
    // The production look the edit started from or is bound to.
    const std::optional<QUuid> &editingLookID() const { return m_editingLookID; }
    // The looks library ends the editing of a look it deletes.
    void setEditingLookID(const std::optional<QUuid> &id);
    const std::optional<Clipboard> &clipboard() const { return m_clipboard; }

    // The clips of the grading strip in display order; written by the strip.
    const QList<QUuid> &order() const { return m_order; }
    void setOrder(const QList<QUuid> &order) { m_order = order; }

    // The clip the player shows, as the library holds it now.
    std::optional<ClipRef> ref() const;

    // ---- Operations ---------------------------------------------------------------
    // The grade stored on the clip on screen (its effective look, its own
    // look and RAW settings); nothing without a clip. Neither previews nor
    // commits.
    void loadFromClip();
    // Starts editing a production look and previews it.
    void select(const Look &look);
    // Shows the edit on the player and restarts the delayed commit; nothing
    // while no media is loaded.
    void preview();
    // Restarts the commit delay for the clip on screen; without a clip, a
    // pending commit is left as it is.
    void scheduleCommit();
    // Stores the edit on the clips: the edited look where its LUT is the
    // edit's, else the look that carries the LUT alone; the CDL and
    // primaries where they differ from that look (or from neutral); the RAW
    // settings when the player shows a RAW clip, on clips of its RAW kind.
    // Unless quiet, the player shows the stored result and the journal says
    // how many identifiers it was given.
    void applyEdit(const IdSet &clipIDs, bool quiet);
    // The look that carries the edit's LUT alone, created (named after the
    // LUT file) when the production has none; none without a LUT.
    std::optional<QUuid> lutLookID();
    // The clip on screen shows its stored look again.
    void refreshPlayer();
    // Appends the edit to the production's looks and edits that look.
    Look saveAsLook();
    // Writes the edit into a production look (name and date kept).
    void updateLook(const QUuid &lookID);
    // Assigns a look to clips, removing their own CDL and primaries.
    void applyLook(const Look &look, const IdSet &clipIDs);
    void copyGrade();
    // Loads the clipboard into the editor and stores it on the clips, or on
    // the clip on screen when the set is empty.
    void pasteGrade(const IdSet &clipIDs);
    // Opens the clip that many places away in the strip order (no wrap).
    void step(int offset);
    void setRaw(const RawSettings &settings);

    // ---- The pending commit -------------------------------------------------------
    bool commitPending() const { return m_commitTimer.isActive(); }
    // The clip the pending commit is for.
    const std::optional<QUuid> &pendingClipID() const { return m_pendingClipID; }
    // Stores a pending commit now, if the player still shows its clip. Called
    // before the player changes clips and when the application quits.
    void flush();
    // The delay after the last change; tests shorten it.
    int commitDelayMs() const { return m_commitTimer.interval(); }
    void setCommitDelayMs(int ms) { m_commitTimer.setInterval(ms); }

    // ---- Pipettes and automatic balance -------------------------------------------
    // Arms the pipette, or disarms it when it is already armed.
    void startPick(PlayerModel::PickTarget target);
    // Sets the three channel gains so that the whole frame's average is grey.
    void autoBalance();
    // A pipette or a balance is waiting for its frame.
    bool sampling() const { return m_sampling > 0; }
    // The colour through the edit's CDL and white balance.
    std::array<double, 3> balanced(const std::array<double, 3> &colour) const;
    // The mean red, green and blue (each clamped to 0...1, stored values,
    // no colour conversion) of the whole image, or, with a point given as
    // fractions of the width and height from the top-left corner, of the
    // square of side max(min(W, H) × 0.012, 4) pixels centred there, cut to
    // the image (pixels partly inside the square count for their share).
    // None when that area is empty.
    static std::optional<std::array<double, 3>> average(const QImage &image,
                                                        const std::optional<QPointF> &around = std::nullopt);

Q_SIGNALS:
    void cdlChanged();
    void primariesChanged();
    void lutPathChanged();
    void rawChanged();
    void editingLookIDChanged();
    void clipboardChanged();

private:
    void pick(PlayerModel::PickTarget target, double x, double y);
    void commitNow();
    void setRawValue(const RawSettings &raw);
    // Hands the ungraded frame on screen to `use` from the event loop, with
    // the clip it was asked for; waits for a clip's first frame.
    void withSourceImage(std::function<void(const QImage &image, bool sameClip)> use);

    LibraryStore &m_store;
    PlayerModel &m_player;
    Navigation &m_nav;
    AppLog &m_log;

    CDL m_cdl;
    Primaries m_primaries = Primaries::identity();
    std::optional<QString> m_lutPath;
    RawSettings m_raw;
    std::optional<QUuid> m_editingLookID;
    std::optional<Clipboard> m_clipboard;
    QList<QUuid> m_order;

    QTimer m_commitTimer;
    std::optional<QUuid> m_pendingClipID;
    int m_sampling = 0;
};

} // namespace ravesk
