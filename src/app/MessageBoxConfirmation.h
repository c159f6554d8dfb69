#pragma once

#include "workflow/Confirmation.h"

#include <QObject>

namespace ravesk {

// The workflow's questions as window-modal alerts over the active window:
// the accept button first and default, Escape cancels.
class MessageBoxConfirmation final : public QObject, public Confirmation
{
    Q_OBJECT

public:
    explicit MessageBoxConfirmation(QObject *parent = nullptr);

    void ask(const Question &question, std::function<void(bool accepted)> answer) override;
    void choose(const Question &question, std::function<void(Answer answer)> answer) override;
};

} // namespace ravesk
