#include "platform/DirectReadAhead.h"

#include "platform/FileOps.h"
#include "platform/MemoryAdvice.h"
#include "platform/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include <fcntl.h>

namespace ravesk {

// A queued file. Its fields change under the mutex only, but for `source`,
// which the thread that opens the file fills before anyone else may read
// through it, and which is closed once no read is in flight.
struct DirectReadAhead::File
{
    enum class State { queued, opening, open, failed, closed };

    QString path;
    QString beneath; // when set, `path` is relative to this folder
    DirectIo::Source source;
    State state = State::queued;
    int openError = 0;
    long long nextOffset = 0; // where the next block to claim starts
    int claimed = 0;          // blocks claimed so far (the index of the next)
    bool claimedToEnd = false; // the block that should see the end is claimed
    bool ended = false;       // a read saw the end or failed: nothing more to claim
    bool left = false;        // the caller has moved past it
    int reading = 0;          // reads in flight
};

// A block buffer and what it holds.
struct DirectReadAhead::Slot
{
    enum class State { free, reading, ready, held };

    AlignedBuffer buffer;
    State state = State::free;
    int file = -1;
    int block = -1;
    std::size_t length = 0; // bytes read
    int error = 0;          // errno of a failed read
    bool last = false;      // the read saw the end of the file, or failed
};

// One step for a thread: opening a file, or reading one of its blocks.
struct DirectReadAhead::Work
{
    enum class Kind { none, open, read };

