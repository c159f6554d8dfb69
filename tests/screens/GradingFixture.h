#pragma once

// The objects the grading screens work on (PlayerGraph.h), over a library of
// small clips made with the ffmpeg tool, whose toasts stay until a test
// dismisses them. RAW clips open on a stand-in decoder giving grey frames.

#include "../media/FfmpegClips.h"
#include "../media/PlayerGraph.h"

#include "model/MediaSupport.h"
#include "model/Pick.h"
#include "model/PickerFake.h"

#include <QTemporaryDir>
#include <QTest>

namespace ravesk::test {

class GradingFixture : public PlayerGraph
{
public:
    QTemporaryDir dir;
    // The file and folder pickers while a test runs, empty at its start.
    PickerFake picker;

    // The clips of the card, made once per test process.
    static QStringList clipNames() { return {"a.mov", "b.mov", "c.mov", "x.braw", "y.R3D"}; }

    bool makeMedia()
    {
        MediaSupport::setBrawAvailable(true);
        const QStringList rgb = {"-c:v", "png", "-pix_fmt", "rgb24"};
        auto plain = [&](const QString &colour) {
            return QStringList{"-f", "lavfi", "-i",
                               QStringLiteral("color=c=%1:size=160x90:rate=25:duration=0.4").arg(colour)}
                   + rgb;
        };
        return makeClips(dir.path(), {{"a.mov", plain("0x806040")}, {"b.mov", plain("0x404040")},
                                      {"c.mov", plain("0xc0c0c0")}})
                   .size()
               == 3;
    }

    // Fresh objects and library, and the fake pickers; `metadata` gives
    // camera values by clip name.
    void start(const QMap<QString, QMap<QString, QString>> &metadata = {})
    {
        build(greyRaw(10));
        // Toasts stay while a test counts them, however slow the machine.
        toasts->setLifetimes(600000, 600000);
        setShoot(oneCardShoot(QStringLiteral("Film"), dir.path(), clipNames(), [&](Clip &clip) {
            clip.scene = QStringLiteral("12");
            clip.shot = QStringLiteral("3");
            clip.cameraMetadata = metadata.value(clip.fileName);
        }));
        picker = PickerFake{};
        Pick::setPicker(&picker);
    }

    void stop()
    {
        Pick::setPicker(nullptr);
        reset();
    }

    // Loads the clip into the player and waits for its first frame.
    bool open(const QString &name)
    {
        return load(name)
               && QTest::qWaitFor([&] { return !player->sourceImage().isNull() || !player->errorMessage().isEmpty(); },
                                  60000)
               && player->errorMessage().isEmpty();
    }

    QStringList toastTexts() const
    {
        QStringList texts;
        for (const Toast &t : toasts->toasts())
            texts.append(t.title + QStringLiteral(": ") + t.detail);
        return texts;
    }

    void clearToasts()
    {
        for (const Toast &t : QList<Toast>(toasts->toasts()))
            toasts->dismiss(t.id);
    }

    QList<LogEntry> entries(LogEntry::Level level) const
    {
        QList<LogEntry> found;
        for (const LogEntry &e : log->entries())
            if (e.level == level)
                found.append(e);
        return found;
    }
};

} // namespace ravesk::test
