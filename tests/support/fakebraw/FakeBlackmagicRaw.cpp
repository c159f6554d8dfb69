// A stand-in for the Blackmagic RAW SDK, built only for the tests: a shared
// library named like the SDK's, exporting its factory and variant functions
// and implementing the application's own declarations of its interfaces.
//
// A ".braw" file here is a JSON script of the clip: its size, rate, frame
// count, timecode, camera, sound, metadata of the clip and of its frames,
// ISO list, and the failures to play: an opening that fails, frames whose
// read or processing fails, frames read without a frame, frames never
// answered ("silent") or answered late, processed images whose rows are too
// short. Jobs run on the codec's own thread, as the SDK's do. Pictures are
// synthetic: every pixel holds the frame index (red: low byte, green: high
// byte), blue 200.
//
// The environment variable FAKE_BRAW_CODEC chooses the generation the codec
// answers to: "6" (default), "5", or "unknown" (answers to neither).
// FakeBrawJournal() returns what was asked of the SDK, one line per call.

#include "media/braw/BlackmagicRawInterfaces.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ravesk::braw;

namespace {

// Callers, the codec's thread and the threads of late answers all add lines, so every access to
// the journal takes this lock.
std::mutex g_journalMutex;
std::string g_journal;

void note(const std::string &line)
{
    const std::lock_guard<std::mutex> hold(g_journalMutex);
    g_journal += line;
    g_journal += '\n';
}

// Turns a four-character code back into text, highest byte first: 0x41424344 gives "ABCD". The
// journal and the script's "refuse" list both use this form.
std::string codeText(uint32_t code)
{
    std::string s(4, ' ');
    s[0] = char(code >> 24);
    s[1] = char(code >> 16);
    s[2] = char(code >> 8);
    s[3] = char(code);
    return s;
}

// ---- Reference counting ------------------------------------------------------

template <typename Interface>
class Object : public Interface
{
public:
    // Virtual, because Release() deletes through this base and the derived object must be
    // destroyed whole.
    virtual ~Object() = default;
    HRESULT QueryInterface(IID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        // Derived classes test their own interface ids first and fall back to this method, which
        // knows IUnknown alone.
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown *>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_count; }
    // The count is copied to a local first, since no member may be touched once the object has
    // deleted itself.
    ULONG Release() override
    {
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at one: whoever calls new owns the first reference. That is why the methods that hand
    // out a new object do not call AddRef() on it.
    std::atomic<ULONG> m_count{1};
};

// ---- Variants --------------------------------------------------------------------

// A metadata value of a script, typed as the SDK would hand it out.
struct Value
{
    // The tag decides which of the other fields count: number for a scalar, text or nullString for
    // a string, elementType and elements for an array.
    uint32_t vt = variantEmpty;
    double number = 0;
    std::string text;
    bool nullString = false;
    uint32_t elementType = variantEmpty;
    std::vector<double> elements;
};

// Plain JSON takes the nearest type, while an object with a single key names the type itself:
// {"u16": 400} gives a variantU16 holding 400. A JSON null or boolean leaves the value
// variantEmpty.
Value valueOf(const QJsonValue &json)
{
    Value v;
    if (json.isString()) {
        v.vt = variantString;
        v.text = json.toString().toStdString();
    } else if (json.isDouble()) {
        const double d = json.toDouble();
        // A number without a fraction counts as an integer: 25 becomes variantS32, 23.976 becomes
        // variantFloat64. To get a whole number as a float, a script has to write {"f32": 25}.
        v.vt = double(int64_t(d)) == d ? variantS32 : variantFloat64;
        v.number = d;
    } else if (json.isArray()) {
        v.vt = variantSafeArray;
        v.elementType = variantS32;
        for (const QJsonValue &e : json.toArray())
            v.elements.push_back(e.toDouble());
    } else if (json.isObject()) {
        const QJsonObject o = json.toObject();
        const QString type = o.keys().value(0);
        const QJsonValue inner = o.value(type);
        // The type names a script may use. "other" carries the tag 77, which fill() hands out
        // unchanged with a 32-bit integer behind it, so that a reader can be given a type outside
        // the named ones.
        static const std::map<QString, uint32_t> scalar{{"u8", variantU8},       {"s16", variantS16},
                                                        {"u16", variantU16},     {"s32", variantS32},
                                                        {"u32", variantU32},     {"f32", variantFloat32},
                                                        {"f64", variantFloat64}, {"other", 77}};
        if (type == QLatin1String("string")) {
            v.vt = variantString;
            // {"string": null} gives a string variant whose pointer is null, which is a different
            // case from an empty string.
            if (inner.isNull())
                v.nullString = true;
            else
                v.text = inner.toString().toStdString();
        } else if (type.startsWith(QLatin1String("array_"))) {
            v.vt = variantSafeArray;
            // Cuts off the six characters of "array_": "array_u16" looks up "u16". The rest must
            // be a name of the table, as at() throws on any other.
            v.elementType = scalar.at(type.mid(6));
            for (const QJsonValue &e : inner.toArray())
                v.elements.push_back(e.toDouble());
        } else {
            v.vt = scalar.at(type);
            v.number = inner.toDouble();
        }
    }
    return v;
}

// The width must agree with what store() writes for the same type, because fill() uses it both to
// size the buffer and to step through it. The default covers the 32-bit types and the unnamed tag.
size_t elementSize(uint32_t type)
{
    switch (type) {
    case variantU8: return 1;
    case variantS16:
    case variantU16: return 2;
    case variantFloat64: return 8;
    default: return 4;
    }
}

// Writes the value at its exact width and touches no byte beyond it, so neighbouring array
// elements stay intact.
void store(uint32_t type, double value, void *at)
{
    switch (type) {
    case variantU8: *static_cast<uint8_t *>(at) = uint8_t(value); break;
    case variantS16: *static_cast<int16_t *>(at) = int16_t(value); break;
    case variantU16: *static_cast<uint16_t *>(at) = uint16_t(value); break;
    case variantS32: *static_cast<int32_t *>(at) = int32_t(value); break;
    case variantU32: *static_cast<uint32_t *>(at) = uint32_t(value); break;
    case variantFloat32: *static_cast<float *>(at) = float(value); break;
    case variantFloat64: *static_cast<double *>(at) = value; break;
    default: *static_cast<int32_t *>(at) = int32_t(value); break;
    }
}

// Builds a variant whose memory passes to the caller, who gives it back through VariantClear().
// Whatever the variant held before is overwritten without being freed, so a variant that is used
// again has to be cleared first.
void fill(Variant *out, const Value &v)
{
    std::memset(out, 0, sizeof *out);
    out->vt = v.vt;
    switch (v.vt) {
    case variantString:
        // strdup() allocates with malloc, which matches the free() in VariantClear().
        out->string = v.nullString ? nullptr : strdup(v.text.c_str());
        break;
    case variantSafeArray: {
        // The header comes from new and the data from calloc; VariantClear() undoes each with its
        // own counterpart, so a change here needs the same change there.
        auto *array = new SafeArray;
        array->variantType = v.elementType;
        array->dimensions = 1;
        array->bounds[0].lowerBound = 0;
        array->bounds[0].elementCount = uint32_t(v.elements.size());
        const size_t size = elementSize(v.elementType);
        // At least one element is allocated, so an empty array does not depend on what calloc()
        // returns for a size of zero.
        array->data = std::calloc(std::max<size_t>(v.elements.size(), 1), size);
        // Elements are packed without gaps: the third u16 lands at byte 4.
        for (size_t i = 0; i < v.elements.size(); ++i)
            store(v.elementType, v.elements[i], static_cast<char *>(array->data) + i * size);
        out->array = array;
        break;
    }
    default:
        // Every scalar is written at the address of f64, which relies on the scalar members of the
        // variant sharing one address. The tag 77 has no width of its own and is stored as a
        // 32-bit integer.
        store(v.vt == 77 ? variantS32 : v.vt, v.number, static_cast<void *>(&out->f64));
    }
}

// ---- The script of a clip --------------------------------------------------------

struct Script
{
    uint32_t width = 0;
    uint32_t height = 0;
    float fps = 25;
    uint64_t frames = 0;
    // The flags beside timecode, camera and audio keep a missing entry apart from one that is
    // present but empty or zero.
    bool hasTimecode = false;
    std::string timecode;
    bool hasCamera = false;
    std::string camera;
    bool hasAudio = false;
    uint32_t audio = 0;
    std::vector<std::pair<std::string, Value>> metadata;
    std::vector<std::pair<std::string, Value>> frameMetadata;
    std::vector<uint32_t> iso;
    HRESULT openError = 0;
    // Sets of frame indices. When a frame is in more than one of the read sets, the order of the
    // tests in Clip::CreateJobReadFrame() decides which failure it gets.
    std::set<uint64_t> readErrors, processErrors, noFrame, silent, late;
    int lateMs = 0;
    int delayMs = 0;
    bool narrowRows = false;
    std::set<std::string> refused;
};

// QJsonObject iterates in key order, so the metadata comes out sorted by key, whatever order the
// script was written in.
std::vector<std::pair<std::string, Value>> entries(const QJsonObject &o)
{
    std::vector<std::pair<std::string, Value>> list;
    for (auto it = o.begin(); it != o.end(); ++it)
        list.emplace_back(it.key().toStdString(), valueOf(it.value()));
    return list;
}

// A missing entry is not an array and gives an empty set, meaning that no frame is affected.
std::set<uint64_t> indices(const QJsonValue &v)
{
    std::set<uint64_t> s;
    for (const QJsonValue &e : v.toArray())
        s.insert(uint64_t(e.toDouble()));
    return s;
}

// Returns false for a file that cannot be read, that is not a JSON object, or whose object is
// empty; openClip() then reports E_FAIL. Otherwise every field is optional: most fall back to zero
// or empty, fps to 25 and lateMs to 500.
bool readScript(const char *path, Script &script)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    if (o.isEmpty())
        return false;
    script.width = uint32_t(o.value("width").toDouble());
    script.height = uint32_t(o.value("height").toDouble());
    script.fps = float(o.value("fps").toDouble(25));
    script.frames = uint64_t(o.value("frames").toDouble());
    if (o.contains("timecode")) {
        script.hasTimecode = true;
        script.timecode = o.value("timecode").toString().toStdString();
    }
    if (o.contains("camera")) {
        script.hasCamera = true;
        script.camera = o.value("camera").toString().toStdString();
    }
    // Asking for the key rather than the value lets a script describe a clip that has an audio
    // interface with zero channels.
    if (o.contains("audio")) {
        script.hasAudio = true;
        script.audio = uint32_t(o.value("audio").toDouble());
    }
    script.metadata = entries(o.value("metadata").toObject());
    script.frameMetadata = entries(o.value("frameMetadata").toObject());
    for (const QJsonValue &e : o.value("iso").toArray())
        script.iso.push_back(uint32_t(e.toDouble()));
    // JSON has no hexadecimal, so a script writes the code as an unsigned decimal. 2147500037 is
    // 0x80004005 and turns negative as a 32-bit HRESULT, which is what openClip() takes for a
    // failure.
    script.openError = HRESULT(uint32_t(o.value("openError").toDouble()));
    script.readErrors = indices(o.value("readErrors"));
    script.processErrors = indices(o.value("processErrors"));
    script.noFrame = indices(o.value("noFrame"));
    script.silent = indices(o.value("silent"));
    script.late = indices(o.value("late"));
    script.lateMs = o.value("lateMs").toInt(500);
    script.delayMs = o.value("delayMs").toInt(0);
    script.narrowRows = o.value("narrowRows").toBool();
    for (const QJsonValue &e : o.value("refuse").toArray())
        script.refused.insert(e.toString().toStdString());
    return true;
}

// ---- Objects -------------------------------------------------------------------------

class Codec;

// Stands on the first entry from the start, so a caller reads first and calls Next() afterwards.
// With two entries, the first Next() returns S_OK and the second S_FALSE, after which GetKey() and
// GetData() fail. The entries are a copy, so the key pointers last as long as the iterator, not
// the clip or frame it came from.
class MetadataIterator final : public Object<IBlackmagicRawMetadataIterator>
{
public:
    explicit MetadataIterator(std::vector<std::pair<std::string, Value>> entries) : m_entries(std::move(entries)) {}
    HRESULT Next() override { return ++m_at < m_entries.size() ? S_OK : S_FALSE; }
    HRESULT GetKey(const char **key) override
    {
        if (m_at >= m_entries.size())
            return E_FAIL;
        *key = m_entries[m_at].first.c_str();
        return S_OK;
    }
    HRESULT GetData(Variant *data) override
    {
        if (m_at >= m_entries.size())
            return E_FAIL;
        // The caller receives its own allocation and must release it with VariantClear(); the key
        // above stays the iterator's.
        fill(data, m_entries[m_at].second);
        return S_OK;
    }

private:
    std::vector<std::pair<std::string, Value>> m_entries;
    size_t m_at = 0;
};

// Records in the journal which attributes were set, with type and value, but keeps none of them:
// the synthetic pictures do not depend on them.
class Attributes final : public Object<IBlackmagicRawFrameProcessingAttributes>
{
public:
    Attributes(std::vector<uint32_t> iso, std::set<std::string> refused) : m_iso(std::move(iso)), m_refused(refused)
    {
        // Written on construction, so the journal shows each time a frame was asked for its
        // attributes.
        note("attributes");
    }
    HRESULT QueryInterface(IID iid, void **out) override
    {
        if (out && iid == IID_IBlackmagicRawFrameProcessingAttributes) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT GetFrameAttribute(uint32_t, Variant *) override { return E_NOTIMPL; }
    HRESULT SetFrameAttribute(uint32_t attribute, Variant *value) override
    {
        const std::string name = codeText(attribute);
        // Tested before anything is noted, so a refused attribute returns an error and leaves no
        // "set" line in the journal.
        if (m_refused.count(name))
            return E_INVALIDARG;
        std::string text;
        switch (value->vt) {
        case variantU32: text = "u32 " + std::to_string(value->u32); break;
        case variantS16: text = "s16 " + std::to_string(value->s16); break;
        // std::to_string() writes six decimals, so a float of 0.5 is journalled as "f32 0.500000",
        // and a test has to compare with that form.
        case variantFloat32: text = "f32 " + std::to_string(value->f32); break;
        default: text = "type " + std::to_string(value->vt);
        }
        note("set " + name + " " + text);
        return S_OK;
    }
    HRESULT GetFrameAttributeRange(uint32_t, Variant *, Variant *, bool *) override { return E_NOTIMPL; }
    HRESULT GetFrameAttributeList(uint32_t, Variant *, uint32_t *, bool *) override { return E_NOTIMPL; }
    // Meant to be called twice: first with a null array to learn the length, then with a buffer
    // whose capacity is in *count.
    HRESULT GetISOList(uint32_t *array, uint32_t *count, bool *readOnly) override
    {
        if (!count)
            return E_POINTER;
        if (readOnly)
            *readOnly = false;
        if (!array) {
            *count = uint32_t(m_iso.size());
            return S_OK;
        }
        // Never writes past the caller's capacity: with three values and *count at 2, two are
        // copied and *count stays 2; with *count at 5, three are copied and *count becomes 3.
        const uint32_t n = std::min<uint32_t>(*count, uint32_t(m_iso.size()));
        for (uint32_t i = 0; i < n; ++i)
            array[i] = m_iso[i];
        *count = n;
        return S_OK;
    }

private:
    std::vector<uint32_t> m_iso;
    std::set<std::string> m_refused;
};

// One piece of work for the codec's thread. Submit() puts it in the codec's queue, which takes a
// reference of its own; run() then carries out the work there. The work receives the job itself,
// because the callback needs it to tell which request is being answered.
class Job final : public Object<IBlackmagicRawJob>
{
public:
    Job(Codec *codec, std::function<void(Job *)> work);
    ~Job() override;
    HRESULT Submit() override;
    HRESULT Abort() override { return E_FAIL; }
    HRESULT SetUserData(void *userData) override
    {
        // The pointer is handed back as it was given; the job neither owns nor frees it.
        m_userData = userData;
        return S_OK;
    }
    HRESULT GetUserData(void **userData) override
    {
        *userData = m_userData;
        return S_OK;
    }
    void run() { m_work(this); }

private:
    Codec *m_codec;
    std::function<void(Job *)> m_work;
    void *m_userData = nullptr;
};

// The index is spread over two channels so that a test can tell frames apart by a single pixel:
// frame 300 has red 44 and green 1, since 300 = 1 * 256 + 44. Indices repeat after 65536 frames.
class ProcessedImage final : public Object<IBlackmagicRawProcessedImage>
{
public:
    ProcessedImage(uint32_t width, uint32_t height, uint64_t frame, bool narrow)
        : m_width(width), m_height(height), m_bytes(size_t(width) * height * 4), m_narrow(narrow)
    {
        for (size_t i = 0; i < m_bytes.size(); i += 4) {
            m_bytes[i] = uint8_t(frame & 0xFF);
            m_bytes[i + 1] = uint8_t((frame >> 8) & 0xFF);
            m_bytes[i + 2] = 200;
            m_bytes[i + 3] = 0; // the SDK's alpha is not meaningful
        }
    }
    // The comma operator stores the result and then yields S_OK; the short getters below and in
    // the other classes have the same form.
    HRESULT GetWidth(uint32_t *w) override { return *w = m_width, S_OK; }
    HRESULT GetHeight(uint32_t *h) override { return *h = m_height, S_OK; }
    // The pixels belong to the image, so the pointer is good only while the caller holds a
    // reference to it.
    HRESULT GetResource(void **r) override { return *r = m_bytes.data(), S_OK; }
    HRESULT GetResourceType(uint32_t *t) override { return *t = resourceCPU, S_OK; }
    HRESULT GetResourceFormat(uint32_t *f) override { return *f = formatRGBAU8, S_OK; }
    // With narrow rows the reported size falls one byte short of width * height * 4: a 2 x 2 image
    // reports 15 instead of 16. The buffer itself keeps its full size.
    HRESULT GetResourceSizeBytes(uint32_t *s) override
    {
        *s = uint32_t(m_bytes.size()) - (m_narrow ? 1 : 0);
        return S_OK;
    }

private:
    uint32_t m_width, m_height;
    std::vector<uint8_t> m_bytes;
    bool m_narrow;
};

class Clip;

// Holds a reference to its clip, whose script it reads for metadata, ISO values and failures. The
// scale set here takes effect when the decode job is created, so it has to be set before that.
class Frame final : public Object<IBlackmagicRawFrame>
{
public:
    Frame(Clip *clip, uint64_t index);
    ~Frame() override;
    HRESULT QueryInterface(IID iid, void **out) override;
    HRESULT GetFrameIndex(uint64_t *i) override { return *i = m_index, S_OK; }
    HRESULT GetTimecode(const char **) override { return E_NOTIMPL; }
    HRESULT GetMetadataIterator(IBlackmagicRawMetadataIterator **iterator) override;
    HRESULT GetMetadata(const char *, Variant *) override { return E_NOTIMPL; }
    HRESULT SetMetadata(const char *, Variant *) override { return E_NOTIMPL; }
    HRESULT CloneFrameProcessingAttributes(IBlackmagicRawFrameProcessingAttributes **) override { return E_NOTIMPL; }
    HRESULT SetResolutionScale(uint32_t scale) override
    {
        note("scale " + codeText(scale));
        m_scale = scale;
        return S_OK;
    }
    HRESULT GetResolutionScale(uint32_t *s) override { return *s = m_scale, S_OK; }
    // A format other than formatRGBAU8 is refused, yet it is still journalled and stored, so
    // GetResourceFormat() reports the last one asked for.
    HRESULT SetResourceFormat(uint32_t format) override
    {
        note("format " + codeText(format));
        m_format = format;
        return format == formatRGBAU8 ? S_OK : E_INVALIDARG;
    }
    HRESULT GetResourceFormat(uint32_t *f) override { return *f = m_format, S_OK; }
    HRESULT GetSensorRate(float *r) override { return *r = 25, S_OK; }
    HRESULT CreateJobDecodeAndProcessFrame(IUnknown *clipAttributes, IBlackmagicRawFrameProcessingAttributes *attributes,
                                           IBlackmagicRawJob **job) override;

private:
    Clip *m_clip;
    uint64_t m_index;
    uint32_t m_scale = scaleFull;
    uint32_t m_format = 0;
};

// Describes the sound without holding any samples: the format and the 24 bits are fixed, and the
// channel count comes from the script.
class ClipAudio final : public Object<IBlackmagicRawClipAudio>
{
public:
    explicit ClipAudio(uint32_t channels) : m_channels(channels) {}
    HRESULT GetAudioFormat(uint32_t *f) override { return *f = fourCC("pcml"), S_OK; }
    HRESULT GetAudioBitDepth(uint32_t *b) override { return *b = 24, S_OK; }
    HRESULT GetAudioChannelCount(uint32_t *c) override { return *c = m_channels, S_OK; }

private:
    uint32_t m_channels;
};

// Works from the script as it was read at opening, so later changes to the file have no effect on
// an open clip. It is the source of the read jobs, and through them of the frames.
class Clip final : public Object<IBlackmagicRawClip>
{
public:
    Clip(Codec *codec, Script script);
    ~Clip() override;
    HRESULT QueryInterface(IID iid, void **out) override
    {
        // The audio interface is a separate object made for each query, not another face of the
        // clip. Its first reference goes straight to the caller, who releases it independently of
        // the clip.
        if (out && iid == IID_IBlackmagicRawClipAudio) {
            if (!m_script.hasAudio) {
                *out = nullptr;
                return E_NOINTERFACE;
            }
            *out = static_cast<IBlackmagicRawClipAudio *>(new ClipAudio(m_script.audio));
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT GetWidth(uint32_t *w) override { return *w = m_script.width, S_OK; }
    HRESULT GetHeight(uint32_t *h) override { return *h = m_script.height, S_OK; }
    HRESULT GetFrameRate(float *r) override { return *r = m_script.fps, S_OK; }
    HRESULT GetFrameCount(uint64_t *c) override { return *c = m_script.frames, S_OK; }
    // Every frame gets the same text. The pointer is into the clip's script and must not outlive
    // the clip.
    HRESULT GetTimecodeForFrame(uint64_t, const char **tc) override
    {
        if (!m_script.hasTimecode)
            return E_FAIL;
        *tc = m_script.timecode.c_str();
        return S_OK;
    }
    HRESULT GetMetadataIterator(IBlackmagicRawMetadataIterator **iterator) override
    {
        // A clip without metadata fails here instead of returning an iterator with nothing to
        // read, since the iterator counts on having a current entry at the start.
        if (m_script.metadata.empty())
            return E_FAIL;
        *iterator = new MetadataIterator(m_script.metadata);
        return S_OK;
    }
    HRESULT GetMetadata(const char *, Variant *) override { return E_NOTIMPL; }
    HRESULT SetMetadata(const char *, Variant *) override { return E_NOTIMPL; }
    HRESULT GetCameraType(const char **camera) override
    {
        if (!m_script.hasCamera)
            return E_FAIL;
        *camera = m_script.camera.c_str();
        return S_OK;
    }
    HRESULT CloneClipProcessingAttributes(IUnknown **) override { return E_NOTIMPL; }
    HRESULT GetMulticardFileCount(uint32_t *c) override { return *c = 1, S_OK; }
    HRESULT IsMulticardFilePresent(uint32_t, bool *p) override { return *p = true, S_OK; }
    HRESULT GetSidecarFileAttached(bool *a) override { return *a = false, S_OK; }
    HRESULT SaveSidecarFile() override { return E_NOTIMPL; }
    HRESULT ReloadSidecarFile() override { return E_NOTIMPL; }
    HRESULT CreateJobReadFrame(uint64_t index, IBlackmagicRawJob **job) override;

    const Script &script() const { return m_script; }
    Codec *codec() const { return m_codec; }

private:
    Codec *m_codec;
    Script m_script;
};

// The codec: its jobs run one after another on a thread of its own.
class Codec
{
public:
    Codec();
    virtual ~Codec();

    void enqueue(Job *job)
    {
        // The queue's own reference, taken before the job becomes visible to the worker. Without
        // it, a caller that releases the job right after Submit() would leave the queue with a
        // dead pointer.
        job->AddRef();
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_queue.push_back(job);
        }
        m_wake.notify_all();
    }

    // Calls the registered callback in the slot order of its generation.
    void readComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawFrame *frame)
    {
        // At most one of the two pointers is used. With no callback registered the answer is
        // dropped.
        if (m_callback6)
            m_callback6->ReadComplete(job, result, frame);
        else if (m_callback5)
            m_callback5->ReadComplete(job, result, frame);
    }
    void processComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawProcessedImage *image)
    {
        if (m_callback6)
            m_callback6->ProcessComplete(job, result, image);
        else if (m_callback5)
            m_callback5->ProcessComplete(job, result, image);
    }
    // A job left without an answer until the codec is released, when it is
    // answered as failed: an SDK that hangs until it is torn down.
    void holdUnanswered(Job *job)
    {
        // Outlives the reference that work() releases after the run; stop() gives this one back
        // once it has answered the job.
        job->AddRef();
        const std::lock_guard<std::mutex> hold(m_mutex);
        m_unanswered.push_back(job);
    }

