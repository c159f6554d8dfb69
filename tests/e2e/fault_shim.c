/* Faults for the whole-application scenarios, put in front of the C library
 * with LD_PRELOAD:
 *   RAVESK_KILL_PATH=<text>   the process kills itself (SIGKILL) at a rename or
 *                             link whose target path contains <text>;
 *   RAVESK_KILL_AT=<n>        at the n-th such call (1 by default);
 *   RAVESK_KILL_WHEN=after    once that call is done, instead of before it;
 *   RAVESK_KILL_WRITE_AT=<n>  the process kills itself at its n-th write of
 *                             RAVESK_KILL_WRITE_MIN bytes or more (64 KiB by
 *                             default: the blocks of a copy), before or after
 *                             it as RAVESK_KILL_WHEN says;
 *   RAVESK_SLOW_WRITE_US=<us> every write of 64 KiB or more waits that long
 *                             first, so that a copy lasts long enough for a
 *                             scenario to act while it runs;
 *   RAVESK_SLOW_WRITE_BPS=<n> every write, whatever its size, waits as long as
 *                             writing its bytes at <n> bytes per second
 *                             takes: a copy that writes few large blocks
 *                             lasts as long as its bytes say;
 *   RAVESK_EIO_PATH=<text>    the first read of 4 KiB or more of a file whose
 *                             path contains <text> fails with EIO, as a worn
 *                             card's sector does; every later read goes
 *                             through;
 *   RAVESK_KILL_READ_PATH=<text>  the process kills itself (SIGKILL) at its
 *                             first read of 4 KiB or more of a file whose path
 *                             contains <text>: a copy being read back;
 *   RAVESK_FLIP_WRITE_PATH=<text>  a write of 64 KiB or more to a file whose
 *                             path contains <text> lands with one byte
 *                             flipped (the call still says it wrote them all),
 *                             as a disk that writes wrong: at the n-th such
 *                             write, RAVESK_FLIP_WRITE_AT=<n> (1 by default).
 * Nothing else changes: without these variables every call goes through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_int matched;
static atomic_int writes;
static atomic_int failedReads;

static int killing(const char *target)
{
    const char *text = getenv("RAVESK_KILL_PATH");
    if (!text || !*text || !target || !strstr(target, text))
        return 0;
    const char *at = getenv("RAVESK_KILL_AT");
    const int n = at ? atoi(at) : 1;
    return atomic_fetch_add(&matched, 1) + 1 == n;
}

static int after(void)
{
    const char *when = getenv("RAVESK_KILL_WHEN");
    return when && strcmp(when, "after") == 0;
}

static void die(void)
{
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

/* Runs `call`, dying before or after it when `hitExpr` says this is the call. */
#define AROUND_HIT(hitExpr, type, call)                                                                    \
    do {                                                                                                   \
        const int hit = hitExpr;                                                                           \
        if (hit && !after())                                                                               \
            die();                                                                                         \
        const type result = call;                                                                          \
        if (hit)                                                                                           \
            die();                                                                                         \
        return result;                                                                                     \
    } while (0)

#define AROUND(call) AROUND_HIT(killing(target), int, call)

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    const char *target = to;
    AROUND(real(from, to));
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned int);
    if (!real)
        real = (int (*)(int, const char *, int, const char *, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    const char *target = to;
    AROUND(real(fromDir, from, toDir, to, flags));
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static int (*real)(int, const char *, int, const char *);
    if (!real)
        real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    const char *target = to;
    AROUND(real(fromDir, from, toDir, to));
}

int link(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "link");
    const char *target = to;
    AROUND(real(from, to));
}

static void slow(size_t bytes)
{
    const char *us = getenv("RAVESK_SLOW_WRITE_US");
    if (us && bytes >= 65536)
        usleep((useconds_t)atoi(us));
    const char *bps = getenv("RAVESK_SLOW_WRITE_BPS");
    const long long rate = bps ? atoll(bps) : 0;
    if (rate > 0 && bytes > 0) {
        /* In steps under a second each: usleep may refuse a whole second. */
        long long wait = (long long)((double)bytes * 1e6 / (double)rate);
        while (wait > 0) {
            const long long step = wait < 500000 ? wait : 500000;
            usleep((useconds_t)step);
            wait -= step;
        }
    }
}

