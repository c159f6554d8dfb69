#pragma once

#include "platform/BackgroundWork.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace ravesk {

class AppLog;

// Looks at start whether the two RAW decoders can be used, off the main
// thread at a low priority, and tells the journal: one line for Blackmagic
// RAW, then one for RED. The status texts are meant for the splash window.
// Loading a decoder library may take seconds; nothing waits for the probe.
class DecoderProbe : public QObject
{
    Q_OBJECT

public:
    // What was found for one decoder.
    struct Decoder
    {
        bool available = false;
        // The folder the library was loaded from, when known.
        std::optional<QString> location;
        // Whether this build can use the decoder at all.
        bool compiledIn = true;
        // Why a library that was found cannot be used (French).
        std::optional<QString> problem;
    };
    // How each decoder is looked at; called on the probe's thread.
    using Reader = std::function<Decoder()>;

    // The journal is not owned and must outlive the probe's end.
    explicit DecoderProbe(AppLog *log, QObject *parent = nullptr);

    // Tests replace the real look-ups.
    void setReaders(Reader braw, Reader red);

    // Starts the probe once the event loop runs; returns at once.
    void start();

    static QString brawLine(const Decoder &braw);
    static QString redLine(const Decoder &red);

    // The readers of this build.
    static Decoder readBraw();
    static Decoder readRed();

Q_SIGNALS:
    // "Chargement de Blackmagic RAW", "Chargement du SDK RED", then "Prêt".
    void statusChanged(const QString &status);
    // After the journal lines and the last status.
    void finished();

private:
    void run();
    void report(const Decoder &braw, const Decoder &red);

    AppLog *m_log;
    Reader m_braw = &DecoderProbe::readBraw;
    Reader m_red = &DecoderProbe::readRed;
    // One look-up after the other, yielding to the interface. Last: waits
    // for a look-up under way.
    BackgroundWork m_work{BackgroundWork::Order::inOrder, BackgroundWork::Priority::background};
};

} // namespace ravesk
