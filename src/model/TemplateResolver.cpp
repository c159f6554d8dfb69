/*
 * Turns a folder template into a relative path. Each value is cleaned before it replaces its
 * token, then the text is cut at "/" and joined again without its useless pieces. Since cleaned
 * values hold no "/", only the slashes of the template itself create folder levels.
 */
#include "model/TemplateResolver.h"

#include "model/Fmt.h"
#include "platform/Clock.h"

#include <QStringList>

namespace ravesk::TemplateResolver {

namespace {

// An empty value becomes "_" so that its folder level doesn't vanish: "{camera}/{bobine}" without
// a camera and with roll A001 gives "_/A001".
QString clean(QString value)
{
    value.replace(QLatin1Char('/'), QLatin1Char('-'));
    value.replace(QLatin1Char(':'), QLatin1Char('-'));
    value = Fmt::trimBlanks(value);
    return value.isEmpty() ? QStringLiteral("_") : value;
}

} // namespace

const QStringList &tokens()
{
    static const QStringList list{QStringLiteral("{projet}"), QStringLiteral("{production}"),
                                  QStringLiteral("{date}"),   QStringLiteral("{jour}"),
                                  QStringLiteral("{camera}"), QStringLiteral("{bobine}"),
                                  QStringLiteral("{source}")};
    return list;
}

QString resolve(const QString &pattern, const Project &project, const std::optional<ShootDay> &day,
                const QString &camera, const QString &roll, const QString &source)
{
    const QString date = Fmt::isoDay(day ? day->date : clock().now());
    // Two is a minimum width: 3 gives J03 and 123 stays J123.
    const QString jour = QStringLiteral("J%1").arg(day ? day->number : 1, 2, 10, QLatin1Char('0'));
    const std::pair<const char16_t *, QString> tokens[] = {
        {u"{projet}", project.name},   {u"{production}", project.production},
        {u"{date}", date},             {u"{jour}", jour},
        {u"{camera}", camera},         {u"{bobine}", roll},
        {u"{source}", source},
    };
    QString text = pattern;
    for (const auto &[token, value] : tokens)
        text.replace(QString::fromUtf16(token), clean(value));

    QStringList pieces;
    for (const QString &raw : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString piece = Fmt::trimBlanks(raw);
        // Tested after trimming, so that " .. " is caught as well. A value that is itself ".."
        // passes clean unchanged and is dropped here: "A/../B" gives "A/B".
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            continue;
        pieces.append(piece);
    }
    return pieces.join(QLatin1Char('/'));
}

} // namespace ravesk::TemplateResolver
