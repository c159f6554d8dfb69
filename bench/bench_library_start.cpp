// bench-module: model
// bench-support: tests
//
// Starting the application on a large library: the real program
// (bin/ravesk of this build, offscreen) started on a library of 1,000,000
// clips written through the store, in a private home:
//   - the time to the first journal line, to the end of the library's reading
//     ("Bibliothèque lue …"), and to the end of the launch (the decoder
//     probe's journal lines, written once the window is up and the event loop
//     runs);
//   - the peak resident memory of the process (getrusage of the child), and
//     its ratio to the file's size;
//   - how long the process takes to end after SIGTERM sent at three moments:
//     while the library is read, while the window is built after it, and
//     once started; and that the library file is then as it was.
// Reference, in the same run on the same file: python3's json.load (time and
// peak resident memory). The figures the issue measured before the work
// (89.6 s to the first journal line, 2.3 GB, no end within 30 s, on a 467 MB
// file of the format of the time) are printed beside them.
//
// Usage: bench_library_start [clips] [--library FILE] [--ravesk PATH]
//   clips: 1000000 by default; --library: use that library file instead of
//   writing one (kept as it is: every run reads a hard link or a copy of it).

#include "FixtureLibrary.h"

#include "model/AppPaths.h"
#include "model/LibraryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ravesk;

namespace {

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "bench_library_start: %s\n", why);
    std::exit(1);
}

QStringList environmentFor(const QString &home)
{
    QStringList env;
    for (char **e = environ; *e; ++e) {
        const QString entry = QString::fromLocal8Bit(*e);
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        if (name == QLatin1String("HOME") || name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("QT_QPA_PLATFORM"))
            continue;
        env << entry;
    }
    env << QStringLiteral("HOME=") + home << QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share")
        << QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config")
        << QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache")
        << QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/runtime")
        << QStringLiteral("QT_QPA_PLATFORM=") + (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                                     ? QStringLiteral("offscreen")
                                                     : qEnvironmentVariable("QT_QPA_PLATFORM"));
    return env;
}

struct Finished
{
    int status = 0;
    double ms = 0;     // from the start to the end
    double peakMB = 0; // ru_maxrss of the child
};

