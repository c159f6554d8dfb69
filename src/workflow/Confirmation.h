#pragma once

#include <QString>

#include <functional>

namespace ravesk {

// A question the user answers in a modal alert: the application shows it
// without blocking the event loop; tests answer it themselves.
class Confirmation
{
public:
    struct Question
    {
        QString title;       // the alert's message
        QString text;        // its informative text
        QString acceptLabel; // the first button
        QString cancelLabel;
    };

    virtual ~Confirmation() = default;

    // Calls `answer` exactly once on the main thread, true for the accept
    // button; it may be called from within this call.
    virtual void ask(const Question &question, std::function<void(bool accepted)> answer) = 0;
};

} // namespace ravesk
