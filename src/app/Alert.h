#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;

namespace ravesk::Alert {

// Opens a warning alert, modal over the active window, without blocking the
// event loop. `answer` is called exactly once with the index of the button
// pressed; Escape, or closing the alert any other way, answers
// `escapeIndex`. The alert deletes itself once answered.
QMessageBox *open(const QString &message, const QString &informativeText, const QStringList &buttons,
                  int defaultIndex, int escapeIndex, std::function<void(int index)> answer);

} // namespace ravesk::Alert
