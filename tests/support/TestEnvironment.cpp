#include "TestEnvironment.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ravesk::test {

namespace {

std::string &homeStorage()
{
    static std::string home;
    return home;
}

std::string &userCacheStorage()
{
    static std::string cache;
    return cache;
}

void removeHome()
{
    const std::string &home = homeStorage();
    if (!home.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
}

void setEnv(const char *name, const std::string &value)
{
    ::setenv(name, value.c_str(), 1);
}

} // namespace

void prepareEnvironment()
{
    if (!homeStorage().empty())
        return;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ravesk-test-XXXXXX";
    char *made = ::mkdtemp(pattern.data());
    if (!made)
        std::abort();
    homeStorage() = made;
    std::atexit(removeHome);

    const char *cache = std::getenv("XDG_CACHE_HOME");
    const char *userHome = std::getenv("HOME");
    if (cache && *cache)
        userCacheStorage() = cache;
    else if (userHome && *userHome)
        userCacheStorage() = std::string(userHome) + "/.cache";

    const std::string home = homeStorage();
    for (const char *sub : {"/.config", "/.local/share", "/.cache", "/.local/state", "/Documents", "/runtime"})
        std::filesystem::create_directories(home + sub);
    ::chmod((home + "/runtime").c_str(), 0700);

    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + "/.config");
    setEnv("XDG_DATA_HOME", home + "/.local/share");
    setEnv("XDG_CACHE_HOME", home + "/.cache");
    setEnv("XDG_STATE_HOME", home + "/.local/state");
    setEnv("XDG_RUNTIME_DIR", home + "/runtime");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // A fixed zone that is not UTC, so a local time written where UTC is due
    // shows up in the tests.
    setEnv("TZ", "Europe/Paris");
    ::tzset();
    // The offscreen platform's own screen is 800 x 600, smaller than any
    // desk the windows are drawn for, and windows open inside their screen:
    // the tests get one 2560 x 1600 screen at 96 dpi instead (a test that
    // names its own screens keeps them).
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) == "offscreen") {
        const std::string config = home + "/screen.json";
        if (FILE *f = std::fopen(config.c_str(), "w")) {
            std::fputs(R"({"screens": [{"name": "Bureau", "x": 0, "y": 0, "width": 2560, "height": 1600,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})",
                       f);
            std::fclose(f);
            setEnv("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
        } else {
            setEnv("QT_QPA_PLATFORM", "offscreen");
        }
    }

    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
}

QString homeDir()
{
    return QString::fromStdString(homeStorage());
}

QString sourceDir()
{
    const QByteArray env = qgetenv("RAVESK_SOURCE_DIR");
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

QString fixturesDir()
{
    return QDir::cleanPath(sourceDir() + QStringLiteral("/tests/support/fixtures"));
}

QString userCacheDir()
{
    return QString::fromStdString(userCacheStorage());
}

bool isRoot()
{
    return ::geteuid() == 0;
}

} // namespace ravesk::test
