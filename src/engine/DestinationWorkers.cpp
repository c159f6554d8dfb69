#include "engine/DestinationWorkers.h"

#include <algorithm>

namespace ravesk {

namespace {

// Requests kept in flight on each destination by the pool.
constexpr int requestsPerDestination = 4;
constexpr int largestPool = 16;

} // namespace

DestinationWorkers::DestinationWorkers(int count)
    : m_count(count)
    , m_writers(count)
    , m_pool(std::clamp(count * requestsPerDestination, 1, largestPool))
{
}

} // namespace ravesk
