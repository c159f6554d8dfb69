#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace ravesk {

// What the copy engine is doing; the raw values are the case names and the
// order is fixed.
enum class OffloadPhase {
    waiting,
    scanning,
    copying,
    verifying,
    verifyingSource,
    sealing,
    suspended,
    done,
    failed,
    cancelled,
};

QString rawValue(OffloadPhase phase);
std::optional<OffloadPhase> offloadPhaseFromRaw(QStringView raw);

// The state of one file on the jobs screen, kept as its raw number in
// OffloadProgress::fileStates.
enum class TaskCode : uint8_t {
    waiting = 0,
    copying = 1,
    verifying = 2,
    done = 3,
    failed = 4,
    skipped = 5,
};

constexpr uint8_t rawValue(TaskCode code)
{
    return uint8_t(code);
}

// No state for 6 and above.
constexpr std::optional<TaskCode> taskCodeFromRaw(uint8_t raw)
{
    if (raw > uint8_t(TaskCode::skipped))
        return std::nullopt;
    return TaskCode(raw);
}

} // namespace ravesk
