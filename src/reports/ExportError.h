#pragma once

#include <QString>

#include <stdexcept>

namespace ravesk {

// An export file that could not be written: the French message of the file
// system, which names the file.
class ExportError : public std::runtime_error
{
public:
    ExportError(const QString &path, const QString &message);

    QString path() const { return m_path; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString m_path;
};

} // namespace ravesk
