/*
 * Opens Blackmagic RAW clips and turns the SDK's callback-driven jobs into blocking calls that
 * return clip information or an image. A request is shared between the waiting caller and the SDK
 * through a heap-allocated ticket carried as the job's user data. runRequest submits a read job
 * and waits; ReadComplete collects metadata and either ends the request or passes the ticket on to
 * a decode job, which ProcessComplete ends. finish frees the ticket, stores the result and wakes
 * the caller. Once a wait has timed out, the reader refuses every later request.
 */
#include "media/braw/BRAWReader.h"

#include "media/braw/BRAWLibrary.h"
#include "media/braw/BlackmagicRawInterfaces.h"

#include <QFile>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <vector>

namespace ravesk {

using namespace braw;

namespace {

// Shared by all readers, in milliseconds, and read afresh at the start of each wait.
std::atomic<int64_t> g_timeoutMs{60000};

const QString sdkMissing = QStringLiteral("Bibliothèque Blackmagic RAW introuvable : installez Blackmagic RAW.");
const QString unreadable = QStringLiteral("Clip Blackmagic RAW illisible.");
const QString unanswered =
    QStringLiteral("Le décodeur Blackmagic RAW ne répond plus : l'image demandée n'est pas arrivée à temps.");

// Formats one array element. The types handled must match those of elementSize, which sets the
// step between elements.
QString elementText(uint32_t type, const void *element)
{
    switch (type) {
    case variantU8: return QString::asprintf("%u", unsigned(*static_cast<const uint8_t *>(element)));
    case variantS16: return QString::asprintf("%d", int(*static_cast<const int16_t *>(element)));
    case variantU16: return QString::asprintf("%u", unsigned(*static_cast<const uint16_t *>(element)));
    case variantS32: return QString::asprintf("%d", int(*static_cast<const int32_t *>(element)));
    case variantU32: return QString::asprintf("%u", unsigned(*static_cast<const uint32_t *>(element)));
    case variantFloat32: return BRAWText::numberText(*static_cast<const float *>(element));
    case variantFloat64: return BRAWText::numberText(*static_cast<const double *>(element));
    default: return {};
    }
}

size_t elementSize(uint32_t type)
{
    switch (type) {
    case variantU8: return 1;
    case variantS16:
    case variantU16: return 2;
    case variantS32:
    case variantU32:
    case variantFloat32: return 4;
    case variantFloat64: return 8;
    // Zero marks a type that cannot be shown; arrayText then reads no element and gives an empty
    // text.
    default: return 0;
    }
}

// Joins the elements of a one-dimensional array with spaces. A missing array, a failed query or an
// empty range gives nothing.
std::optional<QString> arrayText(const BRAWLibrary &lib, SafeArray *array)
{
    if (!array)
        return std::nullopt;
    uint32_t type = 0;
    long lower = 0;
    long upper = 0;
    void *data = nullptr;
    if (lib.safeArrayGetVartype(array, &type) != S_OK || lib.safeArrayGetLBound(array, 1, &lower) != S_OK
        || lib.safeArrayGetUBound(array, 1, &upper) != S_OK || lib.safeArrayAccessData(array, &data) != S_OK)
        return std::nullopt;
    std::optional<QString> text;
    if (upper >= lower && data) {
        // Both bounds are inclusive, so 0 to 3 is four elements. No more than 64 are shown, which
        // bounds the work for a large table.
        const long count = std::min<long>(upper - lower + 1, 64);
        const size_t size = elementSize(type);
        QStringList parts;
        for (long i = 0; size > 0 && i < count; ++i)
            parts << elementText(type, static_cast<const char *>(data) + i * size);
        text = parts.join(QLatin1Char(' '));
    }
    // Pairs with the successful safeArrayAccessData above; the paths that return earlier never
    // obtained the data.
    lib.safeArrayUnaccessData(array);
    return text;
}

std::optional<QString> variantText(const BRAWLibrary &lib, const Variant &value)
{
    switch (value.vt) {
    case variantU8: return QString::asprintf("%u", unsigned(value.u8));
    case variantU16: return QString::asprintf("%u", unsigned(value.u16));
    case variantU32: return QString::asprintf("%u", unsigned(value.u32));
    case variantS16: return QString::asprintf("%d", int(value.s16));
    case variantS32: return QString::asprintf("%d", int(value.s32));
    case variantFloat32: return BRAWText::numberText(value.f32);
    case variantFloat64: return BRAWText::numberText(value.f64);
    case variantString:
        if (!value.string)
            return std::nullopt;
        // The text is copied into the QString, so it outlives the variantClear that follows in
        // readMetadata.
        return QString::fromUtf8(value.string);
    case variantSafeArray: return arrayText(lib, value.array);
    default: return std::nullopt;
    }
}

// Walks an SDK metadata iterator into text values: 1 to 511 characters
// each, a later key replacing an earlier one.
void readMetadata(const BRAWLibrary &lib, IBlackmagicRawMetadataIterator *iterator, QMap<QString, QString> &into)
{
    if (!iterator)
        return;
    for (;;) {
        const char *key = nullptr;
        // Without a key there is nothing to file the value under, so the walk ends here and keeps
        // the entries read so far.
        if (iterator->GetKey(&key) < 0 || !key)
            break;
        Variant value;
        std::memset(&value, 0, sizeof value);
        lib.variantInit(&value);
        if (iterator->GetData(&value) == S_OK) {
            // The text must be taken before variantClear, which may free the string or array the
            // value points to.
            const std::optional<QString> text = variantText(lib, value);
            lib.variantClear(&value);
            if (text && !text->isEmpty() && text->size() < 512)
                into.insert(QString::fromUtf8(key), *text);
        } else {
            lib.variantClear(&value);
        }
        // Anything but S_OK ends the walk, other success codes included, so that it cannot go
        // round on the last entry.
        if (iterator->Next() != S_OK)
            break;
    }
}

uint32_t scaleCode(int scale)
{
    switch (scale) {
    case 0: return scaleFull;
    case 2: return scaleQuarter;
    case 3: return scaleEighth;
    // Covers 1 as well as any number without a scale of its own.
    default: return scaleHalf;
    }
}

// Drops the fraction and saturates, because converting a double outside the range of uint32_t is
// undefined. 5600.9 gives 5600, 5e9 gives 4294967295, and negative numbers and NaN give 0.
uint32_t truncatedUnsigned(double value)
{
    if (!(value > 0))
        return 0;
    return value >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(value);
}

} // namespace

// ---- The state of one request ------------------------------------------------

struct BRAWReader::FrameRequest
{
    const BRAWLibrary *library = nullptr;
    uint32_t scale = scaleHalf;
    // When false, the request ends after the frame has been read, with metadata but no image.
    bool process = true;
    bool wantMetadata = false;
    bool wantISO = false;
    // In this and the next three fields NaN means that no value was asked for, so the attribute is
    // not set on the frame.
    double iso = NAN;
    double kelvin = NAN;
    double tint = NAN;
    double exposure = NAN;

