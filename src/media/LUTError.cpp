/*
 * Keeps the message twice: as UTF-8 for what() and as QString.
 */
#include "media/LUTError.h"

namespace ravesk {

LUTError::LUTError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
{
}

} // namespace ravesk
