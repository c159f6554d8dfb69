/* Catches the main thread reaching a disk, put in front of the C library with
 * LD_PRELOAD: every call that asks a file system about a path (stat and its
 * kin, access, statfs, open, opendir, realpath, mkdir, unlink) made by the process's
 * main thread on a path at or below one of the folders named in
 * RAVESK_GUARDED (separated by ':') is counted, and the first few are told on
 * the standard error with the call's name. A test reads the count through
 * ravesk_guard_hits() (found with dlsym; absent when the guard is not
 * loaded). Nothing else changes: every call goes through.
 *
 * The fake of volumes also names the folders of the volumes it shows
 * (ravesk_guard_volume(path, 1) when mounted, 0 when gone): the main
 * thread's calls under them are counted apart, in
 * ravesk_guard_volume_hits(), which a screen test's end checks. Those names
 * are changed and read on the main thread only. What the test itself does
 * there (writing a card, removing its folders) is not counted: it pauses
 * the count around it (ravesk_guard_pause(1), then 0). */
#define _GNU_SOURCE
#include <dirent.h>
#include <execinfo.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

static atomic_int hits;
static char last[4096];

int ravesk_guard_hits(void) { return atomic_load(&hits); }
const char *ravesk_guard_last(void) { return last; }

enum { maxVolumes = 64 };
static char volumes[maxVolumes][1024];
static atomic_int volumeCount; // changed on the main thread only
static atomic_int volumeHits;
static char volumeLast[4096];

static int paused; // main thread only

void ravesk_guard_pause(int on) { paused += on ? 1 : -1; }
int ravesk_guard_volume_hits(void) { return atomic_load(&volumeHits); }
const char *ravesk_guard_volume_last(void) { return volumeLast; }

void ravesk_guard_volume(const char *path, int mounted)
{
    if (!path || path[0] != '/' || strlen(path) >= sizeof volumes[0])
        return;
    for (int i = 0; i < volumeCount; ++i) {
        if (strcmp(volumes[i], path) != 0)
            continue;
        if (!mounted) {
            memmove(volumes[i], volumes[volumeCount - 1], sizeof volumes[0]);
            --volumeCount;
        }
        return;
    }
    if (mounted && volumeCount < maxVolumes)
        strcpy(volumes[volumeCount++], path);
}

