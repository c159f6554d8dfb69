#pragma once

#include <QFontMetrics>
#include <QString>

namespace ravesk {

// A text made of words around a name the user gave ("Appliquer à " + the
// production, "Mettre à jour « " + a look + " »"), fitted to `width` pixels:
// whole when it fits; else the words stay whole and the name alone is
// shortened in its middle, so that its beginning and its end still tell it
// apart from another ("…" where no letter of it fits).
QString shortenedName(const QString &head, const QString &name, const QString &tail, const QFontMetrics &metrics,
                      int width);

} // namespace ravesk