    // Filled by the callbacks, read by the caller once `done`.
    QMap<QString, QString> metadata;
    QList<uint32_t> isoList;
    QImage image;
    // 0 for success; the failure paths store a negative SDK code.
    int32_t status = 0;

    // Guards status, image and done. The metadata and ISO list are written before finish takes
    // this lock, so a caller that has seen done under it sees them complete.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

namespace {

// What travels with the SDK's jobs as their user data: one owning
// reference to the request. The callback that ends the request deletes it.
using Ticket = std::shared_ptr<BRAWReader::FrameRequest>;

// Returns the ticket without taking ownership. A job that carries none gives null, and the
// callbacks then ignore it.
Ticket *ticketOf(IBlackmagicRawJob *job)
{
    void *data = nullptr;
    if (!job || job->GetUserData(&data) < 0)
        return nullptr;
    return static_cast<Ticket *>(data);
}

// Ends a request and uses up its ticket, so it must run exactly once per ticket and the pointer is
// dead afterwards. It is called for failures too, otherwise the caller would sleep until the
// timeout.
void finish(Ticket *ticket, int32_t status, QImage image = {})
{
    // This copy keeps the request, and with it the mutex and the condition variable, alive until
    // after notify_all, even if the caller has already given up and dropped its own reference.
    const Ticket request = *ticket;
    delete ticket;
    {
        const std::lock_guard<std::mutex> hold(request->mutex);
        request->status = status;
        request->image = std::move(image);
        request->done = true;
    }
    request->finished.notify_all();
}

} // namespace

// ---- The callback the SDK calls ------------------------------------------------

namespace {

// The callback answers as IUnknown and as the SDK's callback interface.
HRESULT queryCallback(IUnknown *self, IID iid, void **out)
{
    // On success the caller receives a reference that it must release, hence the AddRef. self is
    // whichever of the two callback objects was asked, so the slot order the caller sees does not
    // change.
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IBlackmagicRawCallback) {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

} // namespace

// Receives the SDK's answers and moves requests forward. One reference-counted object has two
// faces, itself for 6.x and m_legacy for 5.x, and both lead to the same ReadComplete and
// ProcessComplete.
class BRAWCallback final : public IBlackmagicRawCallback
{
public:
    explicit BRAWCallback(const BRAWLibrary *library) : m_library(library), m_legacy(this) {}