// Runs `argv` with `env`; `watch` is called about every 10 ms with the
// milliseconds since the start and the child's pid until the child ends.
Finished runChild(const QStringList &argv, const QStringList &env, const QString &output,
                  const std::function<void(double ms, pid_t pid)> &watch)
{
    std::vector<QByteArray> args, envs;
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    for (const QString &e : env)
        envs.push_back(e.toLocal8Bit());
    std::vector<char *> argp, envp;
    for (QByteArray &a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (QByteArray &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray out = output.toLocal8Bit();

    const pid_t pid = ::fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        if (FILE *f = std::freopen(out.constData(), "w", stdout))
            ::dup2(::fileno(f), 2);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    QElapsedTimer t;
    t.start();
    Finished done;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) {
            done.status = status;
            done.ms = t.nsecsElapsed() / 1e6;
            done.peakMB = usage.ru_maxrss / 1024.0;
            return done;
        }
        if (got < 0 && errno != EINTR)
            fail("wait4 failed");
        watch(t.nsecsElapsed() / 1e6, pid);
        ::usleep(10000);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home holding the library (a hard link, else a copy) and nothing else.
QString freshHome(const QString &base, const QString &library, int n)
{
    const QString home = base + QStringLiteral("/run%1").arg(n);
    const QString support = home + QStringLiteral("/.local/share/Ravesk");
    QDir().mkpath(support);
    QDir().mkpath(home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                 | QFileDevice::ExeOwner);
    const QString target = support + QStringLiteral("/bibliotheque.json");
    if (::link(QFile::encodeName(library).constData(), QFile::encodeName(target).constData()) != 0
        && !QFile::copy(library, target))
        fail("the library could not be placed in the private home");
    return home;
}

enum class EndAt { none, reading, building, started };

struct Launch
{
    std::optional<double> firstLine, read, launched; // ms since the start
    std::optional<double> signalAt, endedAfter;      // ms
    double peakMB = 0;
    bool endedWell = false;   // exit status 0
    bool fileAsItWas = false; // the library file unchanged
    bool toldProgress = false;
};

Launch launch(const QString &ravesk, const QString &base, const QString &library, int n, EndAt endAt)
{
    const QString home = freshHome(base, library, n);
    const QString journal = home + QStringLiteral("/.local/share/Ravesk/journal.log");
    Launch l;
    const Finished f = runChild({ravesk}, environmentFor(home), home + QStringLiteral("/output.txt"),
                                [&](double ms, pid_t pid) {
        if (l.signalAt)
            return;
        const QByteArray text = readAll(journal);
        if (!l.firstLine && !text.isEmpty())
            l.firstLine = ms;
        if (text.contains("Lecture de la biblioth"))
            l.toldProgress = true;
        if (!l.read && text.contains("Biblioth\xC3\xA8que lue"))
            l.read = ms;
        if (!l.launched && text.contains("R3D"))
            l.launched = ms;
        bool now = false;
        switch (endAt) {
        case EndAt::none: now = l.launched && ms - *l.launched > 3000; break;
        case EndAt::reading: now = l.toldProgress && !l.read; break;
        case EndAt::building: now = l.read && !l.launched; break;
        case EndAt::started: now = l.launched && ms - *l.launched > 3000; break;
        }
        // A moment passed before it could be caught (a reading faster than
        // its first progress line) ends the run rather than waiting.
        if (!now && l.launched && (endAt == EndAt::reading || endAt == EndAt::building)) {
            ::kill(pid, SIGKILL);
            fail("the launch ended before the signal could be sent at the moment asked for");
        }
        if (ms > 30 * 60 * 1000.0)
            fail("the application did not start within 30 minutes");
        if (now) {
            l.signalAt = ms;
            ::kill(pid, SIGTERM);
        }
    });
    if (l.signalAt)
        l.endedAfter = f.ms - *l.signalAt;
    l.peakMB = f.peakMB;
    l.endedWell = WIFEXITED(f.status) && WEXITSTATUS(f.status) == 0;
    const QString placed = home + QStringLiteral("/.local/share/Ravesk/bibliotheque.json");
    l.fileAsItWas = QFileInfo(placed).size() == QFileInfo(library).size() && readAll(placed) == readAll(library);
    return l;
}

struct Reference
{
    double ms = 0;
    double peakMB = 0;
};

std::optional<Reference> pythonLoad(const QString &library)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return std::nullopt;
    const Finished f = runChild({python, QStringLiteral("-c"),
                                 QStringLiteral("import json,sys\nwith open(sys.argv[1],'rb') as f: json.load(f)"), library},
                                environmentFor(QDir::homePath()), QStringLiteral("/dev/null"),
                                [](double, pid_t) {});
    if (!WIFEXITED(f.status) || WEXITSTATUS(f.status) != 0)
        return std::nullopt;
    return Reference{f.ms, f.peakMB};
}

QString secs(const std::optional<double> &ms)
{
    return ms ? QStringLiteral("%1 s").arg(*ms / 1000.0, 0, 'f', 1) : QStringLiteral("—");
}

} // namespace

