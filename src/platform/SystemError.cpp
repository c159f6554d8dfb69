#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace ravesk {

namespace {

std::string compose(int code, const QString &path)
{
    const QString reason = systemMessage(code);
    return (path.isEmpty() ? reason : path + QStringLiteral(" : ") + reason).toStdString();
}

} // namespace

SystemError::SystemError(int code, const QString &path)
    : std::runtime_error(compose(code, path))
    , m_code(code)
    , m_path(path)
{
}

QString systemMessage(int code)
{
    // The process runs with an English C library; the failures a copy can
    // meet are worded here in French, the rare others keep the system's text.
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
    default: break;
    }
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace ravesk