    // The object to hand to the codec for the SDK's generation.
    IUnknown *forCodec(bool layout6) { return layout6 ? static_cast<IUnknown *>(this) : &m_legacy; }

    HRESULT QueryInterface(IID iid, void **out) override { return queryCallback(this, iid, out); }
    ULONG AddRef() override { return ++m_count; }
    // The result of the atomic decrement is kept in a local: exactly one caller sees it reach 0,
    // and the member can no longer be read once the object is deleted.
    ULONG Release() override
    {
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }

    void ReadComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawFrame *frame) override;
    void ReadAudioComplete(IBlackmagicRawJob *, HRESULT, IUnknown *) override {}
    // Left empty because the request ends in ProcessComplete; ending it here as well would free
    // the ticket twice.
    void DecodeComplete(IBlackmagicRawJob *, HRESULT) override {}
    void ProcessComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawProcessedImage *image) override;
    void TrimProgress(IBlackmagicRawJob *, float) override {}
    void TrimComplete(IBlackmagicRawJob *, HRESULT) override {}
    void SidecarMetadataParseWarning(IBlackmagicRawClip *, const char *, uint32_t, const char *) override {}
    void SidecarMetadataParseError(IBlackmagicRawClip *, const char *, uint32_t, const char *) override {}
    void PreparePipelineComplete(void *, HRESULT) override {}

private:
    // The same callback in the slot order of the 5.x SDKs.
    struct Legacy final : IBlackmagicRawCallback5
    {
        // Has no count of its own: it is a member of its owner, so references to either face must
        // keep the same object alive.
        explicit Legacy(BRAWCallback *owner) : owner(owner) {}
        BRAWCallback *owner;

        HRESULT QueryInterface(IID iid, void **out) override { return queryCallback(this, iid, out); }
        ULONG AddRef() override { return owner->AddRef(); }
        ULONG Release() override { return owner->Release(); }
        void ReadComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawFrame *frame) override
        {
            owner->ReadComplete(job, result, frame);
        }
        void DecodeComplete(IBlackmagicRawJob *, HRESULT) override {}
        void ProcessComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawProcessedImage *image) override
        {
            owner->ProcessComplete(job, result, image);
        }
        void TrimProgress(IBlackmagicRawJob *, float) override {}
        void TrimComplete(IBlackmagicRawJob *, HRESULT) override {}
        void SidecarMetadataParseWarning(IBlackmagicRawClip *, const char *, uint32_t, const char *) override {}
        void SidecarMetadataParseError(IBlackmagicRawClip *, const char *, uint32_t, const char *) override {}
        void PreparePipelineComplete(void *, HRESULT) override {}
    };

    // Private, so that the object can be destroyed only through Release.
    ~BRAWCallback() = default;

    // Starts at 1 for the creator, BRAWReader::open, whose reference the reader's destructor gives
    // back.
    std::atomic<ULONG> m_count{1};
    const BRAWLibrary *m_library;
    Legacy m_legacy;
};

