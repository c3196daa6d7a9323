#ifndef PEERLINE_COMPONENT_H
#define PEERLINE_COMPONENT_H
/*
 * The relay component's binary interface, for the programs that load it.
 *
 * The library holds two components: a video output "Peerline" ('vout' 'PEER' 'ORVN', one 1920 x 1080
 * mode of pixel type 'PEER') and an image decompressor ('imdc' '2vuy' 'ORVN') that, instead of
 * drawing, hands each band's '2vuy' pixels to the relay. A host calls them through their dispatch
 * entry points with a selector and its arguments, as a component manager would.
 *
 * Linux has no component manager, so the host passes, at Open, a table of the services the
 * components need from it: base components to delegate to, component lookup and reference
 * constants, handles, offscreen buffers, a clock and multiprocessor work functions. The library
 * exports only the two entry points and `PeerlineComponentRecord`, which lists the components as a
 * registry would and carries the decompressor's codec information.
 *
 * Plain C: the library links no Qt and no host needs C++ to load it.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PLResult;
typedef uint32_t PLFourCC;

#define PL_FOURCC(a, b, c, d) \
    ((PLFourCC)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Results the components answer with. */
enum {
    plNoErr = 0,
    plEofErr = -39,
    plParamErr = -50,
    plMemFullErr = -108,
    plCantFindHandlerErr = -2005, /* component, shared record, sound output or audio device missing */
    plNoMainDeviceErr = -2070,
    plNotBegunErr = -2209 /* GetClock before Begin */
};
#define plBadComponentSelector ((PLResult)0x80008002)

/* Opaque handles the host hands out: a registered component and an open instance of one. */
typedef struct PLComponentOpaque* PLComponent;
typedef struct PLInstanceOpaque* PLInstance;
/* A block of memory the host allocates and frees (a handle). */
typedef void* PLHandle;

/* One call: `what` is the selector, `params` its arguments in the order the selector lists them. */
typedef struct PLComponentParameters {
    uint8_t flags;
    uint8_t paramSize; /* bytes of params in use */
    int16_t what;
    intptr_t params[8];
} PLComponentParameters;

typedef PLResult (*PLDispatch)(PLComponentParameters* params, void* storage);

/* Generic selectors of every component. */
enum {
    plSelectOpen = -1,      /* params[0] = PLInstance self, params[1] = const PLHostServices* */
    plSelectClose = -2,     /* params[0] = PLInstance self */
    plSelectCanDo = -3,     /* params[0] = the selector asked about; answers 1 or 0 */
    plSelectVersion = -4,
    plSelectRegister = -5,
    plSelectTarget = -6,    /* params[0] = PLInstance new target */
    plSelectGetMPWorkFunction = -8 /* params[0] = void** work function out, params[1] = void** refcon out */
};

/* Video output selectors. */
enum {
    plVoutGetDisplayModeList = 1, /* params[0] = PLHandle* atom container out (the caller disposes it) */
    plVoutGetDisplayMode = 3,     /* answered by the base component */
    plVoutBegin = 5,
    plVoutEnd = 6,
    plVoutGetGWorldParameters = 13, /* params[0] = void** base address, [1] = int32_t* row bytes, [2] = PLHandle* colour table */
    plVoutGetIndSoundOutput = 14,   /* params[0] = index, params[1] = PLComponent* out */
    plVoutGetClock = 15,            /* params[0] = PLInstance* out */
    plVoutCopyIndAudioOutputDeviceUID = 19 /* params[0] = index, params[1] = char** out (the caller frees it) */
};

/* Image decompressor selectors. */
enum {
    plCodecGetCodecInfo = 0x0000,       /* params[0] = PLCodecInfo* out */
    plCodecNewImageGWorld = 0x0021,     /* params[0] = PLCodecDecompressParams*, params[1] = void** out */
    plCodecDisposeImageGWorld = 0x0022, /* params[0] = the offscreen */
    plCodecPreflight = 0x0200,          /* params[0] = PLCodecDecompressParams* */
    plCodecInitialize = 0x0201,         /* params[0] = PLDecompressCapabilities* out */
    plCodecBeginBand = 0x0202,          /* params[0] = PLCodecDecompressParams*, params[1] = PLDecompressRecord* */
    plCodecDrawBand = 0x0203,           /* params[0] = PLDecompressRecord* */
    plCodecEndBand = 0x0204,
    plCodecQueueStarting = 0x0205,
    plCodecQueueStopping = 0x0206
};

typedef struct PLRect {
    int16_t top, left, bottom, right;
} PLRect;

typedef struct PLCodecCapabilities {
    int32_t flags;
    int16_t wantedPixelSize;
    int16_t extendWidth;
    int16_t extendHeight;
} PLCodecCapabilities;

