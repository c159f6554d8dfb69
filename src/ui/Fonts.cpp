/*
 * Builds the interface's fonts: text() and mono() send a family, its fallbacks and a size through
 * make(), and tracked() changes the letter spacing of a font already made.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <cmath>

namespace ravesk::Fonts {

namespace {

QFont make(const QString &family, const QStringList &fallbacks, QFont::StyleHint hint, qreal px,
           QFont::Weight weight)
{
    QFont font(family);
    font.setFamilies(QStringList{family} + fallbacks);
    font.setStyleHint(hint);
    // Qt refuses a pixel size of zero or less, so the rounded size is held at 1 or more: 12.5
    // gives 13, 0.3 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
    font.setWeight(weight);
    return font;
}

} // namespace

QString textFamily()
{
    return QStringLiteral("Inter");
}

QString monoFamily()
{
    // Looked up once and kept, so application fonts have to be registered before the first call.
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("JetBrains Mono"))
                                      ? QStringLiteral("JetBrains Mono")
                                      : QStringLiteral("DejaVu Sans Mono");
    return family;
}

QFont text(qreal px, QFont::Weight weight)
{
    return make(textFamily(), {QStringLiteral("DejaVu Sans")}, QFont::SansSerif, px, weight);
}

QFont mono(qreal px, QFont::Weight weight)
{
    QFont font = make(monoFamily(), {QStringLiteral("DejaVu Sans Mono")}, QFont::Monospace, px, weight);
    font.setFixedPitch(true);
    return font;
}

QFont tracked(QFont font, qreal px)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, px);
    return font;
}

} // namespace ravesk::Fonts
