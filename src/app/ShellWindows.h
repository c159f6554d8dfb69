#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace ravesk {

class AppEnvironment;
class MainWindowModel;

// The two windows beside the main one: the viewer ("Visionneuse", 1280 × 720
// at first, at least 640 × 360, on black) and the station settings
// ("Réglages"). Each is a single window: asking to open it while it is open
// brings it forward. Their contents are the viewer and settings screens.
class ShellWindows : public QObject
{
    Q_OBJECT

public:
    ShellWindows(AppEnvironment &env, MainWindowModel &window, QObject *parent = nullptr);
    ~ShellWindows() override;

    QWidget *openViewer();
    QWidget *openSettings();
    // The window while it exists (it is kept when closed, and shown again).
    QWidget *viewer() const { return m_viewer; }
    QWidget *settings() const { return m_settings; }

private:
    AppEnvironment &m_env;
    MainWindowModel &m_window;
    QPointer<QWidget> m_viewer;
    QPointer<QWidget> m_settings;
};

} // namespace ravesk
