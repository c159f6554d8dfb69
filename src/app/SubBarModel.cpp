/*
 * Works out the strip's values on demand from the library, the navigation and the stored
 * preferences, and keeps no copies. Four sources feed the single changed() signal, which does not
 * say what moved, so a listener has to read the values again. The setters only write a preference
 * and emit nothing themselves.
 */
#include "app/SubBarModel.h"

#include "app/MainWindowModel.h"
#include "app/ViewClips.h"
#include "model/LibraryStore.h"
#include "platform/Preferences.h"

namespace ravesk {

namespace {

const QString modeKey = QStringLiteral("browserMode");
const QString thumbKey = QStringLiteral("thumbSize");

} // namespace

SubBarModel::SubBarModel(LibraryStore *store, Navigation *nav, ViewClips *clips, Preferences &preferences,
                         QObject *parent)
    : QObject(parent), m_store(store), m_nav(nav), m_clips(clips), m_preferences(preferences)
{
    connect(clips, &ViewClips::refsChanged, this, &SubBarModel::changed);
    connect(nav, &Navigation::scopeChanged, this, &SubBarModel::changed);
    connect(nav, &Navigation::layoutChanged, this, &SubBarModel::changed);
    // Other keys are filtered out, so an unrelated preference does not make the strip refresh.
    connect(&preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == modeKey || key == thumbKey)
            Q_EMIT changed();
    });
}

QStringList SubBarModel::breadcrumb() const { return m_store->breadcrumb(m_nav->scope()); }

QString SubBarModel::countText() const { return countText(m_clips->rows().size()); }

QString SubBarModel::countText(qsizetype count)
{
    // The plural starts at two, as in French, so zero stays singular.
    return QStringLiteral("· ") + QString::number(count) + QString(count >= 2 ? QStringLiteral(" clips") : QStringLiteral(" clip"));
}

QString SubBarModel::mode() const { return mode(m_preferences); }

QString SubBarModel::mode(const Preferences &preferences)
{
    const QVariant v = preferences.value(modeKey);
    // Only an unset preference falls back here; a stored string is returned unchecked.
    return v.isValid() ? v.toString() : QStringLiteral("list");
}

void SubBarModel::setMode(const QString &mode) { m_preferences.setValue(modeKey, mode); }

QString SubBarModel::modeTitle(const QString &mode)
{
    return mode == QLatin1String("grid") ? QStringLiteral("Clips en vignettes (grille)") : QStringLiteral("Clips en liste");
}

void SubBarModel::showAs(Navigation &nav, Preferences &preferences, const QString &mode)
{
    preferences.setValue(modeKey, mode);
    nav.setMainView(MainView::library);
    // Tested after setMainView(), so it sees whatever layout that call leaves.
    if (!browserControlsShown(nav.layout()))
        nav.setLayout(Layout::files);
}

double SubBarModel::thumbSize() const { return MainWindowModel::number(m_preferences, thumbKey, thumbDefault); }

// Stored as given: the caller keeps the size between thumbLow and thumbHigh.
void SubBarModel::setThumbSize(double size) { m_preferences.setValue(thumbKey, size); }

} // namespace ravesk
