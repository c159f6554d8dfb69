/*
 * Looks up two RAW decoders one after the other and turns each answer into a line for the journal.
 * start() defers run(), which chains the look-ups through their callbacks and ends in report(), so
 * the status texts, the journal lines and finished() come in a fixed order.
 */
#include "app/DecoderProbe.h"

#include "media/BRAW.h"
#include "media/RED.h"
#include "media/braw/BRAWLibrary.h"
#include "media/braw/BRAWReader.h"
#include "media/r3d/R3DReader.h"
#include "model/AppLog.h"

#include <QTimer>

namespace ravesk {

DecoderProbe::DecoderProbe(AppLog *log, QObject *parent) : QObject(parent), m_log(log) {}

// An empty function leaves the reader in place. Call it before the probe runs, as run() takes the
// readers from these fields.
void DecoderProbe::setReaders(Reader braw, Reader red)
{
    if (braw)
        m_braw = std::move(braw);
    if (red)
        m_red = std::move(red);
}

// With this object as context, the call is dropped if the probe is destroyed before the event loop
// gets to it.
void DecoderProbe::start()
{
    QTimer::singleShot(0, this, &DecoderProbe::run);
}

void DecoderProbe::run()
{
    Q_EMIT statusChanged(QStringLiteral("Chargement de Blackmagic RAW"));
    // A reader that throws counts as a decoder not found.
    auto found = [](const WorkResult<Decoder> &result) { return result.value.value_or(Decoder{}); };
    m_work.run(this, m_braw, [this, found](const WorkResult<Decoder> &braw) {
        Q_EMIT statusChanged(QStringLiteral("Chargement du SDK RED"));
        // The first answer is copied into the callback, since the reference to it does not last
        // until the second look-up ends.
        m_work.run(this, m_red, [this, found, b = found(braw)](const WorkResult<Decoder> &red) {
            report(b, found(red));
        });
    });
}

void DecoderProbe::report(const Decoder &braw, const Decoder &red)
{
    // The journal may be null; the signals are sent all the same.
    if (m_log) {
        m_log->add(LogEntry::Level::info, brawLine(braw));
        m_log->add(LogEntry::Level::info, redLine(red));
    }
    Q_EMIT statusChanged(QStringLiteral("Prêt"));
    Q_EMIT finished();
}

// A problem counts only when the decoder is unavailable, and it separates a library found but
// unusable from one not installed.
QString DecoderProbe::brawLine(const Decoder &braw)
{
    if (!braw.available && braw.problem)
        return QStringLiteral("Blackmagic RAW trouvé mais inutilisable (") + *braw.problem
               + QStringLiteral(") : les .braw sont copiés et vérifiés, sans image ni métadonnées.");
    if (!braw.available)
        return QStringLiteral("Blackmagic RAW non installé : les .braw sont copiés et vérifiés, sans image ni "
                              "métadonnées.");
    return QStringLiteral("Blackmagic RAW pris en charge (")
           + braw.location.value_or(QStringLiteral("bibliothèque trouvée")) + QStringLiteral(").");
}

QString DecoderProbe::redLine(const Decoder &red)
{
    if (red.available)
        return QStringLiteral("RED R3D pris en charge (")
               + red.location.value_or(QStringLiteral("bibliothèque trouvée")) + QStringLiteral(").");
    // Separates a library missing on this machine from a build that could not use one.
    if (red.compiledIn)
        return QStringLiteral("RED : bibliothèque du R3D SDK introuvable. Les R3D restent sans image.");
    return QStringLiteral("RED : Ravesk compilé sans le R3D SDK. Les R3D restent sans image.");
}

DecoderProbe::Decoder DecoderProbe::readBraw()
{
    // Also hands the answer to the records, which tell playable clips by it.
    const bool available = BRAW::isAvailable();
    return {available, BRAWReader::libraryLocation(), true, BRAWLibrary::problem()};
}

DecoderProbe::Decoder DecoderProbe::readRed()
{
    // This build carries no R3D SDK.
    return {RED::isAvailable(), R3DReader::libraryLocation(), R3DReader::isCompiledIn(), std::nullopt};
}

} // namespace ravesk
