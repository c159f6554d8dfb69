/*
 * Sizes the pool at four threads per destination, kept between 1 and 16: five destinations get 16.
 */
#include "engine/DestinationWorkers.h"

#include <algorithm>

namespace ravesk {

namespace {

constexpr int largestPool = 16;

} // namespace

DestinationWorkers::DestinationWorkers(int count)
    : m_count(count)
    , m_writers(count)
    , m_pool(std::clamp(count * requestsPerDestination, 1, largestPool))
{
}

} // namespace ravesk
