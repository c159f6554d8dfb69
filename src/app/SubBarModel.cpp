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
    connect(&preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == modeKey || key == thumbKey)
            Q_EMIT changed();
    });
}

QStringList SubBarModel::breadcrumb() const { return m_store->breadcrumb(m_nav->scope()); }

QString SubBarModel::countText() const { return countText(m_clips->rows().size()); }

QString SubBarModel::countText(qsizetype count)
{
    return QStringLiteral("· ") + QString::number(count) + QString(count >= 2 ? QStringLiteral(" clips") : QStringLiteral(" clip"));
}

QString SubBarModel::mode() const
{
    const QVariant v = m_preferences.value(modeKey);
    return v.isValid() ? v.toString() : QStringLiteral("list");
}

void SubBarModel::setMode(const QString &mode) { m_preferences.setValue(modeKey, mode); }

double SubBarModel::thumbSize() const { return MainWindowModel::number(m_preferences, thumbKey, 150); }

void SubBarModel::setThumbSize(double size) { m_preferences.setValue(thumbKey, size); }

} // namespace ravesk
