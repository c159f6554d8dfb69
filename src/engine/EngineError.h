#pragma once

#include <QString>

#include <stdexcept>

namespace ravesk {

// The error type of the copy engine and the checksums. what() holds the
// French message the rest of the system shows.
class EngineError : public std::runtime_error
{
public:
    enum class Kind { cannotCreate, write, place, source, copy, cancelled, history, differs };

    // `reason`: why the system refused, in French; every failure the system
    // explains is shown with its explanation.
    static EngineError cannotCreate(const QString &path, const QString &reason = QString());
    static EngineError write(const QString &text);
    // The copy, written whole, could not be moved to its name.
    static EngineError place(const QString &text);
    static EngineError source(const QString &text);
    // A copy (a destination folder) that cannot be read as asked.
    static EngineError copy(const QString &text);
    static EngineError cancelled();
    // An ASC MHL history that is not whole (a manifest changed, the chain
    // gone): nothing is added to it.
    static EngineError history(const QString &text);
    // A source that must hold known bytes gave others: `checksum` is what
    // it gave (the payload), `text` says where.
    static EngineError differs(const QString &checksum, const QString &text);

    Kind kind() const { return m_kind; }
    QString payload() const { return m_payload; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    EngineError(Kind kind, const QString &payload, const QString &message);

    Kind m_kind;
    QString m_payload;
};

} // namespace ravesk
