#include "reports/ReportFonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QStringList>

#include <mutex>

namespace ravesk::ReportFonts {

namespace {

struct Families
{
    QString text;
    QString mono;
    bool complete = false;
};

// The data folders where Debian's font packages put their files, the
// user's own first.
QString locate(const QString &relative)
{
    QStringList roots = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    roots << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    for (const QString &root : roots) {
        const QString path = root + QStringLiteral("/fonts/") + relative;
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// Adds the first file found of each list; returns the family of the first
// one added.
QString addFiles(const QList<QStringList> &faces)
{
    QString family;
    for (const QStringList &candidates : faces) {
        for (const QString &relative : candidates) {
            const QString path = locate(relative);
            if (path.isEmpty())
                continue;
            const int id = QFontDatabase::addApplicationFont(path);
            const QStringList names = QFontDatabase::applicationFontFamilies(id);
            if (id < 0 || names.isEmpty())
                continue;
            if (family.isEmpty())
                family = names.first();
            break;
        }
    }
    return family;
}

const Families &families()
{
    static Families loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded.text = addFiles({
            {QStringLiteral("opentype/inter/Inter-Regular.otf"), QStringLiteral("truetype/inter/Inter-Regular.ttf")},
            {QStringLiteral("opentype/inter/Inter-SemiBold.otf"), QStringLiteral("truetype/inter/Inter-SemiBold.ttf")},
            {QStringLiteral("opentype/inter/Inter-Bold.otf"), QStringLiteral("truetype/inter/Inter-Bold.ttf")},
        });
        loaded.mono = addFiles({
            {QStringLiteral("truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"),
             QStringLiteral("truetype/dejavu/DejaVuSansMono.ttf")},
            {QStringLiteral("truetype/jetbrains-mono/JetBrainsMono-SemiBold.ttf")},
            {QStringLiteral("truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"),
             QStringLiteral("truetype/dejavu/DejaVuSansMono-Bold.ttf")},
        });
        loaded.complete = !loaded.text.isEmpty() && !loaded.mono.isEmpty();
    });
    return loaded;
}

QFont make(const QString &family, double points, Weight weight)
{
    QFont font(family);
    font.setPointSizeF(points);
    switch (weight) {
    case Weight::regular: font.setWeight(QFont::Normal); break;
    case Weight::semibold: font.setWeight(QFont::DemiBold); break;
    case Weight::bold: font.setWeight(QFont::Bold); break;
    }
    // The same glyph advances on every device, so a preview image lays out
    // exactly as the PDF does.
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without shaping, Inter's contextual alternates (a raised colon between
    // figures) stay off: such glyphs have no text behind them in a PDF, and
    // searching or copying "18:30" out of the report would fail.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

bool load()
{
    return families().complete;
}

QString textFamily()
{
    return families().text.isEmpty() ? QStringLiteral("Sans Serif") : families().text;
}

QString monoFamily()
{
    return families().mono.isEmpty() ? QStringLiteral("Monospace") : families().mono;
}

QFont text(double points, Weight weight)
{
    return make(textFamily(), points, weight);
}

QFont mono(double points, Weight weight)
{
    QFont font = make(monoFamily(), points, weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace ravesk::ReportFonts