// First stage of a request, entered when the frame has been read. Each path out either calls
// finish or leaves the ticket with a submitted decode job, never both.
void BRAWCallback::ReadComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawFrame *frame)
{
    Ticket *ticket = ticketOf(job);
    if (!ticket)
        return;
    // A reference of its own keeps the request valid here even after another thread has finished
    // it and deleted the ticket.
    const Ticket request = *ticket;
    if (result < 0 || !frame) {
        // A success code without a frame still counts as a failure, so E_FAIL stands in for it.
        finish(ticket, result < 0 ? result : E_FAIL);
        return;
    }
    if (request->wantMetadata) {
        IBlackmagicRawMetadataIterator *iterator = nullptr;
        if (frame->GetMetadataIterator(&iterator) >= 0 && iterator) {
            readMetadata(*m_library, iterator, request->metadata);
            iterator->Release();
        }
    }
    if (request->wantISO) {
        void *attributes = nullptr;
        if (frame->QueryInterface(IID_IBlackmagicRawFrameProcessingAttributes, &attributes) == S_OK && attributes) {
            auto *set = static_cast<IBlackmagicRawFrameProcessingAttributes *>(attributes);
            uint32_t count = 0;
            bool readOnly = false;
            // The first call, with no buffer, asks only for the number of entries. A count of 0 or
            // above 255 leaves the list empty without failing the request.
            if (set->GetISOList(nullptr, &count, &readOnly) >= 0 && count >= 1 && count <= 255) {
                std::vector<uint32_t> values(count, 0);
                uint32_t got = count;
                if (set->GetISOList(values.data(), &got, &readOnly) >= 0)
                    for (uint32_t i = 0; i < std::min(got, count); ++i)
                        request->isoList.append(values[i]);
            }
            set->Release();
        }
    }
    if (!request->process) {
        finish(ticket, S_OK);
        return;
    }
    // Scale and pixel format are set on the frame before the decode job is created from it. The
    // format has four bytes per pixel, which imageFromBytes relies on.
    HRESULT step = frame->SetResolutionScale(request->scale);
    if (step >= 0)
        step = frame->SetResourceFormat(formatRGBAU8);
    if (step < 0) {
        finish(ticket, step);
        return;
    }
    // Stays null when no attribute was asked for, and the job is then created without a set.
    IBlackmagicRawFrameProcessingAttributes *set = nullptr;
    if (!std::isnan(request->kelvin) || !std::isnan(request->tint) || !std::isnan(request->exposure)
        || !std::isnan(request->iso)) {
        void *attributes = nullptr;
        if (frame->QueryInterface(IID_IBlackmagicRawFrameProcessingAttributes, &attributes) == S_OK)
            set = static_cast<IBlackmagicRawFrameProcessingAttributes *>(attributes);
        if (set) {
            // A value the SDK refuses is simply not applied.
            Variant v;
            if (!std::isnan(request->kelvin)) {
                // The variant is reused for each attribute, so it is zeroed every time to keep
                // bytes of the previous value out of the union.
                std::memset(&v, 0, sizeof v);
                v.vt = variantU32;
                v.u32 = truncatedUnsigned(request->kelvin);
                set->SetFrameAttribute(attributeKelvin, &v);
            }
            if (!std::isnan(request->tint)) {
                std::memset(&v, 0, sizeof v);
                v.vt = variantS16;
                // The tint travels as a signed 16-bit number. It is truncated toward zero and held
                // within 32 bits first, as a wider double has no defined conversion; -10.7 becomes
                // -10, whose low 16 bits, 0xFFF6, read back as -10.
                const double t = std::trunc(request->tint);
                const int32_t wide = t >= 2147483647.0 ? 2147483647 : t <= -2147483648.0 ? int32_t(-2147483647 - 1)
                                                                                          : int32_t(t);
                v.s16 = int16_t(uint16_t(uint32_t(wide) & 0xFFFFu));
                set->SetFrameAttribute(attributeTint, &v);
            }
            if (!std::isnan(request->exposure)) {
                std::memset(&v, 0, sizeof v);
                v.vt = variantFloat32;
                v.f32 = float(request->exposure);
                set->SetFrameAttribute(attributeExposure, &v);
            }
            if (!std::isnan(request->iso)) {
                std::memset(&v, 0, sizeof v);
                v.vt = variantU32;
                v.u32 = truncatedUnsigned(request->iso);
                set->SetFrameAttribute(attributeISO, &v);
            }
        }
    }
    IBlackmagicRawJob *decode = nullptr;
    step = frame->CreateJobDecodeAndProcessFrame(nullptr, set, &decode);
    if (set)
        set->Release();
    // The same ticket moves on to the decode job. It has to be attached before Submit, since the
    // completion may run on another thread straight away.
    if (step >= 0 && decode)
        step = decode->SetUserData(ticket);
    if (step >= 0 && decode)
        step = decode->Submit();
    // Without a submitted job ProcessComplete will not come, so the request is ended here. After a
    // successful Submit the ticket belongs to that callback and must not be touched.
    if (step < 0 || !decode) {
        if (decode)
            decode->Release();
        finish(ticket, step < 0 ? step : E_FAIL);
        return;
    }
    // The job is the SDK's now; its completion ends the request.
    decode->Release();
}

