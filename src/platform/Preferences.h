#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QSettings;
class QThread;

namespace ravesk {

// The user defaults store of this station: QSettings (organisation and
// application "Ravesk") behind one object that announces every change by key.
// Values come back as they are stored; in the settings file most of them are
// text, so readers apply their own fallbacks (see boolValue()).
//
// Reads and writes may come from any thread (the verifier reads the ignore
// patterns on its own thread); the change signal is emitted on the writer's
// thread. Values are read from memory; the file is written on a thread of
// the store's own, a burst of changes at once, so that no change waits for
// the disk's flush on the thread that made it.
class Preferences : public QObject
{
    Q_OBJECT

public:
    // The station's store (~/.config/Ravesk/Ravesk.conf on Linux).
    explicit Preferences(QObject *parent = nullptr);
    // A store kept in the given INI file (tests, tools).
    explicit Preferences(const QString &iniFile, QObject *parent = nullptr);
    ~Preferences() override;

    bool contains(const QString &key) const;
    // The stored value; an invalid QVariant when the key is absent.
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);
    // Writes pending changes to the file, waiting until they are written.
    void sync();

    // A Boolean when the stored value is one: a bool, or the text "true" or
    // "false" that the settings file keeps for one. Anything else gives none.
    std::optional<bool> boolValue(const QString &key) const;

    // The process-wide store. Built on first use and kept for the process
    // (its file's thread ends with the application object, its changes
    // written); tests may install another one (not owned; nullptr restores
    // the default).
    static Preferences &shared();
    static void setShared(Preferences *preferences);

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    // Hands the file back to the calling thread, written, and ends the
    // file's thread; later changes are written by whoever makes them.
    void endThread();
    // Runs `change` on the file's thread.
    void write(std::function<void(QSettings &)> change);

    mutable std::mutex m_mutex;
    QHash<QString, QVariant> m_values; // what the file holds, and the changes on their way
    std::unique_ptr<QSettings> m_settings; // used on m_thread only, once loaded
    std::unique_ptr<QThread> m_thread;
};

} // namespace ravesk
