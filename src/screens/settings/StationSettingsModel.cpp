/*
 * Turns the station's preferences into typed values with defaults. Nothing is cached: the getters
 * ask at the moment of the call, and the setters write without emitting anything. changed() comes
 * from the constructor's connection alone, so a write made here and one made elsewhere reach the
 * views by the same path.
 */
#include "screens/settings/StationSettingsModel.h"

#include "model/Pick.h"
#include "model/Poste.h"
#include "platform/Preferences.h"

namespace ravesk {

namespace {

// Reads, writes and the filter in the constructor share these constants. A key left out of that
// filter would be stored without changed() being emitted for it.
const QString bufferKey = QStringLiteral("bufferMB");
const QString thumbnailsKey = QStringLiteral("thumbnails");
const QString ejectKey = QStringLiteral("ejectAfter");
const QString soundsKey = QStringLiteral("sounds");
const QString ignoreKey = QStringLiteral("ignorePatterns");
const QString reportsKey = QStringLiteral("reportsFolder");

} // namespace

StationSettingsModel::StationSettingsModel(Preferences &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == bufferKey || key == thumbnailsKey || key == ejectKey || key == soundsKey || key == ignoreKey
            || key == reportsKey)
            Q_EMIT changed();
    });
}

const QList<int> &StationSettingsModel::bufferChoices()
{
    static const QList<int> choices{4, 8, 16, 32, 64};
    return choices;
}

QString StationSettingsModel::bufferLabel(int mb)
{
    return QStringLiteral("%1 Mo").arg(mb);
}

std::optional<int> StationSettingsModel::bufferMB() const
{
    const QVariant stored = m_preferences.value(bufferKey);
    if (!stored.isValid())
        return 8;
    bool ok = false;
    // Parsed from its text: " 16 " gives 16, "16 Mo" gives none. No range is checked, so a stored
    // 0 comes back as 0.
    const int mb = stored.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(mb) : std::nullopt;
}

void StationSettingsModel::setBufferMB(int mb)
{
    m_preferences.setValue(bufferKey, mb);
}

bool StationSettingsModel::thumbnails() const
{
    return m_preferences.boolValue(thumbnailsKey).value_or(true);
}

void StationSettingsModel::setThumbnails(bool on)
{
    m_preferences.setValue(thumbnailsKey, on);
}

bool StationSettingsModel::ejectAfter() const
{
    return m_preferences.boolValue(ejectKey).value_or(false);
}

void StationSettingsModel::setEjectAfter(bool on)
{
    m_preferences.setValue(ejectKey, on);
}

bool StationSettingsModel::sounds() const
{
    return m_preferences.boolValue(soundsKey).value_or(true);
}

void StationSettingsModel::setSounds(bool on)
{
    m_preferences.setValue(soundsKey, on);
}

QString StationSettingsModel::ignoreText() const
{
    // Tests for a stored value, not for a non-empty one: otherwise the defaults would come back
    // once the user had cleared the text.
    const QVariant stored = m_preferences.value(ignoreKey);
    return stored.isValid() ? stored.toString() : Poste::defaultIgnore();
}

void StationSettingsModel::setIgnoreText(const QString &text)
{
    m_preferences.setValue(ignoreKey, text);
}

void StationSettingsModel::restoreDefaultIgnore()
{
    // Writes the default text as a value and does not remove the key.
    setIgnoreText(Poste::defaultIgnore());
}

QString StationSettingsModel::reportsFolder() const
{
    return Poste::reportsFolder();
}

void StationSettingsModel::chooseReportsFolder()
{
    if (const std::optional<QString> folder = Pick::folder(QStringLiteral("Dossier des rapports")))
        m_preferences.setValue(reportsKey, *folder);
}

} // namespace ravesk