    // An answer that comes later than the SDK should give it.
    void later(Job *job, int ms)
    {
        // The job and the callback must both survive until the delayed thread has used them, so
        // each gets a reference that the thread releases at its end.
        job->AddRef();
        IUnknown *callback = m_callback6 ? static_cast<IUnknown *>(m_callback6) : m_callback5;
        if (callback)
            callback->AddRef();
        // The wait happens on a thread of its own, so the jobs behind this one go on meanwhile.
        // The list needs no lock: jobs add to it on the codec's thread, and stop() reads it only
        // after joining that thread.
        m_late.emplace_back([job, ms, callback, cb6 = m_callback6, cb5 = m_callback5] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            note("late answer");
            // A late answer is always a failure without a frame; what it exercises is the moment
            // of its arrival.
            if (cb6)
                cb6->ReadComplete(job, E_FAIL, nullptr);
            else if (cb5)
                cb5->ReadComplete(job, E_FAIL, nullptr);
            if (callback)
                callback->Release();
            job->Release();
        });
    }

    HRESULT openClip(const char *fileName, IBlackmagicRawClip **clip)
    {
        // Noted before the script is read, so openings that fail appear in the journal too.
        note(std::string("open ") + fileName);
        Script script;
        if (!readScript(fileName, script))
            return E_FAIL;
        // Only negative codes count as failures, as HRESULT defines them; zero, the default, lets
        // the clip open.
        if (script.openError < 0)
            return script.openError;
        *clip = new Clip(this, script);
        return S_OK;
    }
    HRESULT setCallback(IUnknown *callback)
    {
        if (!callback)
            return E_POINTER;
        // Held until stop() has delivered the last answers.
        callback->AddRef();
        void *six = nullptr;
        // The application hands the object of the codec's generation.
        if (layout6()) {
            // The cast is unchecked, so an object of the other generation would be called through
            // the wrong function table. The callback has to be registered before jobs are
            // submitted: the queue's lock then makes these pointers visible to the worker.
            m_callback6 = static_cast<IBlackmagicRawCallback *>(callback);
            six = m_callback6;
        } else {
            m_callback5 = static_cast<IBlackmagicRawCallback5 *>(callback);
        }
        (void)six;
        m_callbackObject = callback;
        return S_OK;
    }
    // Waits for the queued jobs and the one being run, but not for late or unanswered ones, which
    // left the queue when their run ended. It must not be called from within a callback made by a
    // job: that job still counts as busy, and the wait would never end.
    HRESULT flushJobs()
    {
        note("flush");
        std::unique_lock<std::mutex> hold(m_mutex);
        // An empty queue is not enough, because the last job leaves the queue before it is run.
        m_idle.wait(hold, [this] { return m_queue.empty() && !m_busy; });
        return S_OK;
    }
    virtual bool layout6() const = 0;

private:
    void work()
    {
        for (;;) {
            Job *job = nullptr;
            {
                std::unique_lock<std::mutex> hold(m_mutex);
                // A stop request alone does not end the loop: the jobs still in the queue are run
                // first, and the thread leaves once the queue is empty.
                m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = m_queue.front();
                m_queue.pop_front();
                // Set under the same lock as the removal from the queue, so flushJobs() can never
                // see an empty queue and an idle codec between the two.
                m_busy = true;
            }
            // Run without the lock, since the callback may submit another job, and enqueue() takes
            // the same mutex.
            job->run();
            // Released before the codec is marked idle, so the queue's reference is gone by the
            // time flushJobs() returns.
            job->Release();
            {
                const std::lock_guard<std::mutex> hold(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Job *> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
    std::vector<std::thread> m_late;
    std::vector<Job *> m_unanswered;
    IBlackmagicRawCallback *m_callback6 = nullptr;
    IBlackmagicRawCallback5 *m_callback5 = nullptr;
    // The same object as whichever typed pointer is set, kept as the pointer through which the
    // reference was taken and is given back.
    IUnknown *m_callbackObject = nullptr;

protected:
    // Called from the constructors of Codec6 and Codec5 rather than from the base, so the thread
    // starts when the codec is complete and layout6() can be called.
    void start() { m_thread = std::thread([this] { work(); }); }
    // Called from the derived destructors, while the object is still whole. The order matters: the
    // worker is joined first because its jobs can add late and unanswered entries, then the late
    // threads, then the unanswered jobs are failed, and the callback is released last since all of
    // these use it. A thread left unjoined would end the program when its std::thread is
    // destroyed.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> hold(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread &t : m_late)
            t.join();
        for (Job *job : m_unanswered) {
            // These answers arrive on the thread that released the codec, not on the codec's own.
            readComplete(job, E_FAIL, nullptr);
            job->Release();
        }
        if (m_callbackObject)
            m_callbackObject->Release();
    }
};

Codec::Codec() = default;
Codec::~Codec() = default;

// The variable is read again at each call, so a test can change it between two codecs in the same
// process.
std::string codecGeneration()
{
    const char *value = std::getenv("FAKE_BRAW_CODEC");
    return value ? value : "6";
}

// Joins the version 6 interface and its reference count to the shared queue and callback logic of
// Codec. Releasing the last reference runs stop(), so that call can block until the queued jobs
// and late answers are done.
class Codec6 final : public Object<IBlackmagicRaw>, public Codec
{
public:
    Codec6() { start(); }
    ~Codec6() override { stop(); }
    HRESULT QueryInterface(IID iid, void **out) override
    {
        // The factory also creates this class for "unknown"; the second test then makes it refuse
        // its own id, and the application finds a codec of neither generation.
        if (out && iid == IID_IBlackmagicRaw6 && codecGeneration() == "6") {
            *out = static_cast<IBlackmagicRaw *>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT OpenClip(const char *fileName, IBlackmagicRawClip **clip) override { return openClip(fileName, clip); }
    HRESULT OpenClipWithGeometry(const char *, IUnknown *, IBlackmagicRawClip **) override { return E_NOTIMPL; }
    HRESULT OpenClipFromFile(IUnknown *, IBlackmagicRawClip **) override { return E_NOTIMPL; }
    HRESULT OpenClipFromFileWithGeometry(IUnknown *, IUnknown *, IBlackmagicRawClip **) override { return E_NOTIMPL; }
    HRESULT SetCallback(IUnknown *callback) override { return setCallback(callback); }
    HRESULT PreparePipeline(uint32_t, void *, void *, void *) override { return E_NOTIMPL; }
    HRESULT PreparePipelineForDevice(IBlackmagicRawPipelineDevice *, void *) override { return E_NOTIMPL; }
    HRESULT FlushJobs() override { return flushJobs(); }
    bool layout6() const override { return true; }
};

// The same behaviour behind the function table of version 5, which lacks the methods that open a
// clip from a file object. The factory creates it for "5" alone, so its QueryInterface() has no
// need to look at the variable.
class Codec5 final : public Object<IBlackmagicRaw5>, public Codec
{
public:
    Codec5() { start(); }
    ~Codec5() override { stop(); }
    HRESULT QueryInterface(IID iid, void **out) override
    {
        if (out && iid == IID_IBlackmagicRaw5) {
            *out = static_cast<IBlackmagicRaw5 *>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT OpenClip(const char *fileName, IBlackmagicRawClip **clip) override { return openClip(fileName, clip); }
    HRESULT OpenClipWithGeometry(const char *, IUnknown *, IBlackmagicRawClip **) override { return E_NOTIMPL; }
    HRESULT SetCallback(IUnknown *callback) override { return setCallback(callback); }
    HRESULT PreparePipeline(uint32_t, void *, void *, void *) override { return E_NOTIMPL; }
    HRESULT PreparePipelineForDevice(IBlackmagicRawPipelineDevice *, void *) override { return E_NOTIMPL; }
    HRESULT FlushJobs() override { return flushJobs(); }
    bool layout6() const override { return false; }
};

// The codec object keeps its clips' scripts alive through the clip objects;
// clips and jobs hold the codec through a plain pointer, as the application
// keeps the codec for as long as its clips.
Job::Job(Codec *codec, std::function<void(Job *)> work) : m_codec(codec), m_work(std::move(work)) {}
Job::~Job() = default;

HRESULT Job::Submit()
{
    m_codec->enqueue(this);
    return S_OK;
}

Clip::Clip(Codec *codec, Script script) : m_codec(codec), m_script(std::move(script)) {}
Clip::~Clip() = default;

HRESULT Clip::CreateJobReadFrame(uint64_t index, IBlackmagicRawJob **job)
{
    // Written when the job is created, not when it runs, so the journal follows the order of the
    // requests.
    note("read " + std::to_string(index));
    // The work uses the clip through a plain pointer, so it holds a reference from here until it
    // has run; the caller may release the clip in between.
    AddRef();
    *job = new Job(m_codec, [this, index](Job *self) {
        const Script &s = m_script;
        // The delay applies to every read and is spent on the codec's thread, so it also holds up
        // the jobs queued behind this one.
        if (s.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
        // The first match wins: a frame listed in both "silent" and "readErrors" is never answered
        // during the run, and fails only when the codec is released.
        if (s.silent.count(index)) {
            note("silent " + std::to_string(index));
            m_codec->holdUnanswered(self);
        } else if (s.late.count(index)) {
            m_codec->later(self, s.lateMs);
        } else if (s.readErrors.count(index)) {
            m_codec->readComplete(self, E_FAIL, nullptr);
        } else if (s.noFrame.count(index)) {
            // Success with a null frame, so a callback that looks at the result alone would go on
            // to use a null pointer.
            m_codec->readComplete(self, S_OK, nullptr);
        } else {
            auto *frame = new Frame(this, index);
            m_codec->readComplete(self, S_OK, frame);
            // Gives up the creator's reference after the callback has returned. A callback that
            // wants to process the frame later must take its own.
            frame->Release();
        }
        // Comes last because it may destroy the clip, and with it the script that s refers to.
        Release();
    });
    return S_OK;
}

Frame::Frame(Clip *clip, uint64_t index) : m_clip(clip), m_index(index)
{
    // Keeps the clip alive for as long as the application holds one of its frames, even after the
    // clip itself was released.
    m_clip->AddRef();
}

Frame::~Frame()
{
    m_clip->Release();
}

HRESULT Frame::QueryInterface(IID iid, void **out)
{
    // Each query makes a fresh object with its first reference for the caller, so what is set on
    // one is not shared with the next.
    if (out && iid == IID_IBlackmagicRawFrameProcessingAttributes) {
        *out = static_cast<IBlackmagicRawFrameProcessingAttributes *>(
            new Attributes(m_clip->script().iso, m_clip->script().refused));
        return S_OK;
    }
    return Object::QueryInterface(iid, out);
}

HRESULT Frame::GetMetadataIterator(IBlackmagicRawMetadataIterator **iterator)
{
    // As with the clip, an absence of metadata is a failure, not an empty iterator.
    if (m_clip->script().frameMetadata.empty())
        return E_FAIL;
    *iterator = new MetadataIterator(m_clip->script().frameMetadata);
    return S_OK;
}

HRESULT Frame::CreateJobDecodeAndProcessFrame(IUnknown *, IBlackmagicRawFrameProcessingAttributes *attributes,
                                              IBlackmagicRawJob **job)
{
    // For frame 12 the line reads "decode 12", or "decode 12 with attributes" when an attributes
    // object is passed. This is the one trace the attributes leave here, as the picture ignores
    // them.
    note(std::string("decode ") + std::to_string(m_index) + (attributes ? " with attributes" : ""));
    const Script &s = m_clip->script();
    // Any scale other than full, half or quarter divides by eight: 1920 x 1080 gives 480 x 270 at
    // a quarter and 240 x 135 at an eighth.
    const uint32_t divisor = m_scale == scaleFull ? 1 : m_scale == scaleHalf ? 2 : m_scale == scaleQuarter ? 4 : 8;
    // Integer division would give zero for a very small clip, such as 4 / 8, so each side keeps at
    // least one pixel.
    const uint32_t width = std::max<uint32_t>(1, s.width / divisor);
    const uint32_t height = std::max<uint32_t>(1, s.height / divisor);
    // The job gets copies of these values instead of the frame, so the application may release the
    // frame before the job has run. The codec stays a plain pointer and has to outlive the job.
    const uint64_t index = m_index;
    const bool fails = s.processErrors.count(index) > 0;
    const bool narrow = s.narrowRows;
    Codec *codec = m_clip->codec();
    *job = new Job(codec, [codec, width, height, index, fails, narrow](Job *self) {
        if (fails) {
            codec->processComplete(self, E_FAIL, nullptr);
            return;
        }
        auto *image = new ProcessedImage(width, height, index, narrow);
        codec->processComplete(self, S_OK, image);
        // The image is freed after the callback unless the callback took a reference, and its
        // pixel pointer goes with it.
        image->Release();
    });
    return S_OK;
}

// The entry point of the library: the application obtains it from the exported function below and
// asks it for a codec.
class Factory final : public Object<IBlackmagicRawFactory>
{
public:
    HRESULT QueryInterface(IID iid, void **out) override
    {
        if (out && iid == IID_IBlackmagicRawFactory) {
            *out = this;
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, out);
    }
    HRESULT CreateCodec(IUnknown **codec) override
    {
        if (!codec)
            return E_POINTER;
        // Every value but "5" gives a Codec6; whether that codec then admits to being version 6 is
        // settled in its QueryInterface().
        if (codecGeneration() == "5")
            *codec = static_cast<IBlackmagicRaw5 *>(new Codec5);
        else
            *codec = static_cast<IBlackmagicRaw *>(new Codec6);
        return S_OK;
    }
};

} // namespace

extern "C" {

// Exported under its plain C name so that it can be looked up by name in the loaded library. The
// caller owns the reference the new factory starts with.
__attribute__((visibility("default"))) IBlackmagicRawFactory *CreateBlackmagicRawFactoryInstance()
{
    note("factory");
    return new Factory;
}

// Only for a variant that holds nothing yet: it zeroes the memory without freeing it.
__attribute__((visibility("default"))) HRESULT VariantInit(Variant *v)
{
    std::memset(v, 0, sizeof *v);
    return S_OK;
}

// Releases what fill() allocated, each part with the matching call. A null string needs no test of
// its own, as free() accepts null.
__attribute__((visibility("default"))) HRESULT VariantClear(Variant *v)
{
    if (v->vt == variantString)
        std::free(const_cast<char *>(v->string));
    if (v->vt == variantSafeArray && v->array) {
        std::free(v->array->data);
        delete v->array;
    }
    // Leaves null pointers behind, so clearing the same variant a second time frees nothing.
    std::memset(v, 0, sizeof *v);
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT SafeArrayGetVartype(SafeArray *a, uint32_t *type)
{
    *type = a->variantType;
    return S_OK;
}

// The dimension argument is ignored, because fill() only builds arrays of one dimension.
__attribute__((visibility("default"))) HRESULT SafeArrayGetLBound(SafeArray *a, uint32_t, long *bound)
{
    *bound = long(a->bounds[0].lowerBound);
    return S_OK;
}

// The bound is the last valid index, not the count: three elements from 0 give 2, and an empty
// array gives -1, so a loop up to and including the bound does not run.
__attribute__((visibility("default"))) HRESULT SafeArrayGetUBound(SafeArray *a, uint32_t, long *bound)
{
    *bound = long(a->bounds[0].lowerBound) + long(a->bounds[0].elementCount) - 1;
    return S_OK;
}

// The data stays the array's property and is valid until VariantClear() is called on the variant
// that holds it.
__attribute__((visibility("default"))) HRESULT SafeArrayAccessData(SafeArray *a, void **data)
{
    *data = a->data;
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT SafeArrayUnaccessData(SafeArray *)
{
    return S_OK;
}

// What was asked of the SDK since the last reset, one line per call.
__attribute__((visibility("default"))) const char *FakeBrawJournal()
{
    // The copy belongs to the calling thread, so the returned text stays valid while other threads
    // add lines. It changes the next time the same thread calls this function.
    static thread_local std::string copy;
    const std::lock_guard<std::mutex> hold(g_journalMutex);
    copy = g_journal;
    return copy.c_str();
}

// Affects what later calls return; text already handed out by FakeBrawJournal() is a copy and
// stays as it was.
__attribute__((visibility("default"))) void FakeBrawResetJournal()
{
    const std::lock_guard<std::mutex> hold(g_journalMutex);
    g_journal.clear();
}

} // extern "C"
