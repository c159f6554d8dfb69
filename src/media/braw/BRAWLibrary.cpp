/*
 * Finds the Blackmagic RAW shared library, loads it at run time and keeps the outcome for the
 * whole process. The first call to shared(), location() or problem() runs the search under a once
 * flag, and later calls read the same stored state. Each candidate file must export the expected
 * functions, give a factory and create a codec of a known generation before it is accepted.
 * Replacement search folders therefore have to be set before any of those three calls.
 */
#include "media/braw/BRAWLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace ravesk {

namespace {

// Replacement folder lists. An unset list means the default folders, whereas a list that is set
// but empty means that no folder of that kind is searched.
struct Search
{
    std::optional<QStringList> bundled;
    std::optional<QStringList> installed;
};

Search &search()
{
    static Search s;
    return s;
}

// What the single search left behind: library and location are set together, and problem is
// cleared when a library is accepted.
struct State
{
    std::optional<BRAWLibrary> library;
    std::optional<QString> location;
    std::optional<QString> problem;
};

// Gives null for a name the library does not export, so the result has to be checked before it is
// called.
template <typename T>
T symbol(void *handle, const char *name)
{
    return reinterpret_cast<T>(::dlsym(handle, name));
}

// Loads the library at `path` and checks it speaks a codec layout we know.
// The handle stays open for the life of the process once the SDK is in use.
std::optional<BRAWLibrary> load(const QString &path, std::optional<QString> &problem)
{
    // RTLD_NOW resolves the functions the library needs at once, so a missing one fails here and
    // not in the middle of a decode. RTLD_LOCAL keeps general names such as VariantInit from
    // serving other libraries.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return std::nullopt;
    BRAWLibrary lib;
    const auto create = symbol<braw::CreateFactoryFn>(handle, "CreateBlackmagicRawFactoryInstance");
    lib.variantInit = symbol<braw::VariantInitFn>(handle, "VariantInit");
    lib.variantClear = symbol<braw::VariantClearFn>(handle, "VariantClear");
    lib.safeArrayGetVartype = symbol<braw::SafeArrayGetVartypeFn>(handle, "SafeArrayGetVartype");
    lib.safeArrayGetLBound = symbol<braw::SafeArrayGetBoundFn>(handle, "SafeArrayGetLBound");
    lib.safeArrayGetUBound = symbol<braw::SafeArrayGetBoundFn>(handle, "SafeArrayGetUBound");
    lib.safeArrayAccessData = symbol<braw::SafeArrayAccessDataFn>(handle, "SafeArrayAccessData");
    lib.safeArrayUnaccessData = symbol<braw::SafeArrayUnaccessDataFn>(handle, "SafeArrayUnaccessData");
    // All the entry points are required here, which lets the rest of the code call them without
    // testing each pointer.
    if (!create || !lib.variantInit || !lib.variantClear || !lib.safeArrayGetVartype || !lib.safeArrayGetLBound
        || !lib.safeArrayGetUBound || !lib.safeArrayAccessData || !lib.safeArrayUnaccessData) {
        problem = QStringLiteral("%1 ne fournit pas les fonctions attendues").arg(path);
        ::dlclose(handle);
        return std::nullopt;
    }
    lib.factory = create();
    if (!lib.factory) {
        ::dlclose(handle);
        return std::nullopt;
    }
    // The codec's identifier tells the SDK's generation, and with it the
    // order of the codec's and the callback's slots.
    braw::IUnknown *codec = nullptr;
    bool known = false;
    // This codec is made only for the test. The 6.x identifier is asked for first, so a library
    // that answered to both would be used as 6.x.
    if (lib.factory->CreateCodec(&codec) >= 0 && codec) {
        void *typed = nullptr;
        if (codec->QueryInterface(braw::IID_IBlackmagicRaw6, &typed) == braw::S_OK && typed) {
            lib.layout6 = true;
            known = true;
        } else if (codec->QueryInterface(braw::IID_IBlackmagicRaw5, &typed) == braw::S_OK && typed) {
            lib.layout6 = false;
            known = true;
        }
        // A successful QueryInterface hands over a reference of its own, released in addition to
        // the codec's.
        if (typed)
            static_cast<braw::IUnknown *>(typed)->Release();
        codec->Release();
    }
    if (!known) {
        problem = QStringLiteral("version du SDK non prise en charge (%1)").arg(path);
        lib.factory->Release();
        // The library may have started threads of its own: it stays loaded.
        return std::nullopt;
    }
    return lib;
}

// Threads that arrive during the search wait in call_once until it ends, then read a state that no
// longer changes.
const State &state()
{
    static State s;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const QString &folder : search().bundled.value_or(BRAWLibrary::bundledFolders())) {
            const QString path = QDir(folder).filePath(QLatin1String(BRAWLibrary::fileName));
            if (!QFileInfo::exists(path))
                continue;
            s.library = load(path, s.problem);
            // A file that is refused does not end the search: the next folder is tried, and
            // problem keeps the last reason given.
            if (s.library) {
                s.location = QStringLiteral("intégrée à l'application");
                // Drops the reason left by a file refused earlier, since a usable library has now
                // been found.
                s.problem.reset();
                return;
            }
        }
        for (const QString &folder : search().installed.value_or(BRAWLibrary::installedFolders())) {
            const QString path = QDir(folder).filePath(QLatin1String(BRAWLibrary::fileName));
            if (!QFileInfo::exists(path))
                continue;
            s.library = load(path, s.problem);
            if (s.library) {
                s.location = folder;
                s.problem.reset();
                return;
            }
        }
    });
    return s;
}

} // namespace

const BRAWLibrary *BRAWLibrary::shared()
{
    const State &s = state();
    // Points into the static state, so callers may keep the pointer but must not delete it.
    return s.library ? &*s.library : nullptr;
}

std::optional<QString> BRAWLibrary::location()
{
    return state().location;
}

std::optional<QString> BRAWLibrary::problem()
{
    return state().problem;
}

QStringList BRAWLibrary::bundledFolders()
{
    // The folder is known only once the Qt application object exists. If the search runs before
    // that, the list is empty and, as the search is not repeated, the bundled copy is passed over
    // for the rest of the process.
    const QString executable = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (executable.isEmpty())
        return {};
    return {QDir(executable).filePath(QStringLiteral("../lib/ravesk")), executable};
}

QStringList BRAWLibrary::installedFolders()
{
    return {QStringLiteral("/usr/lib64/blackmagic/BlackmagicRAWSDK/Linux/Libraries"),
            QStringLiteral("/usr/lib/blackmagic/BlackmagicRawAPI"),
            QStringLiteral("/usr/local/lib")};
}

void BRAWLibrary::setSearchFolders(const QStringList &bundled, const QStringList &installed)
{
    // Read once, by the search; a call made after it has no effect.
    search().bundled = bundled;
    search().installed = installed;
}

} // namespace ravesk
