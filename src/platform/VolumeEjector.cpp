#include "platform/VolumeEjector.h"

#include <QCoreApplication>
#include <QPointer>

#include <cerrno>
#include <cstring>

namespace ravesk {

QString VolumeEjector::messageForErrno(int error)
{
    switch (error) {
    case EBUSY:
        return QStringLiteral("Le volume est en cours d'utilisation : une application y garde des fichiers ouverts.");
    case EPERM:
    case EACCES:
        return QStringLiteral("Ravesk n'a pas l'autorisation de démonter ce volume.");
    case EINVAL:
        return QStringLiteral("Ce dossier n'est pas la racine d'un volume monté.");
    case ENOENT:
        return QStringLiteral("Le volume est introuvable.");
    case EIO:
        return QStringLiteral("Erreur d'entrée-sortie pendant le démontage du volume.");
    default:
        return QStringLiteral("Le démontage du volume a échoué (erreur système %1 : %2).")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

VolumeEjector::Done VolumeEjector::guarded(QObject *context, Done done)
{
    if (!context)
        return done;
    QPointer<QObject> guard(context);
    return [guard, done = std::move(done)](const EjectResult &result) {
        if (guard)
            done(result);
    };
}

void VolumeEjector::deliver(Done done, const EjectResult &result)
{
    // Posted to the application object, which outlives every context; a
    // guarded callback then checks its context on the main thread, where
    // contexts are destroyed.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // the application is gone: nobody is left to tell
    QMetaObject::invokeMethod(
        app, [done = std::move(done), result] { done(result); }, Qt::QueuedConnection);
}

} // namespace ravesk
