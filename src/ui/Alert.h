#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFontMetrics;
class QMessageBox;

namespace ravesk::Alert {

// Opens a warning alert, modal over the active window, without blocking the
// event loop. `answer` is called exactly once with the index of the button
// pressed; Escape, or closing the alert any other way, answers
// `escapeIndex`. The alert deletes itself once answered.
QMessageBox *open(const QString &message, const QString &informativeText, const QStringList &buttons,
                  int defaultIndex, int escapeIndex, std::function<void(int index)> answer);

// The width of an alert's text: what the widest paragraph of `texts` needs,
// at most maxTextWidth pixels (some 70 characters), so that a sentence stays
// on one line and a long text wraps into few lines between words.
int textWidth(const QStringList &texts, const QFontMetrics &metrics);
inline constexpr int maxTextWidth = 460;

} // namespace ravesk::Alert
