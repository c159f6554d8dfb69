/*
 * Turns workflow questions into alerts and maps the index of the chosen button back to an answer;
 * an index that matches no other choice counts as a refusal or a cancel.
 */
#include "app/MessageBoxConfirmation.h"

#include "ui/Alert.h"

namespace ravesk {

MessageBoxConfirmation::MessageBoxConfirmation(QObject *parent) : QObject(parent) {}

void MessageBoxConfirmation::ask(const Question &question, std::function<void(bool accepted)> answer)
{
    Alert::open(question.title, question.text, {question.acceptLabel, question.cancelLabel}, 0, 1,
                [answer = std::move(answer)](int index) { answer(index == 0); });
}

void MessageBoxConfirmation::choose(const Question &question, std::function<void(Answer answer)> answer)
{
    // Without a third label the base class's choose() handles the question; answer is moved away
    // there, so the function must return.
    if (question.otherLabel.isEmpty()) {
        Confirmation::choose(question, std::move(answer));
        return;
    }
    Alert::open(question.title, question.text, {question.acceptLabel, question.otherLabel, question.cancelLabel}, 0, 2,
                [answer = std::move(answer)](int index) {
                    answer(index == 0 ? Answer::accept : index == 1 ? Answer::other : Answer::cancel);
                });
}

} // namespace ravesk