// Last stage of a request: copies the decoded picture out of the SDK's buffer and wakes the
// caller. Anything that prevents the copy leaves the image null.
void BRAWCallback::ProcessComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawProcessedImage *processed)
{
    Ticket *ticket = ticketOf(job);
    if (!ticket)
        return;
    QImage image;
    if (result >= 0 && processed) {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t sizeBytes = 0;
        void *resource = nullptr;
        if (processed->GetWidth(&width) >= 0 && processed->GetHeight(&height) >= 0
            && processed->GetResource(&resource) >= 0 && processed->GetResourceSizeBytes(&sizeBytes) >= 0 && resource
            && width != 0 && height != 0) {
            uint32_t type = resourceCPU;
            // If the type cannot be read, the resource is taken for host memory.
            if (processed->GetResourceType(&type) < 0)
                type = resourceCPU;
            // Only the CPU pipeline is set up on Linux: the resource is
            // host memory. A GPU buffer is never read as such.
            if (type != resourceMetal)
                image = BRAWText::imageFromBytes(resource, width, height, sizeBytes);
        }
    }
    // The image decides: status is 0 exactly when there is one, and a success code without a
    // usable picture turns into E_FAIL.
    const int32_t status = !image.isNull() ? 0 : result < 0 ? result : E_FAIL;
    finish(ticket, status, std::move(image));
}

// ---- The reader ------------------------------------------------------------------

std::chrono::milliseconds BRAWReader::requestTimeout()
{
    return std::chrono::milliseconds(g_timeoutMs.load());
}

void BRAWReader::setRequestTimeout(std::chrono::milliseconds timeout)
{
    // Applies to waits that begin afterwards; one already under way keeps its limit.
    g_timeoutMs.store(timeout.count());
}

RawError BRAWReader::error(const QString &message, int32_t code)
{
    return {QStringLiteral("BlackmagicRAW"), int64_t(code), message};
}

bool BRAWReader::isAvailable()
{
    return BRAWLibrary::shared() != nullptr;
}

std::optional<QString> BRAWReader::libraryLocation()
{
    return BRAWLibrary::location();
}

// Builds the reader step by step: codec, typed interface, callback, clip, then information. When a
// step fails, the unique_ptr destroys the half-built reader, whose destructor releases whatever
// had been obtained by then.
std::unique_ptr<BRAWReader> BRAWReader::open(const QString &path, RawError *error)
{
    const auto fail = [error](const QString &message, int32_t code) {
        if (error)
            *error = BRAWReader::error(message, code);
        return nullptr;
    };
    const BRAWLibrary *library = BRAWLibrary::shared();
    if (!library)
        return fail(sdkMissing, E_FAIL);

    std::unique_ptr<BRAWReader> reader(new BRAWReader);
    reader->m_library = library;
    HRESULT result = library->factory->CreateCodec(&reader->m_codecObject);
    if (result < 0 || !reader->m_codecObject)
        return fail(unreadable, result < 0 ? result : E_FAIL);
    void *typed = nullptr;
    // The interface asked for must match the generation found at load time, because the two have
    // different slot orders. It adds a second reference beside m_codecObject, and the destructor
    // releases both.
    result = reader->m_codecObject->QueryInterface(library->layout6 ? IID_IBlackmagicRaw6 : IID_IBlackmagicRaw5,
                                                   &typed);
    if (result != S_OK || !typed)
        return fail(unreadable, result < 0 ? result : E_NOINTERFACE);
    if (library->layout6)
        reader->m_codec6 = static_cast<IBlackmagicRaw *>(typed);
    else
        reader->m_codec5 = static_cast<IBlackmagicRaw5 *>(typed);

    reader->m_callback = new BRAWCallback(library);
    // Must be installed before readInfo, whose request for frame 0 is answered through it.
    IUnknown *callback = reader->m_callback->forCodec(library->layout6);
    result = reader->m_codec6 ? reader->m_codec6->SetCallback(callback) : reader->m_codec5->SetCallback(callback);
    if (result < 0)
        return fail(unreadable, result);

    // The CPU pipeline is the codec's default; there is no GPU set-up on Linux.
    const QByteArray file = QFile::encodeName(path);
    result = reader->m_codec6 ? reader->m_codec6->OpenClip(file.constData(), &reader->m_clip)
                              : reader->m_codec5->OpenClip(file.constData(), &reader->m_clip);
    if (result < 0 || !reader->m_clip)
        return fail(unreadable, result < 0 ? result : E_FAIL);

    RawError stalled;
    // Fails only when the SDK stops answering. A frame 0 that cannot be read still lets the clip
    // open, only without that frame's metadata and ISO list.
    if (!reader->readInfo(&stalled)) {
        if (error)
            *error = stalled;
        return nullptr;
    }
    return reader;
}

