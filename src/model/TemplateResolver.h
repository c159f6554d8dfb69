#pragma once

#include "model/Project.h"
#include "model/ShootDay.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ravesk {

// Expands a production's folder naming template into the relative folder a
// card is copied under on each destination. Stateless, any thread.
namespace TemplateResolver {

// The tokens offered to the user for a folder template, in this order:
// {projet}, {production}, {date}, {jour}, {camera}, {bobine}, {source}.
const QStringList &tokens();

// Tokens: {projet}, {production}, {date} (the day's date, today without a
// day), {jour} (J01, J02, ... J123; J01 without a day), {camera}, {bobine},
// {source}. A value never brings a "/" or ":" of its own, and the result holds
// no empty, "." or ".." piece, so it always stays inside the folder it is
// appended to. Pieces are joined with "/", never leading or trailing; the
// result may be empty.
QString resolve(const QString &pattern, const Project &project, const std::optional<ShootDay> &day,
                const QString &camera, const QString &roll, const QString &source);

} // namespace TemplateResolver

} // namespace ravesk
