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
        // A second way to say yes, between the two (empty: none): asked with
        // choose().
        QString otherLabel;
    };
    enum class Answer { accept, other, cancel };

    virtual ~Confirmation() = default;

    // Calls `answer` exactly once on the main thread, true for the accept
    // button; it may be called from within this call.
    virtual void ask(const Question &question, std::function<void(bool accepted)> answer) = 0;
    // The same with the question's other button too. Without one of its own,
    // a confirmation asks the two-button question: yes is the accept button.
    virtual void choose(const Question &question, std::function<void(Answer answer)> answer)
    {
        ask(question, [answer = std::move(answer)](bool accepted) { answer(accepted ? Answer::accept : Answer::cancel); });
    }
};

} // namespace ravesk