BRAWReader::~BRAWReader()
{
    // Jobs still queued finish first, so that no callback runs into a
    // released clip; an SDK that stopped answering is not waited for.
    if (!m_unanswered) {
        if (m_codec6)
            m_codec6->FlushJobs();
        else if (m_codec5)
            m_codec5->FlushJobs();
    }
    // The clip goes before the codec it was opened from, and the reader's hold on the callback is
    // given up last, after the codec that calls it.
    if (m_clip)
        m_clip->Release();
    if (m_codec6)
        m_codec6->Release();
    if (m_codec5)
        m_codec5->Release();
    if (m_codecObject)
        m_codecObject->Release();
    if (m_callback)
        m_callback->Release();
}

// Fills m_info from the clip, then from frame 0. It runs without m_lock because open has not yet
// handed the reader to anyone.
bool BRAWReader::readInfo(RawError *error)
{
    uint32_t width = 0;
    uint32_t height = 0;
    float rate = 0;
    uint64_t count = 0;
    m_clip->GetWidth(&width);
    m_clip->GetHeight(&height);
    m_clip->GetFrameRate(&rate);
    m_clip->GetFrameCount(&count);
    m_info.width = int(width);
    m_info.height = int(height);
    m_info.frameRate = double(rate);
    m_info.frameCount = count;
    const char *text = nullptr;
    if (m_clip->GetTimecodeForFrame(0, &text) >= 0 && text)
        m_info.startTimecode = QString::fromUtf8(text);
    // Cleared so that a camera query that writes nothing cannot pass the timecode off as the
    // camera type.
    text = nullptr;
    if (m_clip->GetCameraType(&text) >= 0 && text)
        m_info.cameraType = QString::fromUtf8(text);

    void *audio = nullptr;
    if (m_clip->QueryInterface(IID_IBlackmagicRawClipAudio, &audio) == S_OK && audio) {
        uint32_t channels = 0;
        if (static_cast<IBlackmagicRawClipAudio *>(audio)->GetAudioChannelCount(&channels) >= 0)
            m_info.audioChannels = int(channels);
        static_cast<IBlackmagicRawClipAudio *>(audio)->Release();
    }

    IBlackmagicRawMetadataIterator *iterator = nullptr;
    if (m_clip->GetMetadataIterator(&iterator) >= 0 && iterator) {
        readMetadata(*m_library, iterator, m_info.metadata);
        iterator->Release();
    }

    // A clip without frames has nothing to read, so it keeps the clip's own metadata alone.
    if (m_info.frameCount > 0) {
        // Frame 0's own values are merged over the clip's.
        auto request = std::make_shared<FrameRequest>();
        request->library = m_library;
        request->scale = scaleHalf;
        request->process = false;
        request->wantMetadata = true;
        request->wantISO = true;
        if (!runRequest(request, 0, error))
            return false;
        // No lock is needed: runRequest returned true, so the request is either finished or was
        // never submitted, and nothing writes to it any more.
        for (auto it = request->metadata.cbegin(); it != request->metadata.cend(); ++it)
            m_info.metadata.insert(it.key(), it.value());
        m_info.isoList = request->isoList;
    }
    return true;
}

