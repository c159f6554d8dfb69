#pragma once

#include <QString>

#include <functional>

namespace ravesk {

// The question asked when the user quits while offloads run. The
// application shows it as a window-modal alert without blocking the event
// loop (copies go on meanwhile); tests answer it themselves.
class QuitAlert
{
public:
    virtual ~QuitAlert() = default;

    // Calls `answer` exactly once on the main thread: true for "Quitter quand
    // même", false for "Continuer les copies" (the default button, also the
    // answer when the alert is dismissed).
    virtual void ask(int runningCount, std::function<void(bool quit)> answer) = 0;

    // Asked at quit while the library cannot be saved: `answer` is called
    // exactly once on the main thread with the choice; dismissing the
    // question answers `stay` (nothing is lost, the application goes on).
    // An alert that cannot ask (a test's that never meets a failing save)
    // answers as quitting did before the question existed.
    enum class Unsaved { retry, saveElsewhere, quitUnsaved, stay };
    virtual void askUnsaved(const QString &reason, std::function<void(Unsaved choice)> answer)
    {
        Q_UNUSED(reason);
        answer(Unsaved::quitUnsaved);
    }

    // "<n> déchargement(s) en cours".
    static QString message(int runningCount)
    {
        return QString::number(runningCount) + QStringLiteral(" déchargement(s) en cours");
    }
    static QString informativeText()
    {
        return QStringLiteral("Quitter interrompt les copies. Les fichiers déjà sécurisés restent valides ; le reste "
                              "devra être relancé.");
    }
    static QString continueLabel() { return QStringLiteral("Continuer les copies"); }
    static QString quitLabel() { return QStringLiteral("Quitter quand même"); }

    // "La bibliothèque n'est pas enregistrée : <reason>".
    static QString unsavedMessage(const QString &reason)
    {
        return QStringLiteral("La bibliothèque n'est pas enregistrée : ") + reason;
    }
    static QString unsavedInformativeText()
    {
        return QStringLiteral("Quitter maintenant perd les modifications faites depuis le dernier enregistrement, "
                              "dont les cartes déchargées depuis.");
    }
    static QString retryLabel() { return QStringLiteral("Réessayer"); }
    static QString saveElsewhereLabel() { return QStringLiteral("Enregistrer ailleurs…"); }
    static QString quitUnsavedLabel() { return QStringLiteral("Quitter sans enregistrer"); }
};

} // namespace ravesk
