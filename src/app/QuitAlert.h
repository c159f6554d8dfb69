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
};

} // namespace ravesk