static int under(const char *path, const char *folder, size_t n)
{
    return n > 0 && strncmp(path, folder, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// 1: under a folder of RAVESK_GUARDED; 2: under a volume of the fake.
static int guarded(const char *path)
{
    if (!path || path[0] != '/')
        return 0;
    const char *list = getenv("RAVESK_GUARDED");
    if ((!list || !*list) && atomic_load(&volumeCount) == 0)
        return 0;
    if ((pid_t)syscall(SYS_gettid) != getpid())
        return 0;
    const char *p = list ? list : "";
    while (*p) {
        const char *end = strchr(p, ':');
        const size_t n = end ? (size_t)(end - p) : strlen(p);
        if (under(path, p, n))
            return 1;
        if (!end)
            break;
        p = end + 1;
    }
    for (int i = 0; i < volumeCount && !paused; ++i)
        if (under(path, volumes[i], strlen(volumes[i])))
            return 2;
    return 0;
}

static void check(const char *call, const char *path)
{
    const int which = guarded(path);
    if (!which)
        return;
    if (which == 2) {
        const int n = atomic_fetch_add(&volumeHits, 1) + 1;
        snprintf(volumeLast, sizeof volumeLast, "%s(%s)", call, path);
        if (n <= 20) {
            fprintf(stderr, "main_thread_guard: the main thread reached a volume: %s(\"%s\")\n", call, path);
            // RAVESK_GUARD_TRACE=1 tells who asked.
            if (n <= 3 && getenv("RAVESK_GUARD_TRACE")) {
                void *frames[32];
                backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
            }
        }
        return;
    }
    const int n = atomic_fetch_add(&hits, 1) + 1;
    snprintf(last, sizeof last, "%s(%s)", call, path);
    if (n <= 20)
        fprintf(stderr, "main_thread_guard: the main thread reached a disk: %s(\"%s\")\n", call, path);
}

#define REAL(name, type)                                                                                   \
    static __typeof__(type) real_##name;                                                                   \
    if (!real_##name)                                                                                      \
    real_##name = (__typeof__(type))dlsym(RTLD_NEXT, #name)

int stat(const char *path, struct stat *buf)
{
    REAL(stat, int (*)(const char *, struct stat *));
    check("stat", path);
    return real_stat(path, buf);
}

int lstat(const char *path, struct stat *buf)
{
    REAL(lstat, int (*)(const char *, struct stat *));
    check("lstat", path);
    return real_lstat(path, buf);
}

int stat64(const char *path, struct stat64 *buf)
{
    REAL(stat64, int (*)(const char *, struct stat64 *));
    check("stat64", path);
    return real_stat64(path, buf);
}

int lstat64(const char *path, struct stat64 *buf)
{
    REAL(lstat64, int (*)(const char *, struct stat64 *));
    check("lstat64", path);
    return real_lstat64(path, buf);
}

int fstatat(int dir, const char *path, struct stat *buf, int flags)
{
    REAL(fstatat, int (*)(int, const char *, struct stat *, int));
    check("fstatat", path);
    return real_fstatat(dir, path, buf, flags);
}

int fstatat64(int dir, const char *path, struct stat64 *buf, int flags)
{
    REAL(fstatat64, int (*)(int, const char *, struct stat64 *, int));
    check("fstatat64", path);
    return real_fstatat64(dir, path, buf, flags);
}

int statx(int dir, const char *path, int flags, unsigned int mask, struct statx *buf)
{
    REAL(statx, int (*)(int, const char *, int, unsigned int, struct statx *));
    check("statx", path);
    return real_statx(dir, path, flags, mask, buf);
}

int access(const char *path, int mode)
{
    REAL(access, int (*)(const char *, int));
    check("access", path);
    return real_access(path, mode);
}

int faccessat(int dir, const char *path, int mode, int flags)
{
    REAL(faccessat, int (*)(int, const char *, int, int));
    check("faccessat", path);
    return real_faccessat(dir, path, mode, flags);
}

int statfs(const char *path, struct statfs *buf)
{
    REAL(statfs, int (*)(const char *, struct statfs *));
    check("statfs", path);
    return real_statfs(path, buf);
}

int statfs64(const char *path, struct statfs64 *buf)
{
    REAL(statfs64, int (*)(const char *, struct statfs64 *));
    check("statfs64", path);
    return real_statfs64(path, buf);
}

int statvfs(const char *path, struct statvfs *buf)
{
    REAL(statvfs, int (*)(const char *, struct statvfs *));
    check("statvfs", path);
    return real_statvfs(path, buf);
}

int statvfs64(const char *path, struct statvfs64 *buf)
{
    REAL(statvfs64, int (*)(const char *, struct statvfs64 *));
    check("statvfs64", path);
    return real_statvfs64(path, buf);
}

#define OPEN_MODE(flags, mode)                                                                              \
    mode_t mode = 0;                                                                                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                   \
        va_list ap;                                                                                          \
        va_start(ap, flags);                                                                                 \
        mode = va_arg(ap, mode_t);                                                                           \
        va_end(ap);                                                                                          \
    }

int open(const char *path, int flags, ...)
{
    REAL(open, int (*)(const char *, int, ...));
    OPEN_MODE(flags, mode)
    check("open", path);
    return real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    REAL(open64, int (*)(const char *, int, ...));
    OPEN_MODE(flags, mode)
    check("open64", path);
    return real_open64(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...)
{
    REAL(openat, int (*)(int, const char *, int, ...));
    OPEN_MODE(flags, mode)
    check("openat", path);
    return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char *path, int flags, ...)
{
    REAL(openat64, int (*)(int, const char *, int, ...));
    OPEN_MODE(flags, mode)
    check("openat64", path);
    return real_openat64(dir, path, flags, mode);
}

DIR *opendir(const char *path)
{
    REAL(opendir, DIR *(*)(const char *));
    check("opendir", path);
    return real_opendir(path);
}

char *realpath(const char *path, char *resolved)
{
    REAL(realpath, char *(*)(const char *, char *));
    check("realpath", path);
    return real_realpath(path, resolved);
}

int mkdir(const char *path, mode_t mode)
{
    REAL(mkdir, int (*)(const char *, mode_t));
    check("mkdir", path);
    return real_mkdir(path, mode);
}

int unlink(const char *path)
{
    REAL(unlink, int (*)(const char *));
    check("unlink", path);
    return real_unlink(path);
}

int unlinkat(int dir, const char *path, int flags)
{
    REAL(unlinkat, int (*)(int, const char *, int));
    check("unlinkat", path);
    return real_unlinkat(dir, path, flags);
}
