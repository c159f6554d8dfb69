#pragma once

// The Blackmagic RAW SDK as this application talks to it on Linux: the
// interfaces it uses, in the SDK's published slot order, with the identifiers
// the SDK publishes for them. Only the slots up to the last one called are
// declared; an interface is never implemented here except the callback.
//
// The SDK is a COM-style library: every object derives from IUnknown, every
// call returns a result code where a negative value is a failure, strings are
// UTF-8 `const char *` owned by the SDK, and interface identifiers are 16
// bytes passed by value. Two layouts of the codec and of the callback are in
// use: the 5.x SDKs and the 6.x SDKs (which added clip opening through a file
// object and the audio read completion). The codec's identifier tells them
// apart; an SDK that answers to neither is treated as absent.

#include <cstdint>

namespace ravesk::braw {

using HRESULT = int32_t;
using ULONG = unsigned long;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80000001u);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80000003u);
inline constexpr HRESULT E_NOINTERFACE = HRESULT(0x80000004u);
inline constexpr HRESULT E_POINTER = HRESULT(0x80000005u);
inline constexpr HRESULT E_FAIL = HRESULT(0x80000008u);

constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
           | uint32_t(uint8_t(code[3]));
}

// Resolution scales of a decoded frame.
inline constexpr uint32_t scaleFull = fourCC("full");
inline constexpr uint32_t scaleHalf = fourCC("half");
inline constexpr uint32_t scaleQuarter = fourCC("qrtr");
inline constexpr uint32_t scaleEighth = fourCC("eith");
// 8 bits per channel, interleaved R, G, B, A.
inline constexpr uint32_t formatRGBAU8 = fourCC("rgba");
// Where a processed image lies: CPU memory or a Metal buffer.
inline constexpr uint32_t resourceCPU = fourCC("cpub");
inline constexpr uint32_t resourceMetal = fourCC("metb");
// Frame processing attributes.
inline constexpr uint32_t attributeKelvin = fourCC("wbkv");
inline constexpr uint32_t attributeTint = fourCC("wbtn");
inline constexpr uint32_t attributeExposure = fourCC("expo");
inline constexpr uint32_t attributeISO = fourCC("fiso");

// An interface identifier, bytes in the order the identifier is written.
struct IID
{
    uint8_t bytes[16];

    bool operator==(const IID &) const = default;
};

