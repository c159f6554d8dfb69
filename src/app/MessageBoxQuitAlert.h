#pragma once

#include "app/QuitAlert.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

namespace ravesk {

// The quit question as a warning alert over the active window.
class MessageBoxQuitAlert final : public QObject, public QuitAlert
{
    Q_OBJECT

public:
    explicit MessageBoxQuitAlert(QObject *parent = nullptr);
    ~MessageBoxQuitAlert() override;

    void ask(int runningCount, std::function<void(bool quit)> answer) override;
    void askUnsaved(const QString &reason, std::function<void(Unsaved choice)> answer) override;

    // The alert on screen, if any (tests press its buttons).
    QMessageBox *box() const { return m_box.data(); }

private:
    QPointer<QMessageBox> m_box;
};

} // namespace ravesk
