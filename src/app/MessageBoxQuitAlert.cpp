/*
 * Shows the quit questions one at a time: m_box follows the open alert and becomes null when it is
 * destroyed, so deleting it before a new question works with or without one open.
 */
#include "app/MessageBoxQuitAlert.h"

#include "ui/Alert.h"

namespace ravesk {

MessageBoxQuitAlert::MessageBoxQuitAlert(QObject *parent) : QObject(parent) {}

MessageBoxQuitAlert::~MessageBoxQuitAlert()
{
    delete m_box; // an open question is answered "continue"
}

void MessageBoxQuitAlert::ask(int runningCount, std::function<void(bool quit)> answer)
{
    delete m_box; // a newer question replaces an open one
    // Continue is both the default and the Escape choice; quitting takes the second button, index
    // 1.
    m_box = Alert::open(message(runningCount), informativeText(), {continueLabel(), quitLabel()}, 0, 0,
                        [answer = std::move(answer)](int index) { answer(index == 1); });
}

void MessageBoxQuitAlert::askUnsaved(const QString &reason, std::function<void(Unsaved choice)> answer)
{
    delete m_box;
    // Index 3 lies past the three buttons, so dismissing the alert falls through to stay.
    m_box = Alert::open(unsavedMessage(reason), unsavedInformativeText(),
                        {retryLabel(), saveElsewhereLabel(), quitUnsavedLabel()}, 0, 3,
                        [answer = std::move(answer)](int index) {
                            answer(index == 0   ? Unsaved::retry
                                   : index == 1 ? Unsaved::saveElsewhere
                                   : index == 2 ? Unsaved::quitUnsaved
                                                : Unsaved::stay);
                        });
}

} // namespace ravesk