// "00000000-0000-0000-C000-000000000046"
inline constexpr IID IID_IUnknown{{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// "78DEEB84-98C9-434A-B7E5-7AACC2988399"
inline constexpr IID IID_IBlackmagicRawFactory{
    {0x78, 0xDE, 0xEB, 0x84, 0x98, 0xC9, 0x43, 0x4A, 0xB7, 0xE5, 0x7A, 0xAC, 0xC2, 0x98, 0x83, 0x99}};
// The codec of the 6.x SDKs: "C25C15E2-D1D0-4743-9EA8-F21F69751AF3"
inline constexpr IID IID_IBlackmagicRaw6{
    {0xC2, 0x5C, 0x15, 0xE2, 0xD1, 0xD0, 0x47, 0x43, 0x9E, 0xA8, 0xF2, 0x1F, 0x69, 0x75, 0x1A, 0xF3}};
// The codec of the 5.x SDKs: "558ABA39-B344-4E9B-A484-116CF2A4B5C6"
inline constexpr IID IID_IBlackmagicRaw5{
    {0x55, 0x8A, 0xBA, 0x39, 0xB3, 0x44, 0x4E, 0x9B, 0xA4, 0x84, 0x11, 0x6C, 0xF2, 0xA4, 0xB5, 0xC6}};
// "E9F98FAC-33DB-4A65-BB94-8A82B027AED0"
inline constexpr IID IID_IBlackmagicRawCallback{
    {0xE9, 0xF9, 0x8F, 0xAC, 0x33, 0xDB, 0x4A, 0x65, 0xBB, 0x94, 0x8A, 0x82, 0xB0, 0x27, 0xAE, 0xD0}};
// "76D4ACED-E0D6-45BB-B547-56B7435B2A1D"
inline constexpr IID IID_IBlackmagicRawClipAudio{
    {0x76, 0xD4, 0xAC, 0xED, 0xE0, 0xD6, 0x45, 0xBB, 0xB5, 0x47, 0x56, 0xB7, 0x43, 0x5B, 0x2A, 0x1D}};
// "5F7C5C0F-7138-445A-9D0D-6111B6409D17"
inline constexpr IID IID_IBlackmagicRawFrameProcessingAttributes{
    {0x5F, 0x7C, 0x5C, 0x0F, 0x71, 0x38, 0x44, 0x5A, 0x9D, 0x0D, 0x61, 0x11, 0xB6, 0x40, 0x9D, 0x17}};

// ---- Variants and safe arrays ----------------------------------------------

enum VariantType : uint32_t {
    variantEmpty = 0,
    variantU8 = 1,
    variantS16 = 2,
    variantU16 = 3,
    variantS32 = 4,
    variantU32 = 5,
    variantFloat32 = 6,
    variantString = 7,
    variantSafeArray = 8,
    variantFloat64 = 9,
};

struct SafeArrayBound
{
    uint32_t lowerBound;
    uint32_t elementCount;
};

struct SafeArray
{
    uint32_t variantType; // of the elements
    uint32_t dimensions;
    void *data;
    SafeArrayBound bounds[1];
};

struct Variant
{
    uint32_t vt; // a VariantType
    union {
        uint8_t u8;
        int16_t s16;
        uint16_t u16;
        int32_t s32;
        uint32_t u32;
        float f32;
        double f64;
        const char *string;
        SafeArray *array;
    };
};

// The library's exported functions, as C symbols.
struct IBlackmagicRawFactory;
extern "C" {
using CreateFactoryFn = IBlackmagicRawFactory *(*)();
using VariantInitFn = HRESULT (*)(Variant *);
using VariantClearFn = HRESULT (*)(Variant *);
using SafeArrayGetVartypeFn = HRESULT (*)(SafeArray *, uint32_t *);
using SafeArrayGetBoundFn = HRESULT (*)(SafeArray *, uint32_t dimension, long *);
using SafeArrayAccessDataFn = HRESULT (*)(SafeArray *, void **);
using SafeArrayUnaccessDataFn = HRESULT (*)(SafeArray *);
}

// ---- Interfaces ------------------------------------------------------------

struct IUnknown
{
    virtual HRESULT QueryInterface(IID iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IBlackmagicRaw;
struct IBlackmagicRaw5;
struct IBlackmagicRawClip;
struct IBlackmagicRawJob;
struct IBlackmagicRawFrame;
struct IBlackmagicRawProcessedImage;
struct IBlackmagicRawCallback;
struct IBlackmagicRawPipelineDevice;

struct IBlackmagicRawFactory : IUnknown
{
    // The codec object; query it for the layout of its SDK version.
    virtual HRESULT CreateCodec(IUnknown **codec) = 0;
};

// The codec, 6.x layout.
struct IBlackmagicRaw : IUnknown
{
    virtual HRESULT OpenClip(const char *fileName, IBlackmagicRawClip **clip) = 0;
    virtual HRESULT OpenClipWithGeometry(const char *fileName, IUnknown *geometry, IBlackmagicRawClip **clip) = 0;
    virtual HRESULT OpenClipFromFile(IUnknown *file, IBlackmagicRawClip **clip) = 0;
    virtual HRESULT OpenClipFromFileWithGeometry(IUnknown *file, IUnknown *geometry, IBlackmagicRawClip **clip) = 0;
    virtual HRESULT SetCallback(IUnknown *callback) = 0;
    virtual HRESULT PreparePipeline(uint32_t pipeline, void *context, void *commandQueue, void *userData) = 0;
    virtual HRESULT PreparePipelineForDevice(IBlackmagicRawPipelineDevice *device, void *userData) = 0;
    virtual HRESULT FlushJobs() = 0;
};

// The codec, 5.x layout.
struct IBlackmagicRaw5 : IUnknown
{
    virtual HRESULT OpenClip(const char *fileName, IBlackmagicRawClip **clip) = 0;
    virtual HRESULT OpenClipWithGeometry(const char *fileName, IUnknown *geometry, IBlackmagicRawClip **clip) = 0;
    virtual HRESULT SetCallback(IUnknown *callback) = 0;
    virtual HRESULT PreparePipeline(uint32_t pipeline, void *context, void *commandQueue, void *userData) = 0;
    virtual HRESULT PreparePipelineForDevice(IBlackmagicRawPipelineDevice *device, void *userData) = 0;
    virtual HRESULT FlushJobs() = 0;
};

struct IBlackmagicRawMetadataIterator : IUnknown
{
    // S_FALSE past the last entry.
    virtual HRESULT Next() = 0;
    virtual HRESULT GetKey(const char **key) = 0;
    virtual HRESULT GetData(Variant *data) = 0;
};

struct IBlackmagicRawClip : IUnknown
{
    virtual HRESULT GetWidth(uint32_t *width) = 0;
    virtual HRESULT GetHeight(uint32_t *height) = 0;
    virtual HRESULT GetFrameRate(float *frameRate) = 0;
    virtual HRESULT GetFrameCount(uint64_t *frameCount) = 0;
    virtual HRESULT GetTimecodeForFrame(uint64_t frameIndex, const char **timecode) = 0;
    virtual HRESULT GetMetadataIterator(IBlackmagicRawMetadataIterator **iterator) = 0;
    virtual HRESULT GetMetadata(const char *key, Variant *value) = 0;
    virtual HRESULT SetMetadata(const char *key, Variant *value) = 0;
    virtual HRESULT GetCameraType(const char **cameraType) = 0;
    virtual HRESULT CloneClipProcessingAttributes(IUnknown **attributes) = 0;
    virtual HRESULT GetMulticardFileCount(uint32_t *count) = 0;
    virtual HRESULT IsMulticardFilePresent(uint32_t index, bool *present) = 0;
    virtual HRESULT GetSidecarFileAttached(bool *attached) = 0;
    virtual HRESULT SaveSidecarFile() = 0;
    virtual HRESULT ReloadSidecarFile() = 0;
    virtual HRESULT CreateJobReadFrame(uint64_t frameIndex, IBlackmagicRawJob **job) = 0;
};

struct IBlackmagicRawClipAudio : IUnknown
{
    virtual HRESULT GetAudioFormat(uint32_t *format) = 0;
    virtual HRESULT GetAudioBitDepth(uint32_t *bitDepth) = 0;
    virtual HRESULT GetAudioChannelCount(uint32_t *channelCount) = 0;
};

struct IBlackmagicRawJob : IUnknown
{
    virtual HRESULT Submit() = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT SetUserData(void *userData) = 0;
    virtual HRESULT GetUserData(void **userData) = 0;
};

struct IBlackmagicRawFrameProcessingAttributes : IUnknown
{
    virtual HRESULT GetFrameAttribute(uint32_t attribute, Variant *value) = 0;
    virtual HRESULT SetFrameAttribute(uint32_t attribute, Variant *value) = 0;
    virtual HRESULT GetFrameAttributeRange(uint32_t attribute, Variant *minimum, Variant *maximum, bool *readOnly) = 0;
    virtual HRESULT GetFrameAttributeList(uint32_t attribute, Variant *array, uint32_t *count, bool *readOnly) = 0;
    // With a null array, only the count is given.
    virtual HRESULT GetISOList(uint32_t *array, uint32_t *count, bool *readOnly) = 0;
};

struct IBlackmagicRawFrame : IUnknown
{
    virtual HRESULT GetFrameIndex(uint64_t *frameIndex) = 0;
    virtual HRESULT GetTimecode(const char **timecode) = 0;
    virtual HRESULT GetMetadataIterator(IBlackmagicRawMetadataIterator **iterator) = 0;
    virtual HRESULT GetMetadata(const char *key, Variant *value) = 0;
    virtual HRESULT SetMetadata(const char *key, Variant *value) = 0;
    virtual HRESULT CloneFrameProcessingAttributes(IBlackmagicRawFrameProcessingAttributes **attributes) = 0;
    virtual HRESULT SetResolutionScale(uint32_t scale) = 0;
    virtual HRESULT GetResolutionScale(uint32_t *scale) = 0;
    virtual HRESULT SetResourceFormat(uint32_t format) = 0;
    virtual HRESULT GetResourceFormat(uint32_t *format) = 0;
    virtual HRESULT GetSensorRate(float *sensorRate) = 0;
    virtual HRESULT CreateJobDecodeAndProcessFrame(IUnknown *clipAttributes,
                                                   IBlackmagicRawFrameProcessingAttributes *frameAttributes,
                                                   IBlackmagicRawJob **job) = 0;
};

struct IBlackmagicRawProcessedImage : IUnknown
{
    virtual HRESULT GetWidth(uint32_t *width) = 0;
    virtual HRESULT GetHeight(uint32_t *height) = 0;
    virtual HRESULT GetResource(void **resource) = 0;
    virtual HRESULT GetResourceType(uint32_t *type) = 0;
    virtual HRESULT GetResourceFormat(uint32_t *format) = 0;
    virtual HRESULT GetResourceSizeBytes(uint32_t *sizeBytes) = 0;
};

// What the SDK calls back, 6.x layout.
struct IBlackmagicRawCallback : IUnknown
{
    virtual void ReadComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawFrame *frame) = 0;
    virtual void ReadAudioComplete(IBlackmagicRawJob *job, HRESULT result, IUnknown *audioBuffer) = 0;
    virtual void DecodeComplete(IBlackmagicRawJob *job, HRESULT result) = 0;
    virtual void ProcessComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawProcessedImage *image) = 0;
    virtual void TrimProgress(IBlackmagicRawJob *job, float progress) = 0;
    virtual void TrimComplete(IBlackmagicRawJob *job, HRESULT result) = 0;
    virtual void SidecarMetadataParseWarning(IBlackmagicRawClip *clip, const char *fileName, uint32_t line,
                                             const char *info) = 0;
    virtual void SidecarMetadataParseError(IBlackmagicRawClip *clip, const char *fileName, uint32_t line,
                                           const char *info) = 0;
    virtual void PreparePipelineComplete(void *userData, HRESULT result) = 0;
};

// What the SDK calls back, 5.x layout: no audio read completion.
struct IBlackmagicRawCallback5 : IUnknown
{
    virtual void ReadComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawFrame *frame) = 0;
    virtual void DecodeComplete(IBlackmagicRawJob *job, HRESULT result) = 0;
    virtual void ProcessComplete(IBlackmagicRawJob *job, HRESULT result, IBlackmagicRawProcessedImage *image) = 0;
    virtual void TrimProgress(IBlackmagicRawJob *job, float progress) = 0;
    virtual void TrimComplete(IBlackmagicRawJob *job, HRESULT result) = 0;
    virtual void SidecarMetadataParseWarning(IBlackmagicRawClip *clip, const char *fileName, uint32_t line,
                                             const char *info) = 0;
    virtual void SidecarMetadataParseError(IBlackmagicRawClip *clip, const char *fileName, uint32_t line,
                                           const char *info) = 0;
    virtual void PreparePipelineComplete(void *userData, HRESULT result) = 0;
};

} // namespace ravesk::braw
