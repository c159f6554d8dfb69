/*
 * Turns errno values into French text. Everything rests on the table in systemMessage: the
 * exception's constructor reaches it through compose, which puts the path in front, and
 * creationMessage starts from it, then may add a detail read from the file system. No state is
 * kept between calls and errno itself is never read, so the caller passes the code it saved at the
 * moment of failure.
 */
#include "platform/SystemError.h"

#include <QFile>

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace ravesk {

namespace {

// A free function, because the base class needs its text before m_code and m_path are built.
// ENOENT with "/a" gives "/a : aucun fichier ou dossier de ce nom"; an empty path gives the reason
// alone, without the separator. toStdString writes UTF-8, which is what message() expects when it
// decodes what().
std::string compose(int code, const QString &path)
{
    const QString reason = systemMessage(code);
    return (path.isEmpty() ? reason : path + QStringLiteral(" : ") + reason).toStdString();
}

} // namespace

// The text is composed once, here; message() only decodes it again, while code() keeps the exact
// number for callers that must tell failures apart.
SystemError::SystemError(int code, const QString &path)
    : std::runtime_error(compose(code, path))
    , m_code(code)
    , m_path(path)
{
}

// A pure lookup, the same for any caller. On Linux ENOTSUP has the value of EOPNOTSUPP and
// EWOULDBLOCK that of EAGAIN, so the cases below already cover them: a label of their own would be
// a duplicate case and would not compile.
QString systemMessage(int code)
{
    // The process runs with an English C library: the failures the store,
    // the copy engine and the jobs can meet are worded here in French.
    switch (code) {
    case ENOENT: return QStringLiteral("aucun fichier ou dossier de ce nom");
    case EACCES: return QStringLiteral("permission refusée");
    case EPERM: return QStringLiteral("opération non permise");
    case ENOSPC: return QStringLiteral("plus de place sur le disque");
    case EDQUOT: return QStringLiteral("quota de disque dépassé");
    case EFBIG: return QStringLiteral("fichier trop volumineux pour ce système de fichiers");
    case EIO: return QStringLiteral("erreur d'entrée-sortie");
    case EROFS: return QStringLiteral("système de fichiers en lecture seule");
    case EEXIST: return QStringLiteral("le fichier existe déjà");
    case ENOTDIR: return QStringLiteral("n'est pas un dossier");
    case EISDIR: return QStringLiteral("est un dossier");
    case ENOTEMPTY: return QStringLiteral("le dossier n'est pas vide");
    case ENAMETOOLONG: return QStringLiteral("nom de fichier trop long");
    case ELOOP: return QStringLiteral("trop de niveaux de liens symboliques");
    // The process's own limit and the whole system's share one text; only the code tells which of
    // the two was reached.
    case EMFILE:
    case ENFILE: return QStringLiteral("trop de fichiers ouverts");
    case ENOMEM: return QStringLiteral("mémoire insuffisante");
    case EINVAL: return QStringLiteral("argument invalide");
    case EXDEV: return QStringLiteral("lien entre deux systèmes de fichiers impossible");
    case EBUSY: return QStringLiteral("périphérique ou ressource occupé");
    case ENODEV:
    case ENXIO: return QStringLiteral("périphérique absent");
    case ESTALE: return QStringLiteral("référence de fichier périmée (volume déconnecté ?)");
    case ETIMEDOUT: return QStringLiteral("délai d'attente dépassé");
    case EILSEQ: return QStringLiteral("nom de fichier invalide (UTF-8 incorrect)");
    // A damaged disk or card, a device that went away.
    case EBADMSG: return QStringLiteral("données illisibles (système de fichiers endommagé ?)");
    case EUCLEAN: return QStringLiteral("système de fichiers endommagé, à réparer");
    case ENOTCONN: return QStringLiteral("volume déconnecté");
    case ESHUTDOWN: return QStringLiteral("volume arrêté");
    case ENOMEDIUM: return QStringLiteral("aucun support dans le lecteur");
    case EMEDIUMTYPE: return QStringLiteral("type de support incorrect");
    case EREMOTEIO: return QStringLiteral("erreur d'entrée-sortie sur le périphérique distant");
    case ENOLINK: return QStringLiteral("lien vers le volume rompu");
    case ECOMM: return QStringLiteral("erreur de communication avec le périphérique");
    case EPROTO: return QStringLiteral("erreur de protocole avec le périphérique");
    case ENODATA: return QStringLiteral("aucune donnée disponible");
    case ENOSTR:
    case ENOSR: return QStringLiteral("ressource du périphérique indisponible");
    case ECONNRESET:
    case ECONNABORTED: return QStringLiteral("connexion au volume interrompue");
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH: return QStringLiteral("volume réseau injoignable");
    // What a file system does not support.
    case EOPNOTSUPP: return QStringLiteral("opération non prise en charge par ce système de fichiers");
    case ENOSYS: return QStringLiteral("fonction non prise en charge par le système");
    case EOVERFLOW: return QStringLiteral("valeur trop grande pour ce système de fichiers");
    case EMLINK: return QStringLiteral("trop de liens vers ce fichier");
    case ENOLCK: return QStringLiteral("aucun verrou disponible");
    case ETXTBSY: return QStringLiteral("fichier occupé");
    case ESPIPE: return QStringLiteral("déplacement impossible dans ce fichier");
    case EPIPE: return QStringLiteral("tube rompu");
    case ENOTBLK: return QStringLiteral("n'est pas un périphérique de type bloc");
    case ENOEXEC: return QStringLiteral("format d'exécutable incorrect");
    case E2BIG: return QStringLiteral("liste d'arguments trop longue");
    case ERANGE: return QStringLiteral("résultat hors limites");
    case EDOM: return QStringLiteral("argument hors du domaine");
    case EDEADLK: return QStringLiteral("blocage mutuel évité");
    // A call interrupted or refused for a moment.
    case EINTR: return QStringLiteral("appel système interrompu");
    case EAGAIN: return QStringLiteral("ressource temporairement indisponible");
    case EBADF: return QStringLiteral("descripteur de fichier invalide");
    case EFAULT: return QStringLiteral("adresse invalide");
    case ECHILD: return QStringLiteral("aucun processus enfant");
    case ESRCH: return QStringLiteral("processus introuvable");
    case ECANCELED: return QStringLiteral("opération annulée");
    // The four key failures (expired, rejected, revoked, absent) leave the user in the same
    // position, hence one text.
    case EKEYEXPIRED:
    case EKEYREJECTED:
    case EKEYREVOKED:
    case ENOKEY: return QStringLiteral("clé de chiffrement du volume indisponible");
    default: break;
    }
    // Never the C library's English, never "Unknown error": the number and
    // its symbolic name say enough to look it up.
    const char *name = ::strerrorname_np(code);
    // strerrorname_np returns null for a number it does not know, and the brackets are then left
    // out: 25 gives "erreur du système n° 25 (ENOTTY)", 9999 gives "erreur du système n° 9999".
    return QStringLiteral("erreur du système n° ") + QString::number(code)
           + (name ? QStringLiteral(" (") + QString::fromLatin1(name) + QLatin1Char(')') : QString());
}

QString creationMessage(int code, const QString &folder)
{
    // The reason comes from the code received, so a statvfs that fails below and changes errno
    // cannot alter it.
    QString reason = systemMessage(code);
    struct statvfs fs {};
    // The order matters: statvfs runs only for ENOSPC, and fs is read only once it has succeeded.
    // A file system without a fixed inode table may report f_files as 0, where f_favail at 0
    // proves nothing. f_favail and f_bavail count what an unprivileged process may still use. With
    // 65536 inodes, none available and 1000 blocks left, the detail is added; with no block left
    // either, the plain text stands, as it does when the folder cannot be queried.
    if (code == ENOSPC && ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_files > 0
        && fs.f_favail == 0 && fs.f_bavail > 0)
        reason += QStringLiteral(" : plus aucune entrée de fichier libre (table des inodes pleine), alors qu'il "
                                 "reste de l'espace");
    return reason;
}

} // namespace ravesk
