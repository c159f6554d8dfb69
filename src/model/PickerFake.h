#pragma once

#include "model/Pick.h"

#include <QList>

#include <optional>

namespace ravesk {

// A picker that answers from queues and records what it was asked. An empty
// queue answers as a cancelled panel.
class PickerFake final : public Picker
{
public:
    struct Request
    {
        QString message;
        QStringList extensions; // empty for a folder request
        bool folder = false;
        QString proposedName; // save requests only
    };

    QList<std::optional<QString>> folderAnswers;
    QList<QStringList> fileAnswers;
    QList<std::optional<QString>> saveAnswers;
    QList<Request> requests;

    std::optional<QString> folder(const QString &message) override
    {
        requests.append({message, {}, true, {}});
        return folderAnswers.isEmpty() ? std::nullopt : folderAnswers.takeFirst();
    }

    QStringList files(const QString &message, const QStringList &extensions) override
    {
        requests.append({message, extensions, false, {}});
        return fileAnswers.isEmpty() ? QStringList{} : fileAnswers.takeFirst();
    }

    std::optional<QString> saveFile(const QString &folder, const QString &proposedName,
                                    const QString &extension) override
    {
        requests.append({folder, {extension}, false, proposedName});
        return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }
};

} // namespace ravesk
