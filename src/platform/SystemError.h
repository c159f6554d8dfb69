#pragma once

#include <QString>

#include <stdexcept>

namespace ravesk {

// A failure reported by the operating system (open, read, write, rename...),
// carried unchanged to the caller: the errno value and its French text,
// preceded by the path concerned when there is one.
class SystemError : public std::runtime_error
{
public:
    SystemError(int code, const QString &path = QString());

    int code() const { return m_code; }
    QString path() const { return m_path; }
    // The French message: "<path> : <reason>" or the reason alone.
    QString message() const { return QString::fromUtf8(what()); }

private:
    int m_code;
    QString m_path;
};

// The French text of an errno value ("Aucun fichier ou dossier de ce nom").
QString systemMessage(int code);
// The same for a failure to make a file in `folder`: a file system out of
// file entries (a full inode table) refuses a new file as a full disk does,
// while its free space still shows, and the text says which one ran out.
QString creationMessage(int code, const QString &folder);

} // namespace ravesk
