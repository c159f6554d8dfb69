/*
 * Builds an empty, idle queue that a Qt parent may own.
 */
#include "media/TranscodeQueue.h"

namespace ravesk {

TranscodeQueue::TranscodeQueue(QObject *parent) : QObject(parent) {}

} // namespace ravesk
