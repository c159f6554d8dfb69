/*
 * Stores the message as UTF-8, which message() decodes again.
 */
#include "reports/ExportError.h"

namespace ravesk {

ExportError::ExportError(const QString &path, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_path(path)
{
}

} // namespace ravesk