/* The decompress parameters the host hands to Preflight, BeginBand and NewImageGWorld. */
typedef struct PLCodecDecompressParams {
    PLRect srcRect;
    int32_t bufferSize;         /* bytes of the source data */
    int16_t imageWidth;         /* the image description's size */
    int16_t imageHeight;
    const PLFourCC* wantedDestinationPixelTypes; /* set by Preflight: zero-terminated */
    PLCodecCapabilities* capabilities;
} PLCodecDecompressParams;

/* What Initialize answers. */
typedef struct PLDecompressCapabilities {
    int32_t decompressRecordSize; /* bytes of the private part of each band record */
    uint8_t canAsync;
} PLDecompressCapabilities;

/* One band: the source pixels and the decompressor's private part (`decompressRecordSize` bytes). */
typedef struct PLDecompressRecord {
    const uint8_t* srcData;
    void* userDecompressRecord;
} PLDecompressRecord;

/* The 72-byte codec information record. */
typedef struct PLCodecInfo {
    uint8_t typeName[32]; /* a length byte, then the name */
    int16_t version;
    int16_t revisionLevel;
    PLFourCC vendor;
    int32_t decompressFlags;
    int32_t compressFlags;
    int32_t formatFlags;
    uint8_t compressionAccuracy;
    uint8_t decompressionAccuracy;
    uint16_t compressionSpeed;
    uint16_t decompressionSpeed;
    uint8_t compressionLevel;
    uint8_t reserved;
    int16_t minimumHeight;
    int16_t minimumWidth;
    int16_t decompressPipelineLatency;
    int16_t compressPipelineLatency;
    int32_t privateData;
} PLCodecInfo;

typedef struct PLComponentDescription {
    PLFourCC type, subtype, manufacturer;
    uint32_t flags, flagsMask;
} PLComponentDescription;

typedef PLResult (*PLDrawBandFunction)(void* refcon, PLDecompressRecord* band);

#define PL_HOST_SERVICES_VERSION 1

/* What a host provides. `context` is passed back to every call. */
typedef struct PLHostServices {
    uint32_t version; /* PL_HOST_SERVICES_VERSION */
    void* context;

    /* Component manager. */
    PLComponent (*componentOf)(void* context, PLInstance instance);
    PLComponent (*findComponent)(void* context, PLFourCC type, PLFourCC subtype, PLFourCC manufacturer);
    void* (*getComponentRefcon)(void* context, PLComponent component);
    void (*setComponentRefcon)(void* context, PLComponent component, void* refcon);
    PLResult (*getComponentInfo)(void* context, PLComponent component, PLComponentDescription* out);
    void (*setInstanceStorage)(void* context, PLInstance instance, void* storage);
    PLResult (*openDefaultComponent)(void* context, PLFourCC type, PLFourCC subtype, PLInstance* out);
    PLResult (*openComponent)(void* context, PLComponent component, PLInstance* out);
    PLResult (*closeComponent)(void* context, PLInstance instance);
    /* Runs a call on another instance (a base component, or this instance's target). */
    PLResult (*callComponent)(void* context, PLInstance instance, PLComponentParameters* params);

    /* Memory. */
    PLHandle (*newHandle)(void* context, size_t size);
    void (*disposeHandle)(void* context, PLHandle handle);
    void* (*handleData)(void* context, PLHandle handle);
    size_t (*handleSize)(void* context, PLHandle handle);

    /* Image compression manager. */
    PLResult (*registerPixelFormat)(void* context, PLFourCC format, int bitsPerPixel);
    PLResult (*newOffscreen)(void* context, PLFourCC pixelFormat, int16_t width, int16_t height, void** out);
    void (*disposeOffscreen)(void* context, void* offscreen);
    /* The base decompressor's work function built around `drawBand`, for asynchronous decoding. */
    PLResult (*makeMPWorkFunction)(void* context, PLInstance base, PLDrawBandFunction drawBand, void* refcon,
        void** workFunction, void** workRefcon);
} PLHostServices;

/* One component as a registry lists it. */
typedef struct PLComponentRegistration {
    PLFourCC type, subtype, manufacturer;
    uint32_t flags;
    uint32_t version;
    const char* entryPoint;
    const char* name;
} PLComponentRegistration;

#define PL_COMPONENT_RECORD_VERSION 1

typedef struct PLComponentRecord {
    uint32_t recordVersion; /* PL_COMPONENT_RECORD_VERSION */
    uint32_t componentCount;
    PLComponentRegistration components[2];
    PLFourCC decompressorSourceType;      /* '2vuy' */
    PLFourCC decompressorDestinationType; /* 'PEER' */
    PLCodecInfo codecInfo;
} PLComponentRecord;

#define PL_EXPORT __attribute__((visibility("default")))

PL_EXPORT PLResult SoftVout_ComponentDispatch(PLComponentParameters* params, void* storage);
PL_EXPORT PLResult SoftCodec_ComponentDispatch(PLComponentParameters* params, void* storage);
PL_EXPORT extern const PLComponentRecord PeerlineComponentRecord;

#ifdef __cplusplus
}
#endif

#endif
