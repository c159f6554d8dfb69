/*
 * Builds a Qt warning box that reports the choice through a callback instead of a return value. A
 * click and the destruction of the box both lead to the same reply, and the first to arrive wins.
 */
#include "app/Alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace ravesk::Alert {

QMessageBox *open(const QString &message, const QString &informativeText, const QStringList &buttons,
                  int defaultIndex, int escapeIndex, std::function<void(int index)> answer)
{
    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Ravesk"));
    box->setText(message);
    box->setInformativeText(informativeText);
    QList<QPushButton *> pushButtons;
    for (int i = 0; i < buttons.size(); ++i)
        pushButtons.append(box->addButton(buttons.at(i), i == escapeIndex ? QMessageBox::RejectRole
                                                                          : QMessageBox::AcceptRole));
    // value() gives null for an index outside the list, so -1 sets no default button.
    if (QPushButton *b = pushButtons.value(defaultIndex))
        box->setDefaultButton(b);
    if (QPushButton *b = pushButtons.value(escapeIndex))
        box->setEscapeButton(b);

    // Each connection holds its own copy of reply, so the flag sits behind a shared pointer; a
    // plain captured bool would let each copy answer once.
    auto answered = std::make_shared<bool>(false);
    auto reply = [answered, answer = std::move(answer)](int index) {
        if (*answered)
            return;
        *answered = true;
        answer(index);
    };
    QObject::connect(box, &QMessageBox::buttonClicked, box, [reply, pushButtons](QAbstractButton *button) {
        const auto at = pushButtons.indexOf(static_cast<QPushButton *>(button));
        if (at >= 0)
            reply(int(at));
    });
    // Also reached when the parent window takes the box down with it.
    QObject::connect(box, &QObject::destroyed, [reply, escapeIndex] { reply(escapeIndex); });
    box->open();
    return box;
}

} // namespace ravesk::Alert
