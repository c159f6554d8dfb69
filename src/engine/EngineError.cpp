/*
 * Builds the engine's errors: each named function pairs a Kind with a payload and a French
 * message, and the private constructor keeps other code from mixing them freely.
 */
#include "engine/EngineError.h"

namespace ravesk {

// toStdString() gives UTF-8, which message() relies on when it decodes what().
EngineError::EngineError(Kind kind, const QString &payload, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_payload(payload)
{
}

EngineError EngineError::cannotCreate(const QString &path, const QString &reason)
{
    // With path "/a" and reason "plein" the message is "Impossible de créer /a : plein."; without
    // a reason it is "Impossible de créer /a.". The payload stays the bare path.
    return EngineError(Kind::cannotCreate, path,
                       QStringLiteral("Impossible de créer ") + path
                           + (reason.isEmpty() ? QString() : QStringLiteral(" : ") + reason) + QLatin1Char('.'));
}

EngineError EngineError::write(const QString &text)
{
    return EngineError(Kind::write, text, QStringLiteral("Écriture impossible : ") + text);
}

EngineError EngineError::place(const QString &text)
{
    return EngineError(Kind::place, text, QStringLiteral("La copie n'a pas pu être mise en place : ") + text);
}

EngineError EngineError::source(const QString &text)
{
    return EngineError(Kind::source, text,
                       QStringLiteral("Lecture de la source impossible : ") + text);
}

EngineError EngineError::copy(const QString &text)
{
    return EngineError(Kind::copy, text, QStringLiteral("Lecture de la copie impossible : ") + text);
}

EngineError EngineError::cancelled()
{
    return EngineError(Kind::cancelled, QString(), QStringLiteral("Arrêté par l'opérateur."));
}

EngineError EngineError::history(const QString &text)
{
    return EngineError(Kind::history, text,
                       QStringLiteral("historique ASC MHL en défaut, rien n'y est scellé : ") + text);
}

EngineError EngineError::differs(const QString &checksum, const QString &text)
{
    // Unlike its neighbours, the payload is not the text: payload() gives the checksum, and the
    // text becomes the message with no prefix.
    return EngineError(Kind::differs, checksum, text);
}

} // namespace ravesk
