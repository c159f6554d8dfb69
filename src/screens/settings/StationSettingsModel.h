#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace ravesk {

class Preferences;

// The settings of this station rather than of a production, read from and
// written to the station's preferences at once: no copy is kept, so every
// reader (a copy that starts, the verification tool, the reports) takes the
// value of the moment. A value the user never set is not written: the
// default is only shown.
class StationSettingsModel : public QObject
{
    Q_OBJECT

public:
    explicit StationSettingsModel(Preferences &preferences, QObject *parent = nullptr);

    // The block sizes offered, in MiB.
    static const QList<int> &bufferChoices();
    static QString bufferLabel(int mb); // "8 Mo"
    // The stored block size as the picker shows it: 8 when unset, the
    // stored number otherwise (even outside the choices, until one is
    // picked); none when the stored text is no number.
    std::optional<int> bufferMB() const;
    void setBufferMB(int mb);

    bool thumbnails() const;
    void setThumbnails(bool on);
    bool ejectAfter() const;
    void setEjectAfter(bool on);
    bool sounds() const;
    void setSounds(bool on);

    // The ignore patterns exactly as typed; the defaults while unset. An
    // empty text is stored as such and means no pattern.
    QString ignoreText() const;
    void setIgnoreText(const QString &text);
    // "Par défaut".
    void restoreDefaultIgnore();

    // The folder the reports go to (the default one while unset).
    QString reportsFolder() const;
    // "Changer…": a cancelled picker changes nothing.
    void chooseReportsFolder();

Q_SIGNALS:
    // A setting changed, here or elsewhere.
    void changed();

private:
    Preferences &m_preferences;
};

} // namespace ravesk
