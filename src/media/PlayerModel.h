#pragma once

#include "media/AudioOutput.h"
#include "media/FrameSource.h"
#include "media/LUTCube.h"
#include "model/CDL.h"
#include "model/Primaries.h"
#include "model/RawSettings.h"

#include <QImage>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace ravesk {

struct CardOffload;
struct Clip;
struct Look;
class LUTApplier;
class PlaybackClock;
class PlayerDecoder;
struct PlayerFrame;
class RawPlayback;

// The one clip player of the application, shared by the quality-control and
// grading pages, the viewer, the scopes and the menus. It plays the first copy
// of a clip with the current look on every frame, keeps the ungraded picture
// of the same frame as the reference of the before/after wipe, steps frame by
// frame both ways, shuttles forward and back (J/K/L), and publishes its time
// at most 25 times a second.
//
// Pictures are decoded on the player's own thread (PlayerDecoder) from a
// FrameSource: FFmpeg for the clips it reads. The sound plays through an
// AudioOutput at rate 1 and then paces the pictures; otherwise, and on a
// machine without an audio device, the wall clock does, silently. All state
// lives on the main thread.
//
// Blackmagic RAW (and RED) clips take another path while a decoder for them
// is available: frames are decoded one at a time by a RawPlayback, with the
// look and without it, and playing follows a timer and a clock that skip the
// frames the decoder cannot deliver in time rather than queue them.
class PlayerModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUuid cardID READ cardID NOTIFY clipChanged)
    Q_PROPERTY(QUuid clipID READ clipID NOTIFY clipChanged)
    Q_PROPERTY(double seconds READ seconds NOTIFY secondsChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(float rate READ rate NOTIFY rateChanged)
    Q_PROPERTY(QString lookName READ lookName NOTIFY lookNameChanged)
    Q_PROPERTY(bool wipe READ wipe WRITE setWipe NOTIFY wipeChanged)
    Q_PROPERTY(double wipePosition READ wipePosition WRITE setWipePosition NOTIFY wipePositionChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(bool isRaw READ isRaw NOTIFY rawChanged)
    Q_PROPERTY(bool rawUsesGPU READ rawUsesGPU NOTIFY rawChanged)

public:
    enum class PickTarget { black, white };
    using OnPick = std::function<void(PickTarget target, double x, double y)>;
    // Opens a RAW clip's decoder; none when the clip cannot be decoded.
    using RawOpener = std::function<std::unique_ptr<RawPlayback>(const QString &path)>;

    // What is not the machine's own by default: tests give a clock they move
    // and an audio output they read.
    struct Options
    {
        PlaybackClock *clock = nullptr; // null: the steady clock; not owned
        AudioOutputFactory audio;       // empty: the machine's default device
        FrameSourceOpener opener;       // empty: FFmpeg
        int threads = 0;                // decoding and grading threads; 0: up to 4
        QSize displayBound{1920, 1080}; // pictures are decoded to fit inside
        int observerIntervalMs = 40;    // the time observer: 25 times a second
        RawOpener rawOpener;            // empty: the RAW decoders of the machine
    };

    explicit PlayerModel(QObject *parent = nullptr);
    PlayerModel(const Options &options, QObject *parent = nullptr);
    ~PlayerModel() override;

    // The published state.
    std::optional<QUuid> cardIDValue() const { return m_cardID; }
    std::optional<QUuid> clipIDValue() const { return m_clipID; }
    QUuid cardID() const { return m_cardID.value_or(QUuid()); }
    QUuid clipID() const { return m_clipID.value_or(QUuid()); }
    double seconds() const { return m_seconds; }
    double duration() const { return m_duration; }
    float rate() const { return m_rate; }
    QString lookName() const { return m_lookName.value_or(QString()); }
    std::optional<QString> lookNameValue() const { return m_lookName; }
    bool wipe() const { return m_wipe; }
    void setWipe(bool on);
    double wipePosition() const { return m_wipePosition; }
    void setWipePosition(double position);
    std::optional<PickTarget> picker() const { return m_picker; }
    void setPicker(std::optional<PickTarget> target);
    OnPick onPick;
    // Why the clip cannot be shown or stopped playing, in French; empty
    // while all is well. Cleared when another clip is loaded.
    QString errorMessage() const { return m_error; }

    // Plain fields for the views' timecode and the grading screens.
    double fps() const { return m_fps; }
    std::optional<QString> startTC() const { return m_startTC; }
    std::optional<QString> url() const { return m_url; }
    const std::optional<LUTCube> &cube() const { return m_cube; }
    bool hasClip() const { return m_url.has_value(); }
    // seconds / duration, at most 1; 0 without a duration.
    double fraction() const;

    // The RAW path. `isRaw` while a RAW clip is open on it; `rawImage` is the
    // last frame decoded with the look, `rawReference` the same frame
    // without it (both null until the first decode of the clip ends).
    bool isRaw() const { return m_isRaw; }
    bool rawUsesGPU() const { return m_rawUsesGPU; }
    QImage rawImage() const { return m_rawImage; }
    QImage rawReference() const { return m_rawReference; }
    quint64 brawIndex() const { return m_brawIndex; }
    // The development settings applied to every RAW decode: the clip's own on
    // load, then the grading session's. Setting them does not decode; the
    // session asks for the frame again with renderBRAW().
    const std::optional<RawSettings> &rawSettings() const { return m_rawSettings; }
    void setRawSettings(const std::optional<RawSettings> &settings);
    // Shows frame n of the RAW clip: at most one decode runs at a time, and a
    // request made meanwhile waits, replaced by any later one.
    void renderBRAW(quint64 index);
    // Stops RAW playback; the frame on screen is decoded again at still
    // quality when it was playing.
    void stopBRAW();

    // The frame on screen: its index, the graded picture as shown, and the
    // ungraded reference picture the wipe shows beside it (on the RAW path,
    // the RAW frame index and pictures).
    qint64 frameIndex() const { return m_isRaw ? qint64(m_brawIndex) : m_frameIndex; }
    QImage currentFrame() const { return m_isRaw ? m_rawImage : m_graded; }
    QImage referenceFrame() const { return m_isRaw ? m_rawReference : m_reference; }
    // The ungraded frame on screen for the pipettes and the automatic
    // balance, at most 1920 pixels on each side; null without a frame.
    QImage sourceImage() const;
    // Frames the playhead passed without showing them since the clip was
    // loaded (a machine too slow for the clip).
    qint64 droppedFrames() const { return m_dropped; }
    qint64 shownFrames() const { return m_shown; }
    qint64 frameCount() const;
    // The clip plays backwards frame by frame (every frame decodes alone);
    // other clips step back instead of playing backwards.
    bool canPlayBackwards() const { return m_info.intraOnly; }
    bool soundPlaying() const { return m_audioOutput != nullptr && m_soundOn; }
    // Playing has been asked for and the first pictures are being made: the
    // clock (and the sound) start once they are ready, so the first frames
    // are not late before the decoder has had a chance to make them.
    bool prerolling() const { return m_prerollSinceUs >= 0; }

    // Pictures ready before the clock starts, and the longest wait for them.
    static constexpr int prerollFrames = 3;
    static constexpr int prerollMaxMs = 500;

    // Opens a clip from its card's first copy; nothing for a card without a
    // destination. The clip already shown keeps its position and play state;
    // another one starts at its first frame, paused.
    void load(const CardOffload &card, const Clip &clip, const std::optional<Look> &look);
    // Shows a look (none: the ungraded picture).
    void setLook(const std::optional<Look> &look, bool keepTime);
    // Shows an unsaved grade as the look "Édition"; stores nothing.
    void preview(const CDL &cdl, const Primaries &primaries, const std::optional<QString> &lutPath);
    // A rate of 0 pauses; negative rates play backwards where the clip can,
    // else step back ⌊|rate| × 25⌋ frames.
    void play(float rate);
    void step(int frames);
    void togglePlay();
    void seek(double fraction);
    // Brings the reference picture to the main one: when forced, or when the
    // two are more than 0.08 s apart.
    void syncReference(bool force);

    // How far apart the reference may drift before it is brought back.
    static constexpr double referenceTolerance = 0.08;
    // Whether the reference must be brought back: forced, or drifted more
    // than the tolerance; never on a gap that is not a number.
    static bool referenceNeedsSeek(double gap, bool force);

Q_SIGNALS:
    // Another clip is about to be loaded: the clip shown until now is still
    // the player's (its identifier, its frame). Edits waiting for it are
    // stored before it goes.
    void clipAboutToChange();
    void clipChanged();
    void secondsChanged();
    void durationChanged();
    void rateChanged();
    void lookNameChanged();
    void wipeChanged();
    void wipePositionChanged();
    void pickerChanged();
    void errorChanged();
    // A new picture is on screen (every frame shown, not throttled).
    void frameChanged();
    // The RAW path was entered or left, or its decoder changed.
    void rawChanged();
    void rawSettingsChanged();

private:
    void ensureDecoder();
    void rebuild(bool keepTime);
    void observe();
    void onDecoder();
    void tick();
    void show(PlayerFrame &&frame);
    void pause();
    void startRun(qint64 from);
    void requestFrame(qint64 index);
    void setRate(float rate);
    void setSeconds(double seconds);
    void setDuration(double duration);
    void setError(const QString &message);
    void startSound();
    void stopSound();
    void feedSound();
    double clockSeconds() const;
    qint64 lastIndex() const;
    void leaveMediaPath();
    void loadBRAW(const QString &path, bool same, const std::optional<Look> &look);
    void closeBRAW();
    void playBRAW(float rate);
    void tickBRAW();
    quint64 rawFrameCount() const;
    double rawFrameRate() const;

    Options m_options;
    std::unique_ptr<PlaybackClock> m_ownClock;
    PlaybackClock *m_clock = nullptr;
    int m_threads = 1;
    std::unique_ptr<PlayerDecoder> m_decoder;
    QTimer m_observer;  // publishes the time
    QTimer m_frameTimer; // shows the frames due while playing

    std::optional<QUuid> m_cardID;
    std::optional<QUuid> m_clipID;
    double m_seconds = 0;
    double m_duration = 0;
    float m_rate = 0;
    std::optional<QString> m_lookName;
    bool m_wipe = false;
    double m_wipePosition = 0.5;
    std::optional<PickTarget> m_picker;
    QString m_error;
    double m_fps = 25;
    std::optional<QString> m_startTC;
    std::optional<QString> m_url;
    std::optional<LUTCube> m_cube;
    std::shared_ptr<const LUTApplier> m_look;
    quint64 m_lookGeneration = 0;

    // The clip as the decoder opened it.
    bool m_opened = false;
    FrameSourceInfo m_info;
    qint64 m_endIndex = -1;
    int m_soundRate = 0;
    int m_soundChannels = 0;

    // The frame on screen.
    qint64 m_frameIndex = -1;
    // The last frame of the playing run shown or counted as dropped.
    qint64 m_countedIndex = -1;
    QImage m_picture;
    QImage m_graded;
    quint64 m_gradedLook = 0;
    qint64 m_wanted = -1;         // the still asked for and not yet shown
    bool m_forceReference = false; // bring the reference along with that still
    qint64 m_dropped = 0;
    qint64 m_shown = 0;

    // The reference (ungraded) picture of the wipe, and where it stands.
    QImage m_reference;
    double m_referenceSeconds = 0;
    float m_referenceRate = 0;

    // The playing run: the frame and clock time it started from.
    qint64 m_runFrame = 0;
    double m_runClock = 0;
    qint64 m_runWallUs = 0;
    qint64 m_prerollSinceUs = -1; // on the player's clock; -1 once the clock runs
    // The run's figures for the log: since when it plays, and the counts then.
    QElapsedTimer m_runTimer;
    qint64 m_runShown = 0;
    qint64 m_runDropped = 0;
    std::unique_ptr<AudioOutput> m_audioOutput;
    bool m_soundOn = false;
    std::atomic<bool> m_notifyPending{false};
    qint64 m_lastPlayedUs = -1;
    qint64 m_lastPlayedWallUs = 0;
    QByteArray m_soundPending;

    // The RAW path.
    struct RawClock
    {
        qint64 startUs = 0;
        quint64 startFrame = 0;
        double rate = 0;
    };
    bool m_isRaw = false;
    bool m_rawUsesGPU = false;
    std::unique_ptr<RawPlayback> m_braw;
    quint64 m_brawIndex = 0;
    bool m_brawBusy = false;
    std::optional<quint64> m_brawPending;
    QTimer m_brawTimer;
    std::optional<RawClock> m_brawClock;
    QImage m_rawImage;
    QImage m_rawReference;
    std::optional<RawSettings> m_rawSettings;
};

} // namespace ravesk
