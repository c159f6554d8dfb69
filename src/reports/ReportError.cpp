/*
 * Stores the message as UTF-8, which message() decodes back from what().
 */
#include "reports/ReportError.h"

namespace ravesk {

ReportError::ReportError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

} // namespace ravesk
