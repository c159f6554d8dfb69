#pragma once

#include <QDateTime>

namespace ravesk {

// The source of "now" for everything that stamps or compares times, so tests
// can fix and move the time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

// The process-wide clock: the system clock unless a test installed another.
Clock &clock();
void setClock(Clock *clock); // nullptr restores the system clock; not owned

// A clock that only moves when told.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(const QDateTime &start) : m_now(start) {}
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceSecs(qint64 s) { m_now = m_now.addSecs(s); }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
};

} // namespace ravesk
