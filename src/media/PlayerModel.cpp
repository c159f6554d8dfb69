#include "media/PlayerModel.h"

#include "media/LUTApplier.h"
#include "media/LookBaker.h"
#include "media/PlaybackClock.h"
#include "media/PlayerDecoder.h"
#include "media/RawSource.h"
#include "model/CardOffload.h"
#include "model/Clip.h"
#include "model/Look.h"

#include <QDir>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace ravesk {

// Each run of playback, when it stops: frames shown and dropped, at the info
// level (QT_LOGGING_RULES="ravesk.player.info=true" shows it).
Q_LOGGING_CATEGORY(playerLog, "ravesk.player", QtWarningMsg)

namespace {

// How often the frames due are looked for while playing: well under a
// frame's time, so a frame is late by at most this much.
constexpr int frameTimerMs = 4;
// Sound that stops advancing for this long gives the pictures back to the
// wall clock (the sound ended before the picture, or the device stalled).
constexpr qint64 soundStallUs = 500000;
// The pipettes' still is at most this large on each side.
constexpr int sourceImageMax = 1920;

} // namespace

PlayerModel::PlayerModel(QObject *parent) : PlayerModel(Options{}, parent) {}

PlayerModel::PlayerModel(const Options &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_clock = options.clock;
    if (!m_clock) {
        m_ownClock = std::make_unique<SteadyPlaybackClock>();
        m_clock = m_ownClock.get();
    }
    m_threads = options.threads > 0 ? options.threads : std::clamp(QThread::idealThreadCount(), 1, 4);
    m_observer.setInterval(std::max(1, options.observerIntervalMs));
    connect(&m_observer, &QTimer::timeout, this, &PlayerModel::observe);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(frameTimerMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &PlayerModel::tick);
    m_brawTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_brawTimer, &QTimer::timeout, this, &PlayerModel::tickBRAW);
}

PlayerModel::~PlayerModel()
{
    // The decode thread goes first: nothing it posts arrives afterwards.
    m_decoder.reset();
    if (m_audioOutput)
        m_audioOutput->stop();
}

void PlayerModel::ensureDecoder()
{
    if (m_decoder)
        return;
    m_decoder = std::make_unique<PlayerDecoder>(m_options.opener, m_threads, [this] {
        // Called on the decode thread: one wake-up at a time reaches the
        // main thread, which then takes everything that is ready.
        if (!m_notifyPending.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_notifyPending = false;
                    onDecoder();
                },
                Qt::QueuedConnection);
    });
}

double PlayerModel::fraction() const
{
    return m_duration > 0 ? std::min(m_seconds / m_duration, 1.0) : 0.0;
}

qint64 PlayerModel::frameCount() const
{
    return m_endIndex >= 0 ? m_endIndex + 1 : m_info.frameCount;
}

qint64 PlayerModel::lastIndex() const
{
    return std::max<qint64>(0, frameCount() - 1);
}