// Submits the read of one frame and blocks until the request ends. True means it ended, with
// success or failure told by request->status; false means the SDK did not answer. Once the reader
// is shared, the caller must hold m_lock, which also covers m_unanswered.
bool BRAWReader::runRequest(const std::shared_ptr<FrameRequest> &request, uint64_t index, RawError *error)
{
    // After one timeout the later requests fail at once instead of each waiting out the full
    // limit.
    if (m_unanswered) {
        if (error)
            *error = *m_unanswered;
        return false;
    }
    IBlackmagicRawJob *job = nullptr;
    HRESULT result = m_clip->CreateJobReadFrame(index, &job);
    auto *ticket = new Ticket(request);
    if (result >= 0 && job)
        result = job->SetUserData(ticket);
    if (result >= 0 && job)
        result = job->Submit();
    // Gives up only this function's reference. From here on the pointer is just tested for null,
    // never followed.
    if (job)
        job->Release();
    if (result < 0 || !job) {
        // Never submitted: no callback will come.
        delete ticket;
        request->status = result < 0 ? result : E_FAIL;
        return true;
    }
    std::unique_lock<std::mutex> hold(request->mutex);
    // The predicate covers an answer that arrived before the wait began as well as spurious
    // wake-ups. The wait releases the mutex meanwhile, so finish can take it.
    if (!request->finished.wait_for(hold, requestTimeout(), [&] { return request->done; })) {
        // The ticket stays with the SDK's job: an answer that comes later
        // finds its request alive and frees it.
        m_unanswered = BRAWReader::error(unanswered, E_FAIL);
        m_unanswered->stalled = true;
        if (error)
            *error = *m_unanswered;
        return false;
    }
    return true;
}

QImage BRAWReader::copyFrame(uint64_t index, int scale)
{
    // Four NaN values ask for no change to the frame's attributes.
    return copyFrame(index, scale, NAN, NAN, NAN, NAN);
}

QImage BRAWReader::copyFrame(uint64_t index, int scale, double iso, double kelvin, double tint, double exposure,
                             RawError *error)
{
    if (m_info.frameCount == 0)
        return {};
    // An index past the end gives the last frame: in a clip of 100 frames, 120 becomes 99.
    if (index >= m_info.frameCount)
        index = m_info.frameCount - 1;
    auto request = std::make_shared<FrameRequest>();
    request->library = m_library;
    request->scale = scaleCode(scale);
    request->process = true;
    request->iso = iso;
    request->kelvin = kelvin;
    request->tint = tint;
    request->exposure = exposure;

    // Lets one request at a time through per reader; other threads queue here, possibly for as
    // long as the timeout.
    const std::lock_guard<std::mutex> one(m_lock);
    if (!runRequest(request, index, error))
        return {};
    const std::lock_guard<std::mutex> hold(request->mutex);
    // A stalled SDK was already reported by runRequest, so only a request that ended badly gets
    // its code here.
    if (request->status != 0 && error)
        *error = BRAWReader::error(unreadable, request->status);
    return request->status == 0 ? request->image : QImage();
}

namespace BRAWText {

// Writes whole numbers in full, since %g keeps six significant digits: 1234567 would come out as
// 1.23457e+06. The bounds keep the cast inside int64_t, and NaN and infinities fall through to %g.
// 24.0 gives "24" and 23.976 gives "23.976".
QString numberText(double value)
{
    if (!std::isnan(value) && value >= -9.2e18 && value <= 9.2e18 && double(int64_t(value)) == value)
        return QString::asprintf("%lld", static_cast<long long>(value));
    return QString::asprintf("%g", value);
}

// Copies four-byte pixels into an image that owns its memory, so the result stays valid once the
// SDK takes its buffer back.
QImage imageFromBytes(const void *bytes, uint32_t width, uint32_t height, uint32_t sizeBytes)
{
    if (!bytes || width == 0 || height == 0)
        return {};
    // The row stride is worked out from the total size, which allows for padded rows. At 1920 ×
    // 1080, 8294400 bytes give 7680 per row, exactly 1920 × 4; a smaller stride is refused because
    // the copy would read beyond its row.
    const uint64_t rowBytes = sizeBytes / height;
    if (rowBytes < uint64_t(width) * 4)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGBX8888);
    // Qt gives a null image when the size is invalid or the memory cannot be had.
    if (image.isNull())
        return {};
    const auto *source = static_cast<const uchar *>(bytes);
    for (uint32_t y = 0; y < height; ++y) {
        uchar *line = image.scanLine(int(y));
        std::memcpy(line, source + y * rowBytes, size_t(width) * 4);
        // The alpha byte is ignored: the picture is opaque.
        for (uint32_t x = 0; x < width; ++x)
            line[x * 4 + 3] = 0xFF;
    }
    return image;
}

} // namespace BRAWText

} // namespace ravesk
