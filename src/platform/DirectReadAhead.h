#pragma once

#include "platform/AlignedBuffer.h"
#include "platform/DirectIo.h"

#include <QString>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace ravesk {

// Reads files one after the other, each from start to end in blocks, with
// the system file cache bypassed as DirectReader does, while the caller works
// on the blocks already read: threads of its own keep several reads in
// flight ahead of the caller, in the file it is at and in the files queued
// after it, so that the device never waits for the caller (a hash) nor the
// caller for the device. The buffers are bounded: `memoryBytes` in all,
// whatever the number of files.
//
// One thread (the caller) uses the object. Its threads start when there is
// more than one block to read, and the destructor stops them after the reads
// in flight; they touch nothing but the files and buffers of the object.
// Several readers may run side by side, each with its own caller.
class DirectReadAhead
{
public:
    static constexpr std::size_t alignment = 4096;
    // Reads that may be in flight at once, besides the block the caller
    // holds, unless the constructor is told otherwise.
    static constexpr int readsInFlight = 4;
    // The largest read: few enough requests per second for the threads,
    // little enough memory for the reads in flight.
    static constexpr std::size_t largestBlock = std::size_t(4) << 20;
    // The buffers: one per read in flight, the caller's, and one spare so
    // that a thread finishing a read finds a free buffer at once.
    static constexpr int buffersFor(int inFlight) { return inFlight + 2; }
    // All the buffers together, at most (each is a unit larger than a
    // block, for the unit read past the end of a file).
    static constexpr std::size_t memoryBytesFor(int inFlight)
    {
        return std::size_t(buffersFor(inFlight)) * (largestBlock + alignment);
    }
    // The same, for the default.
    static constexpr std::size_t memoryBytes = std::size_t(readsInFlight + 2) * (largestBlock + alignment);

    // `blockSize`: the bytes of one read, rounded up to the alignment, at
    // most `largestBlock`; `inFlight`: the reads kept in flight (at least 1).
    explicit DirectReadAhead(std::size_t blockSize, int inFlight = readsInFlight);
    ~DirectReadAhead();
    DirectReadAhead(const DirectReadAhead &) = delete;
    DirectReadAhead &operator=(const DirectReadAhead &) = delete;

    // Queues a file after those queued before; it may be read from now on.
    void add(const QString &path);
    // Queues the file at `relative` below `folder`, opened as
    // FileOps::openBeneath() opens it: no link followed below the folder,
    // nothing on another file system. Its errors name folder/relative.
    void addBeneath(const QString &folder, const QString &relative);

    // Moves to the next queued file, leaving what the caller did not take
    // of the current one. False when no file is left. Throws SystemError
    // naming the path when the file cannot be opened; it is then the
    // current file, with nothing to read.
    bool nextFile();

    // The next block of the current file, in file order: `blockSize()`
    // bytes but at its end; empty once the whole file has been handed out.
    // The bytes stay valid until the next call of next() or nextFile().
    // Throws SystemError (no path) when a read fails; nothing more of the
    // file comes after it.
    std::span<const char> next();

    // Of the current file: false when its file system refused O_DIRECT and
    // the reads go through the cache, dropped behind them.
    bool bypassesCache() const;

    std::size_t blockSize() const { return m_blockSize; }
    std::size_t bufferCount() const;
    int inFlight() const { return m_inFlight; }

    // How long the caller has waited in next() and nextFile() for reads
    // and opens, in all: near nothing when the device keeps ahead of the
    // caller's work, most of its time when the device is the slower.
    qint64 waitedNs() const;

private:
    struct File;
    struct Slot;
    struct Work;

    Work claim(int firstFile, int lastFile);
    void leave(int file, std::vector<int> &toClose);
    void perform(Work &work);
    void publish(const Work &work, std::vector<int> &toClose);
    void closeFiles(std::vector<int> &files, std::unique_lock<std::mutex> &lock);
    void run(Work &work, std::unique_lock<std::mutex> &lock);
    void startThreads();
    void releaseHeld();
    void runThread();
    int freeSlots() const;

    const std::size_t m_blockSize;
    const int m_inFlight;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<File>> m_files; // every file queued, in order
    std::vector<Slot> m_slots;
    int m_current = -1;     // the caller's file
    int m_nextBlock = 0;    // the next block of it the caller takes
    int m_held = -1;        // the slot whose bytes the caller holds
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    qint64 m_waitedNs = 0; // the caller's alone
};

} // namespace ravesk