    Kind kind = Kind::none;
    int file = -1;
    File *target = nullptr;
    int slot = -1;
    long long offset = 0;
    std::size_t length = 0;
    bool toEnd = false; // asked for one unit past the expected end
    long long got = 0;  // bytes read, -1 on failure
    int error = 0;
};

DirectReadAhead::DirectReadAhead(std::size_t blockSize, int inFlight)
    : m_blockSize(std::min(alignUp(std::max<std::size_t>(blockSize, 1), alignment), largestBlock))
    , m_inFlight(std::max(inFlight, 1))
    , m_slots(std::size_t(buffersFor(m_inFlight)))
{
}

DirectReadAhead::~DirectReadAhead()
{
    {
        const std::lock_guard hold(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &t : m_threads)
        t.join();
    for (const auto &file : m_files)
        if (file->state == File::State::open)
            DirectIo::closeSource(file->source);
}

void DirectReadAhead::add(const QString &path)
{
    {
        const std::lock_guard hold(m_mutex);
        m_files.push_back(std::make_unique<File>());
        m_files.back()->path = path;
    }
    m_changed.notify_all();
}

void DirectReadAhead::addBeneath(const QString &folder, const QString &relative)
{
    {
        const std::lock_guard hold(m_mutex);
        m_files.push_back(std::make_unique<File>());
        m_files.back()->path = relative;
        m_files.back()->beneath = folder;
    }
    m_changed.notify_all();
}

std::size_t DirectReadAhead::bufferCount() const
{
    return m_slots.size();
}

int DirectReadAhead::freeSlots() const
{
    return int(std::count_if(m_slots.begin(), m_slots.end(),
                             [](const Slot &s) { return s.state == Slot::State::free; }));
}

// Under the mutex: the first step to take for the files from `firstFile`
// to `lastFile`, in file order, then block order. A file after the caller's may not
// take the last free buffer, which stays for the caller's file: the caller
// then never waits for buffers that only it could free.
DirectReadAhead::Work DirectReadAhead::claim(int firstFile, int lastFile)
{
    Work w;
    const int free = freeSlots();
    const int end = std::min(int(m_files.size()) - 1, lastFile);
    for (int f = std::max(firstFile, 0); f <= end; ++f) {
        File &file = *m_files[std::size_t(f)];
        if (f != m_current && free < 2)
            break;
        if (file.left)
            continue;
        if (file.state == File::State::queued) {
            file.state = File::State::opening;
            w.kind = Work::Kind::open;
            w.file = f;
            w.target = &file;
            return w;
        }
        if (file.state != File::State::open || file.ended || file.claimedToEnd)
            continue;
        if (free == 0)
            break;
        const auto slot = std::find_if(m_slots.begin(), m_slots.end(),
                                       [](const Slot &s) { return s.state == Slot::State::free; });
        w.kind = Work::Kind::read;
        w.file = f;
        w.target = &file;
        w.slot = int(slot - m_slots.begin());
        w.offset = file.nextOffset;
        w.length = m_blockSize;
        // Where the rest of the file fits in the block, one unit more is
        // asked for, so that the end of a file that has not grown is seen
        // by this read (a short one) rather than by another.
        if (file.source.size >= 0 && file.source.size - file.nextOffset <= (long long)m_blockSize) {
            const long long rest = std::max(file.source.size - file.nextOffset, 0LL);
            w.length = alignUp(std::size_t(rest), alignment) + alignment;
            w.toEnd = true;
            file.claimedToEnd = true;
        }
        file.nextOffset += (long long)w.length;
        slot->state = Slot::State::reading;
        slot->file = f;
        slot->block = file.claimed++;
        ++file.reading;
        return w;
    }
    return w;
}

// Without the mutex: the step itself.
void DirectReadAhead::perform(Work &w)
{
    errno = 0;
    if (w.kind == Work::Kind::open) {
        w.target->source.systemReadAhead = false;
        if (w.target->beneath.isEmpty()) {
            w.got = DirectIo::openSource(QFile::encodeName(w.target->path).constData(), w.target->source) ? 0 : -1;
        } else {
            const int fd = FileOps::openBeneath(w.target->beneath, w.target->path, O_RDONLY);
            if (fd >= 0)
                DirectIo::adoptSource(fd, w.target->source);
            w.got = fd >= 0 ? 0 : -1;
        }
        w.error = w.got < 0 ? errno : 0;
        return;
    }
    Slot &slot = m_slots[std::size_t(w.slot)];
    try {
        if (slot.buffer.size() < w.length) {
            // A read that ends a file shorter than a block takes a buffer of
            // its own size: a card of many small files would otherwise have
            // each of them allocate, fault in and free a whole block.
            const std::size_t size = w.length < m_blockSize ? w.length : m_blockSize + alignment;
            // A block of whole huge pages reaches the device as one request:
            // in small pages, a direct read is cut into as many requests as
            // the device takes segments (often 254 pages, about 1 MiB).
            const std::size_t huge = std::size_t(2) << 20;
            slot.buffer.allocate(size, size > huge ? huge : alignment);
            if (size > huge)
                MemoryAdvice::preferHugePages(slot.buffer.data(), size);
        }
        w.got = DirectIo::readAt(w.target->source, slot.buffer.data(), w.length, w.offset);
        w.error = w.got < 0 ? errno : 0;
    } catch (const std::bad_alloc &) {
        w.got = -1;
        w.error = ENOMEM;
    }
}

// Under the mutex: what the step found, made visible. Files that need no
// descriptor any more are added to `toClose`.
void DirectReadAhead::publish(const Work &w, std::vector<int> &toClose)
{
    File &file = *w.target;
    if (w.kind == Work::Kind::open) {
        file.state = w.got < 0 ? File::State::failed : File::State::open;
        file.openError = w.error;
    } else {
        --file.reading;
        Slot &slot = m_slots[std::size_t(w.slot)];
        slot.length = w.got > 0 ? std::size_t(w.got) : 0;
        slot.error = w.got < 0 ? (w.error != 0 ? w.error : EIO) : 0;
        slot.last = w.got < 0 || std::size_t(w.got) < w.length;
        if (slot.last) {
            file.ended = true;
        } else if (w.toEnd) {
            // The file has grown since it was opened: read on, block by
            // block, until a read comes back short.
            file.claimedToEnd = false;
            file.source.size = -1;
        }
        slot.state = file.left ? Slot::State::free : Slot::State::ready;
    }
    if (file.state == File::State::open && file.reading == 0 && (file.ended || file.left)) {
        file.state = File::State::closed;
        toClose.push_back(w.file);
    }
    m_changed.notify_all();
}

// Under the mutex: the caller takes nothing more of file `f`; its blocks
// read ahead are dropped, its descriptor closed once no read is in flight.
void DirectReadAhead::leave(int f, std::vector<int> &toClose)
{
    File &file = *m_files[std::size_t(f)];
    if (file.left)
        return;
    file.left = true;
    for (Slot &s : m_slots)
        if (s.file == f && s.state == Slot::State::ready)
            s.state = Slot::State::free;
    if (file.state == File::State::open && file.reading == 0) {
        file.state = File::State::closed;
        toClose.push_back(f);
    }
    m_changed.notify_all();
}

// With the mutex held by `lock`: closes the files, the mutex released
// meanwhile.
void DirectReadAhead::closeFiles(std::vector<int> &files, std::unique_lock<std::mutex> &lock)
{
    if (files.empty())
        return;
    std::vector<File *> targets;
    for (int f : files)
        targets.push_back(m_files[std::size_t(f)].get());
    files.clear();
    lock.unlock();
    for (File *file : targets)
        DirectIo::closeSource(file->source);
    lock.lock();
}

// With the mutex held by `lock`: takes a claimed step, the mutex released
// while it runs.
void DirectReadAhead::run(Work &w, std::unique_lock<std::mutex> &lock)
{
    lock.unlock();
    perform(w);
    lock.lock();
    std::vector<int> toClose;
    publish(w, toClose);
    closeFiles(toClose, lock);
}

void DirectReadAhead::startThreads()
{
    if (!m_threads.empty())
        return;
    for (int i = 0; i < m_inFlight; ++i)
        m_threads.emplace_back([this] { runThread(); });
}

void DirectReadAhead::runThread()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // Files are opened and read at most as many files ahead of the
        // caller as there are buffers.
        Work w = claim(m_current, m_current + int(m_slots.size()));
        if (w.kind == Work::Kind::none) {
            m_changed.wait(lock);
            continue;
        }
        run(w, lock);
    }
}

