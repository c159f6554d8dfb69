/*
 * Shows a message box that hands its outcome to a callback instead of returning it. open() ties
 * the caller's button indices to push buttons, then leads both a press and the box's destruction
 * into one guarded reply; textWidth() measures the texts to size the box.
 */
#include "ui/Alert.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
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
    // The box takes its width from its texts: left alone it is as narrow as
    // its title, and a longer explanation wraps into many short lines.
    if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setMinimumWidth(textWidth({message, informativeText}, info->fontMetrics()));
    QList<QPushButton *> pushButtons;
    for (int i = 0; i < buttons.size(); ++i)
        pushButtons.append(box->addButton(buttons.at(i), i == escapeIndex ? QMessageBox::RejectRole
                                                                          : QMessageBox::AcceptRole));
    // value() gives null for an index outside the list, such as -1, and the box is then told of no
    // default button.
    if (QPushButton *b = pushButtons.value(defaultIndex))
        box->setDefaultButton(b);
    if (QPushButton *b = pushButtons.value(escapeIndex))
        box->setEscapeButton(b);

    // Shared by the copies of `reply` in both connections. A press is followed by the box's
    // destruction, which would otherwise answer a second time.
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
    // WA_DeleteOnClose turns closing into destruction, so this answers when no listed button did.
    QObject::connect(box, &QObject::destroyed, [reply, escapeIndex] { reply(escapeIndex); });
    box->open();
    return box;
}

int textWidth(const QStringList &texts, const QFontMetrics &metrics)
{
    int widest = 0;
    for (const QString &text : texts)
        for (const QString &paragraph : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(paragraph));
    // A widest paragraph of 300 pixels gives 302, one of 600 is held to 460.
    return std::min(widest + 2, maxTextWidth);
}

} // namespace ravesk::Alert