int main(int argc, char *argv[])
{
    int clips = 1000000;
    QString library, ravesk;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--library" && i + 1 < argc)
            library = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--ravesk" && i + 1 < argc)
            ravesk = QString::fromLocal8Bit(argv[++i]);
        else if (a.toInt() > 0)
            clips = a.toInt();
        else
            fail("usage: bench_library_start [clips] [--library FILE] [--ravesk PATH]");
    }
    QCoreApplication app(argc, argv);
    if (ravesk.isEmpty())
        ravesk = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/ravesk");
    ravesk = QFileInfo(ravesk).absoluteFilePath();
    if (!QFileInfo(ravesk).isExecutable())
        fail(qPrintable(QStringLiteral("no application to start at %1 (build the ravesk target, or give --ravesk)").arg(ravesk)));

    QTemporaryDir base(QStringLiteral("/tmp/bench-library-start-XXXXXX"));
    if (!base.isValid())
        fail("no private folder under /tmp");
    if (library.isEmpty()) {
        // Written through the store, as the application writes it.
        const QString home = base.path() + QStringLiteral("/written");
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
        QElapsedTimer t;
        t.start();
        {
            test::FixtureShape shape;
            shape.days = std::max(3, clips / 100000);
            shape.cards = std::max(4, clips / 10000);
            shape.clips = clips;
            LibraryStore store;
            store.setLibrary(test::fixtureLibrary(shape));
            if (!store.saveNow())
                fail("the store could not write the library");
        }
        library = AppPaths::support() + QStringLiteral("/bibliotheque.json");
        std::printf("library of %d clips written through the store in %.1f s\n", clips, t.elapsed() / 1000.0);
    }
    const qint64 bytes = QFileInfo(library).size();
    if (bytes <= 0)
        fail("the library file is missing or empty");
    const double fileMB = bytes / 1e6;
    std::printf("library file: %.1f MB (%s)\n", fileMB, qPrintable(library));
    std::fflush(stdout);

    // Started, then ended 3 s after the launch: the times and the peak.
    const Launch whole = launch(ravesk, base.path(), library, 1, EndAt::started);
    if (!whole.launched)
        fail("the application never finished its launch (no decoder line in the journal)");
    if (!whole.toldProgress)
        std::printf("note: the reading was quick enough to tell no progress line\n");
    const Launch reading = launch(ravesk, base.path(), library, 2, EndAt::reading);
    const Launch building = launch(ravesk, base.path(), library, 3, EndAt::building);

    const std::optional<Reference> python = pythonLoad(library);
    if (!python)
        fail("no reference: python3 is missing or its json.load failed on the file");

    std::printf("\n%-44s %12s %12s %12s\n", "", "ravesk", "python3", "issue before");
    std::printf("%-44s %12s %12s %12s\n", "first journal line", qPrintable(secs(whole.firstLine)), "", "89.6 s");
    std::printf("%-44s %12s %12s %12s\n", "library read (\"Bibliothèque lue\")", qPrintable(secs(whole.read)),
                qPrintable(secs(python->ms)), "");
    std::printf("%-44s %12s %12s %12s\n", "launch done (window up, event loop)", qPrintable(secs(whole.launched)), "", "");
    std::printf("%-44s %9.0f MB %9.0f MB %12s\n", "peak resident memory", whole.peakMB, python->peakMB, "2300 MB");
    std::printf("%-44s %11.2fx %11.2fx %11.1fx\n", "peak / file size", whole.peakMB / fileMB, python->peakMB / fileMB,
                2300.0 / 467.0);
    const auto ending = [](const char *when, const Launch &l) {
        if (!l.signalAt) {
            std::printf("%-44s %12s   (the moment was missed: the launch passed it between two looks)\n", when, "—");
            return;
        }
        std::printf("%-44s %12s %12s %12s   %s%s\n", when,
                    qPrintable(QStringLiteral("%1 ms").arg(l.endedAfter.value_or(0), 0, 'f', 0)), "", "> 30 s",
                    l.endedWell ? "status 0" : "FAILED STATUS", l.fileAsItWas ? ", file as it was" : ", FILE CHANGED");
    };
    ending("SIGTERM while reading: ended after", reading);
    ending("SIGTERM while building the window", building);
    ending("SIGTERM 3 s after the launch", whole);
    std::printf("(issue before: a 467 MB file of the format of the time; this file holds the same clips with their "
                "files' proofs)\n");
    return 0;
}
