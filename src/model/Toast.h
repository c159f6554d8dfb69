#pragma once

#include "model/LogEntry.h"

#include <QString>
#include <QUuid>

namespace ravesk {

// One transient notification card over the window's content.
struct Toast
{
    QUuid id;
    LogEntry::Level level = LogEntry::Level::info;
    QString title;  // first line, in heavy type
    QString detail; // the message, up to three lines

    friend bool operator==(const Toast &, const Toast &) = default;
};

} // namespace ravesk
