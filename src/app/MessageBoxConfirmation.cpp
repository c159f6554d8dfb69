#include "app/MessageBoxConfirmation.h"

#include "ui/Alert.h"

namespace ravesk {

MessageBoxConfirmation::MessageBoxConfirmation(QObject *parent) : QObject(parent) {}

void MessageBoxConfirmation::ask(const Question &question, std::function<void(bool accepted)> answer)
{
    Alert::open(question.title, question.text, {question.acceptLabel, question.cancelLabel}, 0, 1,
                [answer = std::move(answer)](int index) { answer(index == 0); });
}

} // namespace ravesk