QImage PlayerModel::sourceImage() const
{
    if (m_isRaw) {
        if (m_rawReference.isNull()
            || (m_rawReference.width() <= sourceImageMax && m_rawReference.height() <= sourceImageMax))
            return m_rawReference;
        return m_rawReference.scaled(sourceImageMax, sourceImageMax, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (m_picture.isNull() || (m_picture.width() <= sourceImageMax && m_picture.height() <= sourceImageMax))
        return m_picture;
    return m_picture.scaled(sourceImageMax, sourceImageMax, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// ---- Published state --------------------------------------------------------

void PlayerModel::setRate(float rate)
{
    if (m_rate == rate)
        return;
    m_rate = rate;
    Q_EMIT rateChanged();
}

void PlayerModel::setSeconds(double seconds)
{
    if (m_seconds == seconds)
        return;
    m_seconds = seconds;
    Q_EMIT secondsChanged();
}

void PlayerModel::setDuration(double duration)
{
    if (m_duration == duration)
        return;
    m_duration = duration;
    Q_EMIT durationChanged();
}

void PlayerModel::setError(const QString &message)
{
    if (m_error == message)
        return;
    m_error = message;
    Q_EMIT errorChanged();
}

void PlayerModel::setWipe(bool on)
{
    if (m_wipe != on) {
        m_wipe = on;
        Q_EMIT wipeChanged();
    }
    syncReference(true);
}

void PlayerModel::setWipePosition(double position)
{
    if (m_wipePosition == position)
        return;
    m_wipePosition = position;
    Q_EMIT wipePositionChanged();
}

void PlayerModel::setPicker(std::optional<PickTarget> target)
{
    if (m_picker == target)
        return;
    m_picker = target;
    Q_EMIT pickerChanged();
}

// ---- Loading and looks ------------------------------------------------------

void PlayerModel::load(const CardOffload &card, const Clip &clip, const std::optional<Look> &look)
{
    if (card.destinationPaths.isEmpty())
        return;
    // The copy lies under its own name, or under the name it was given
    // beside a file of the same name.
    const QString path = QDir(card.destinationPaths.first()).filePath(card.copyPath(clip.relativePath, 0));
    if (m_clipID != clip.id)
        Q_EMIT clipAboutToChange();
    bool same = m_url && *m_url == path;
    // A clip that could not be opened or stopped on an error is opened
    // anew: its file may be back.
    if (same && !m_isRaw && !m_error.isEmpty())
        same = false;
    m_url = path;
    m_cardID = card.id;
    m_clipID = clip.id;
    m_fps = clip.fps.value_or(25.0);
    m_startTC = clip.timecode;
    // The clip already open keeps the length its decoder read: the decoder
    // tells it only when it opens a file, and the record may have none.
    const bool known = same && !m_isRaw && m_opened && std::isfinite(m_info.duration) && m_info.duration > 0;
    setDuration(known ? m_info.duration : clip.duration.value_or(0.0));
    Q_EMIT clipChanged();

    if (clip.isRawPlayable()) {
        setRawSettings(clip.raw);
        leaveMediaPath();
        loadBRAW(path, same, look);
        return;
    }
    if (m_isRaw || m_braw) {
        closeBRAW();
        same = false; // the media path opens the clip anew
    }

    if (!same) {
        pause();
        setError({});
        m_opened = false;
        m_info = {};
        m_endIndex = -1;
        m_frameIndex = -1;
        m_picture = m_graded = m_reference = QImage();
        m_referenceSeconds = 0;
        m_dropped = m_shown = 0;
        m_soundRate = m_soundChannels = 0;
        setSeconds(0);
        ensureDecoder();
        m_decoder->open(path, m_options.displayBound);
        requestFrame(0);
        m_observer.start();
        Q_EMIT frameChanged();
    }
    setLook(look, same);
}

void PlayerModel::setLook(const std::optional<Look> &look, bool keepTime)
{
    std::optional<QString> name = look ? std::optional<QString>(look->name) : std::nullopt;
    if (m_lookName != name) {
        m_lookName = name;
        Q_EMIT lookNameChanged();
    }
    m_cube = look ? LookBaker::cube(*look) : std::nullopt;
    rebuild(keepTime);
}

void PlayerModel::preview(const CDL &cdl, const Primaries &primaries, const std::optional<QString> &lutPath)
{
    Look edit;
    edit.name = QStringLiteral("Édition");
    edit.cdl = cdl;
    edit.lutPath = lutPath;
    edit.primaries = primaries;
    if (m_lookName != edit.name) {
        m_lookName = edit.name;
        Q_EMIT lookNameChanged();
    }
    m_cube = LookBaker::cube(edit);
    rebuild(true);
}

void PlayerModel::rebuild(bool keepTime)
{
    if (!m_url)
        return;
    if (m_isRaw) {
        // The frame on screen is decoded again with the new look.
        renderBRAW(m_brawIndex);
        return;
    }
    m_look = m_cube ? std::make_shared<const LUTApplier>(*m_cube, m_threads) : nullptr;
    ++m_lookGeneration;
    ensureDecoder();
    m_decoder->setLook(m_look, m_lookGeneration);
    // The frame on screen takes the new look at once, at the same time.
    if (!m_picture.isNull()) {
        m_graded = m_look ? m_look->applied(m_picture) : m_picture;
        m_gradedLook = m_lookGeneration;
        Q_EMIT frameChanged();
    }
    if (!keepTime) {
        pause();
        requestFrame(0);
    }
}

// ---- Transport --------------------------------------------------------------

void PlayerModel::play(float rate)
{
    if (m_isRaw) {
        playBRAW(rate); // backwards too: the clock runs either way
        return;
    }
    if (rate < 0 && (!m_opened || !canPlayBackwards())) {
        step(-int(std::floor(std::fabs(rate) * 25)));
        return;
    }
    if (rate == 0) {
        pause();
        syncReference(false);
        return;
    }
    if (!m_opened || !m_decoder)
        return;
    qint64 from = m_wanted >= 0 ? m_wanted : std::max<qint64>(0, m_frameIndex);
    if (rate > 0 && from >= lastIndex())
        from = 0; // at the end, playing starts again from the first frame
    setRate(rate);
    startRun(from);
    syncReference(false);
}

void PlayerModel::startRun(qint64 from)
{
    m_wanted = -1;
    stopSound();
    if (m_rate == 1 && m_soundRate > 0)
        startSound();
    m_runFrame = from;
    m_runClock = clockSeconds();
    // The frame on screen is not made again: decoding starts at the next.
    const int direction = m_rate < 0 ? -1 : 1;
    const bool fromShown = m_frameIndex == from && !m_picture.isNull() && from + direction >= 0
                           && from + direction <= lastIndex();
    m_countedIndex = fromShown ? from : from - direction;
    m_decoder->play(from, direction, m_soundOn, fromShown);
    m_prerollSinceUs = m_clock->nowUs();
    if (!m_runTimer.isValid()) {
        m_runTimer.start();
        m_runShown = m_shown;
        m_runDropped = m_dropped;
    }
    m_frameTimer.start();
}

void PlayerModel::pause()
{
    if (m_runTimer.isValid()) {
        const double seconds = m_runTimer.nsecsElapsed() / 1e9;
        const qint64 shown = m_shown - m_runShown;
        qCInfo(playerLog, "playback of %s at rate %g stopped: %lld frames shown in %.2f s (%.2f per second), %lld dropped",
               qPrintable(m_url.value_or(QString())), double(m_rate), shown, seconds,
               seconds > 0 ? shown / seconds : 0.0, m_dropped - m_runDropped);
        m_runTimer.invalidate();
    }
    m_frameTimer.stop();
    m_prerollSinceUs = -1;
    if (m_decoder)
        m_decoder->stop();
    stopSound();
    setRate(0);
    if (!m_wipe)
        m_referenceRate = 0;
}

void PlayerModel::togglePlay()
{
    if (m_isRaw) {
        if (m_rate != 0)
            stopBRAW();
        else
            play(1);
        return;
    }
    if (m_rate != 0) {
        pause();
        m_referenceRate = 0;
    } else {
        play(1);
    }
}

void PlayerModel::step(int frames)
{
    if (m_isRaw) {
        stopBRAW();
        const qint64 last = std::max<qint64>(1, qint64(rawFrameCount())) - 1;
        m_brawIndex = quint64(std::clamp<qint64>(qint64(m_brawIndex) + frames, 0, last));
        renderBRAW(m_brawIndex);
        return;
    }
    if (!m_url || !m_decoder)
        return;
    const qint64 base = m_wanted >= 0 ? m_wanted : std::max<qint64>(0, m_frameIndex);
    pause();
    qint64 index = base + frames;
    if (m_opened)
        index = std::min(index, lastIndex());
    requestFrame(std::max<qint64>(0, index));
    m_forceReference = true;
}

void PlayerModel::seek(double fraction)
{
    fraction = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    if (m_isRaw && m_braw) {
        const quint64 count = rawFrameCount();
        // Halves away from zero: 49.5 shows frame 50.
        const quint64 index = count > 0 ? quint64(std::llround(fraction * double(count - 1))) : 0;
        m_brawIndex = index;
        if (m_rate != 0)
            m_brawClock = RawClock{m_clock->nowUs(), index, double(m_rate)};
        renderBRAW(index);
        return;
    }
    if (m_duration <= 0 || !m_decoder)
        return;
    const double fps = m_opened ? m_info.fps : m_fps;
    qint64 index = std::llround(fraction * m_duration * fps);
    if (m_opened)
        index = std::min(index, lastIndex());
    index = std::max<qint64>(0, index);
    m_forceReference = true;
    if (m_rate != 0 && m_opened)
        startRun(index);
    else
        requestFrame(index);
}

void PlayerModel::requestFrame(qint64 index)
{
    m_wanted = index;
    m_decoder->requestFrame(index);
}

// ---- The reference picture --------------------------------------------------

bool PlayerModel::referenceNeedsSeek(double gap, bool force)
{
    if (std::isnan(gap))
        return false;
    return force || std::fabs(gap) > referenceTolerance;
}

void PlayerModel::syncReference(bool force)
{
    if (m_isRaw)
        return; // every RAW decode brings its own reference
    if (m_wipe) {
        const double seconds = m_frameIndex >= 0 ? m_frameIndex / m_info.fps : std::nan("");
        if (referenceNeedsSeek(seconds - m_referenceSeconds, force)) {
            m_reference = m_picture;
            m_referenceSeconds = seconds;
            Q_EMIT frameChanged();
        }
        m_referenceRate = m_rate;
    } else {
        m_referenceRate = 0;
    }
}

// ---- Frames and time --------------------------------------------------------

void PlayerModel::observe()
{
    if (!m_url || m_isRaw)
        return;
    setSeconds(m_frameIndex >= 0 && m_info.fps > 0 ? m_frameIndex / m_info.fps : 0.0);
    syncReference(false);
}

void PlayerModel::onDecoder()
{
    if (!m_decoder)
        return;
    PlayerDecoder::Events events = m_decoder->takeEvents();
    if (events.opened) {
        m_opened = events.opened->ok;
        if (m_opened) {
            m_info = events.opened->info;
            m_soundRate = events.opened->soundRate;
            m_soundChannels = events.opened->soundChannels;
            if (std::isfinite(m_info.duration) && m_info.duration > 0)
                setDuration(m_info.duration);
        }
    }
    if (events.endIndex >= 0) {
        m_endIndex = events.endIndex;
        // The clip is shorter than its container said: the frame asked for
        // lies past its end, its last frame stands in.
        if (m_wanted > m_endIndex)
            requestFrame(m_endIndex);
    }
    if (events.still && events.still->index == m_wanted && m_rate == 0) {
        m_wanted = -1;
        show(std::move(*events.still));
        if (m_forceReference) {
            m_forceReference = false;
            syncReference(true);
        }
    }
    if (!events.error.isEmpty()) {
        pause();
        m_wanted = -1;
        setError(events.error);
    }
    if (m_rate != 0)
        tick();
}

void PlayerModel::show(PlayerFrame &&frame)
{
    // Frames of the run the clock passed without showing them: counted from
    // the last frame of the run accounted for, so that a seek while playing
    // (a run started elsewhere) is not taken for dropped frames.
    if (m_rate != 0 && std::fabs(m_rate) == 1) {
        const qint64 direction = m_rate < 0 ? -1 : 1;
        const qint64 skipped = (frame.index - m_countedIndex) * direction - 1;
        if (skipped > 0)
            m_dropped += skipped;
        m_countedIndex = frame.index;
    }
    m_frameIndex = frame.index;
    m_picture = std::move(frame.picture);
    if (frame.look == m_lookGeneration) {
        m_graded = std::move(frame.graded);
    } else { // made before the look changed
        m_graded = m_look ? m_look->applied(m_picture) : m_picture;
    }
    m_gradedLook = m_lookGeneration;
    ++m_shown;
    if (m_wipe && m_referenceRate != 0) {
        // The reference plays along with the main picture.
        m_reference = m_picture;
        m_referenceSeconds = m_frameIndex / m_info.fps;
    }
    Q_EMIT frameChanged();
}

double PlayerModel::clockSeconds() const
{
    if (m_soundOn)
        return m_audioOutput->playedUs() / 1e6;
    return m_clock->nowUs() / 1e6;
}

void PlayerModel::tick()
{
    if (!m_decoder || m_rate == 0)
        return;
    if (m_prerollSinceUs >= 0) {
        // The clock starts when the first pictures of the run are ready (or
        // all there are before the end), or after the longest wait.
        const qint64 left = m_rate > 0 ? lastIndex() - m_runFrame : m_runFrame;
        const int wanted = int(std::clamp<qint64>(left, 0, prerollFrames));
        if (m_decoder->queued() < wanted && m_decoder->filling()
            && m_clock->nowUs() - m_prerollSinceUs < qint64(prerollMaxMs) * 1000)
            return;
        m_prerollSinceUs = -1;
        m_runClock = clockSeconds();
        m_lastPlayedUs = -1;
        m_lastPlayedWallUs = m_clock->nowUs();
    }
    if (m_soundOn) {
        feedSound();
        const qint64 played = m_audioOutput->playedUs();
        const qint64 now = m_clock->nowUs();
        if (played != m_lastPlayedUs) {
            m_lastPlayedUs = played;
            m_lastPlayedWallUs = now;
        } else if (now - m_lastPlayedWallUs > soundStallUs) {
            // The sound stopped: the pictures go on by the wall clock.
            const double at = m_runFrame + m_rate * (clockSeconds() - m_runClock) * m_info.fps;
            stopSound();
            m_runFrame = qint64(std::floor(at));
            m_runClock = clockSeconds();
        }
    }
    double target = m_runFrame + m_rate * (clockSeconds() - m_runClock) * m_info.fps;
    const qint64 last = lastIndex();
    bool atEnd = false;
    if (m_rate > 0 && target >= last) {
        target = double(last);
        atEnd = true;
    } else if (m_rate < 0 && target <= 0) {
        target = 0;
        atEnd = true;
    }
    m_decoder->setTarget(target);
    if (std::optional<PlayerFrame> frame = m_decoder->takeDue(target))
        show(std::move(*frame));
    // The end: the last frame (or the first, backwards) is on screen, or the
    // decoder met the end of the clip before its announced length.
    const bool endShown = m_rate > 0 ? m_frameIndex >= last : m_frameIndex <= 0;
    if ((atEnd && endShown) || (m_endIndex >= 0 && m_rate > 0 && m_frameIndex >= m_endIndex
                                && m_decoder->queueEmpty())) {
        pause();
        observe();
    }
}

// ---- Sound ------------------------------------------------------------------

void PlayerModel::startSound()
{
    m_soundOn = false;
    if (!m_audioOutput)
        m_audioOutput = m_options.audio ? m_options.audio() : systemAudioOutput();
    if (!m_audioOutput)
        return;
    m_soundOn = m_audioOutput->start(m_soundRate, m_soundChannels);
    m_lastPlayedUs = -1;
    m_lastPlayedWallUs = m_clock->nowUs();
    m_soundPending.clear();
}

void PlayerModel::stopSound()
{
    if (m_soundOn && m_audioOutput)
        m_audioOutput->stop();
    m_soundOn = false;
    m_soundPending.clear();
}

void PlayerModel::feedSound()
{
    qint64 free = m_audioOutput->bytesFree();
    while (free > 0) {
        if (m_soundPending.isEmpty())
            m_soundPending = m_decoder->takeSound(free);
        if (m_soundPending.isEmpty())
            return;
        const qint64 written = m_audioOutput->write(m_soundPending.constData(), m_soundPending.size());
        if (written <= 0)
            return;
        m_soundPending.remove(0, written);
        free -= written;
    }
}

} // namespace ravesk

namespace ravesk {

// ---- The RAW path -----------------------------------------------------------

void PlayerModel::setRawSettings(const std::optional<RawSettings> &settings)
{
    if (m_rawSettings == settings)
        return;
    m_rawSettings = settings;
    Q_EMIT rawSettingsChanged();
}

quint64 PlayerModel::rawFrameCount() const
{
    return m_braw ? m_braw->source().frameCount : 0;
}

double PlayerModel::rawFrameRate() const
{
    const double rate = m_braw ? m_braw->source().frameRate : 0;
    return rate > 0 ? rate : 25.0;
}

// The media path shows nothing while a RAW clip is open: its decoder (and the
// file it holds open) goes, and comes back with the next media clip.
void PlayerModel::leaveMediaPath()
{
    pause();
    m_observer.stop();
    m_decoder.reset();
    m_opened = false;
    m_info = {};
    m_endIndex = -1;
    m_frameIndex = -1;
    m_wanted = -1;
    m_picture = m_graded = m_reference = QImage();
    m_referenceSeconds = 0;
    m_soundRate = m_soundChannels = 0;
    setError({});
}

void PlayerModel::loadBRAW(const QString &path, bool same, const std::optional<Look> &look)
{
    std::optional<QString> name = look ? std::optional<QString>(look->name) : std::nullopt;
    if (m_lookName != name) {
        m_lookName = name;
        Q_EMIT lookNameChanged();
    }
    m_cube = look ? LookBaker::cube(*look) : std::nullopt;

    if (!same || !m_braw) {
        stopBRAW();
        m_braw = m_options.rawOpener ? m_options.rawOpener(path) : RawPlayback::open(path);
        m_brawIndex = 0;
        m_rawImage = m_rawReference = QImage();
        m_dropped = m_shown = 0;
        setSeconds(0);
        Q_EMIT frameChanged();
    }
    const bool wasRaw = m_isRaw;
    const bool wasGPU = m_rawUsesGPU;
    m_isRaw = m_braw != nullptr;
    m_rawUsesGPU = m_braw && m_braw->source().usesGPU;
    if (wasRaw != m_isRaw || wasGPU != m_rawUsesGPU)
        Q_EMIT rawChanged();
    // A clip no decoder can open shows nothing, and says nothing.
    if (!m_braw)
        return;
    m_fps = rawFrameRate();
    setDuration(double(rawFrameCount()) / rawFrameRate());
    renderBRAW(m_brawIndex);
}

void PlayerModel::closeBRAW()
{
    stopBRAW();
    m_braw.reset();
    const bool was = m_isRaw || m_rawUsesGPU;
    m_isRaw = false;
    m_rawUsesGPU = false;
    m_rawImage = m_rawReference = QImage();
    if (was)
        Q_EMIT rawChanged();
}

void PlayerModel::renderBRAW(quint64 index)
{
    if (!m_braw)
        return;
    setSeconds(double(index) / rawFrameRate());
    if (m_brawBusy) {
        m_brawPending = index; // a later request replaces this one
        return;
    }
    m_brawBusy = true;
    const RawSource::Quality quality = m_rate != 0 ? RawSource::Quality::playback : RawSource::Quality::still;
    QPointer<PlayerModel> self(this);
    m_braw->decode(index, quality, m_rawSettings, m_cube, [self](const QImage &graded, const QImage &raw) {
        if (!self)
            return;
        self->m_brawBusy = false;
        // A frame that failed to decode leaves the previous one on screen.
        bool shown = false;
        if (!graded.isNull()) {
            self->m_rawImage = graded;
            shown = true;
        }
        if (!raw.isNull()) {
            self->m_rawReference = raw;
            shown = true;
        }
        if (shown) {
            ++self->m_shown;
            Q_EMIT self->frameChanged();
        }
        if (const std::optional<quint64> next = std::exchange(self->m_brawPending, std::nullopt))
            self->renderBRAW(*next);
    });
}

void PlayerModel::playBRAW(float rate)
{
    if (!m_braw)
        return;
    if (rate == 0) {
        stopBRAW();
        return;
    }
    // Playing forward from the last frame starts again from the first.
    if (rate > 0 && m_brawIndex + 1 >= rawFrameCount())
        m_brawIndex = 0;
    setRate(rate);
    m_brawClock = RawClock{m_clock->nowUs(), m_brawIndex, double(rate)};
    m_brawTimer.start(std::max(1, int(std::lround(1000.0 / std::max(rawFrameRate(), 1.0)))));
}

void PlayerModel::tickBRAW()
{
    if (!m_braw || !m_brawClock)
        return;
    const double elapsed = double(m_clock->nowUs() - m_brawClock->startUs) / 1e6;
    double target = m_brawClock->rate * (elapsed * rawFrameRate()) + double(m_brawClock->startFrame);
    const quint64 count = rawFrameCount();
    const double last = count > 0 ? double(count - 1) : 0.0;
    if (target >= last || target <= 0) {
        // The end, or the start when playing backwards.
        m_brawIndex = quint64(std::clamp(target, 0.0, last));
        stopBRAW();
        renderBRAW(m_brawIndex);
        return;
    }
    const quint64 i = quint64(target);
    if (i == m_brawIndex)
        return;
    // Frames the playhead passed over were never shown.
    const quint64 gap = i > m_brawIndex ? i - m_brawIndex : m_brawIndex - i;
    if (gap > 1)
        m_dropped += qint64(gap - 1);
    m_brawIndex = i;
    if (m_brawBusy) {
        // The decoder is late: this frame is skipped, a later tick shows a
        // later one, and the time goes on.
        ++m_dropped;
        setSeconds(target / rawFrameRate());
    } else {
        renderBRAW(i);
    }
}

void PlayerModel::stopBRAW()
{
    m_brawTimer.stop();
    m_brawClock.reset();
    const float was = m_rate;
    setRate(0);
    // The frame on screen is decoded again at still quality.
    if (was != 0 && m_isRaw)
        renderBRAW(m_brawIndex);
}

} // namespace ravesk