static int killingWrite(size_t bytes)
{
    const char *at = getenv("RAVESK_KILL_WRITE_AT");
    if (!at || !*at)
        return 0;
    const char *least = getenv("RAVESK_KILL_WRITE_MIN");
    if (bytes < (size_t)(least ? atol(least) : 65536))
        return 0;
    return atomic_fetch_add(&writes, 1) + 1 == atoi(at);
}

/* The descriptor's path, asked of the kernel: every way of opening a file is
 * covered. */
static int pathOf(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

static atomic_int flips;

/* The bytes to write instead of `data` when this write is the one to land
 * wrong: a copy with one byte flipped, aligned as a direct write needs; null
 * otherwise. */
static void *flipped(int fd, const void *data, size_t bytes)
{
    const char *text = getenv("RAVESK_FLIP_WRITE_PATH");
    if (!text || !*text || bytes < 65536)
        return NULL;
    char path[PATH_MAX];
    if (!pathOf(fd, path, sizeof path) || !strstr(path, text))
        return NULL;
    const char *at = getenv("RAVESK_FLIP_WRITE_AT");
    if (atomic_fetch_add(&flips, 1) + 1 != (at ? atoi(at) : 1))
        return NULL;
    void *copy = NULL;
    if (posix_memalign(&copy, 4096, (bytes + 4095) & ~(size_t)4095) != 0)
        return NULL;
    memcpy(copy, data, bytes);
    ((unsigned char *)copy)[bytes / 3] ^= 0x20;
    return copy;
}

#define WRITING(call)                                                                                      \
    do {                                                                                                   \
        slow(bytes);                                                                                       \
        void *wrong = flipped(fd, data, bytes);                                                            \
        if (wrong)                                                                                         \
            data = wrong;                                                                                  \
        const int hit = killingWrite(bytes);                                                               \
        if (hit && !after())                                                                               \
            die();                                                                                         \
        const ssize_t result = call;                                                                       \
        if (hit)                                                                                           \
            die();                                                                                         \
        free(wrong);                                                                                       \
        return result;                                                                                     \
    } while (0)

ssize_t write(int fd, const void *data, size_t bytes)
{
    static ssize_t (*real)(int, const void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    WRITING(real(fd, data, bytes));
}

ssize_t pwrite(int fd, const void *data, size_t bytes, off_t offset)
{
    static ssize_t (*real)(int, const void *, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
    WRITING(real(fd, data, bytes, offset));
}

ssize_t pwrite64(int fd, const void *data, size_t bytes, off_t offset)
{
    static ssize_t (*real)(int, const void *, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, const void *, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
    WRITING(real(fd, data, bytes, offset));
}

/* One read error, on the first read of the file RAVESK_EIO_PATH names: the
 * descriptor's path is asked of the kernel, so that every way of opening the
 * file is covered. */
static int failingRead(int fd, size_t bytes)
{
    const char *text = getenv("RAVESK_EIO_PATH");
    if (!text || !*text || bytes < 4096 || atomic_load(&failedReads) > 0)
        return 0;
    char path[PATH_MAX];
    if (!pathOf(fd, path, sizeof path))
        return 0;
    return strstr(path, text) && atomic_fetch_add(&failedReads, 1) == 0;
}

static int killingRead(int fd, size_t bytes)
{
    const char *text = getenv("RAVESK_KILL_READ_PATH");
    if (!text || !*text || bytes < 4096)
        return 0;
    char path[PATH_MAX];
    return pathOf(fd, path, sizeof path) && strstr(path, text);
}

#define READING(call)                                                                                      \
    do {                                                                                                   \
        if (killingRead(fd, bytes))                                                                        \
            die();                                                                                         \
        if (failingRead(fd, bytes)) {                                                                      \
            errno = EIO;                                                                                   \
            return -1;                                                                                     \
        }                                                                                                  \
        return call;                                                                                       \
    } while (0)

ssize_t read(int fd, void *data, size_t bytes)
{
    static ssize_t (*real)(int, void *, size_t);
    if (!real)
        real = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    READING(real(fd, data, bytes));
}

ssize_t pread(int fd, void *data, size_t bytes, off_t offset)
{
    static ssize_t (*real)(int, void *, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    READING(real(fd, data, bytes, offset));
}

ssize_t pread64(int fd, void *data, size_t bytes, off_t offset)
{
    static ssize_t (*real)(int, void *, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, void *, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    READING(real(fd, data, bytes, offset));
}