namespace {

// Adds the time from its making to its end to a total.
class Stopwatch
{
public:
    explicit Stopwatch(qint64 &total)
        : m_total(total)
        , m_start(std::chrono::steady_clock::now())
    {
    }
    ~Stopwatch()
    {
        m_total += std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now() - m_start)
                       .count();
    }
    Stopwatch(const Stopwatch &) = delete;
    Stopwatch &operator=(const Stopwatch &) = delete;

private:
    qint64 &m_total;
    const std::chrono::steady_clock::time_point m_start;
};

} // namespace

// Under the mutex: the buffer the caller held is free again.
void DirectReadAhead::releaseHeld()
{
    if (m_held < 0)
        return;
    m_slots[std::size_t(m_held)].state = Slot::State::free;
    m_held = -1;
    m_changed.notify_all();
}

qint64 DirectReadAhead::waitedNs() const
{
    return m_waitedNs;
}

bool DirectReadAhead::nextFile()
{
    const Stopwatch waiting(m_waitedNs);
    std::vector<int> toClose;
    std::unique_lock lock(m_mutex);
    releaseHeld();
    if (m_current >= 0)
        leave(m_current, toClose);
    const bool more = m_current + 1 < int(m_files.size());
    if (more) {
        ++m_current;
        m_nextBlock = 0;
    }
    m_changed.notify_all();
    closeFiles(toClose, lock);
    if (!more)
        return false;

    File &file = *m_files[std::size_t(m_current)];
    if (m_current + 1 < int(m_files.size()))
        startThreads();
    if (file.state == File::State::queued) {
        Work w = claim(m_current, m_current);
        run(w, lock);
    }
    m_changed.wait(lock, [&] { return file.state != File::State::opening; });
    if (file.state == File::State::failed)
        throw SystemError(file.openError, file.beneath.isEmpty() ? file.path : file.beneath + QLatin1Char('/') + file.path);
    return true;
}

std::span<const char> DirectReadAhead::next()
{
    const Stopwatch waiting(m_waitedNs);
    std::vector<int> toClose;
    std::unique_lock lock(m_mutex);
    releaseHeld();
    if (m_current < 0)
        return {};
    File &file = *m_files[std::size_t(m_current)];
    for (;;) {
        if (file.left || file.state == File::State::failed || file.state == File::State::queued
            || file.state == File::State::opening)
            return {};
        const auto slot = std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot &s) {
            return s.file == m_current && s.block == m_nextBlock && s.state != Slot::State::free;
        });
        if (slot != m_slots.end()) {
            if (slot->state == Slot::State::reading) {
                m_changed.wait(lock);
                continue;
            }
            // Ready: handed out, or the end of the file.
            ++m_nextBlock;
            const int error = slot->error;
            std::span<const char> bytes;
            if (error == 0 && slot->length > 0) {
                slot->state = Slot::State::held;
                m_held = int(slot - m_slots.begin());
                bytes = {slot->buffer.data(), slot->length};
            } else {
                slot->state = Slot::State::free;
            }
            if (slot->last)
                leave(m_current, toClose); // nothing more of it for the caller
            closeFiles(toClose, lock);
            if (error != 0)
                throw SystemError(error);
            return bytes;
        }
        // Nobody has claimed the caller's block: the caller reads it itself,
        // with the threads reading on behind it where more will follow.
        Work w = claim(m_current, m_current);
        if (w.kind != Work::Kind::read) {
            m_changed.wait(lock);
            continue;
        }
        if (!w.toEnd || m_current + 1 < int(m_files.size()))
            startThreads();
        run(w, lock);
    }
}

bool DirectReadAhead::bypassesCache() const
{
    const std::lock_guard hold(m_mutex);
    return m_current >= 0 && m_files[std::size_t(m_current)]->source.direct;
}

} // namespace ravesk
