#pragma once

#include <QString>

#include <stdexcept>

namespace ravesk {

// Failure of the LUT and look files. `invalid` is a file that was read but is
// not a usable 3D LUT; `file` is the file system refusing to read or write,
// passed on with its own French message. what() is the message to show.
class LUTError : public std::runtime_error
{
public:
    enum class Kind { invalid, file };

    static LUTError invalid(const QString &message) { return LUTError(Kind::invalid, message); }
    static LUTError file(const QString &message) { return LUTError(Kind::file, message); }

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }

private:
    LUTError(Kind kind, const QString &message);

    Kind m_kind;
    QString m_message;
};

} // namespace ravesk
