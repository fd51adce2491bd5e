/* Public declarations of the media SDK as both sides see them: the dispatcher linked into the
 * product (encode/) implements these functions by forwarding to a runtime library, and the
 * runtime libraries (libvmqhw64.dll, libvmqsw64.dll) export the same names. Plain C so that a
 * runtime written in C could include it too.
 *
 * Record types of the encoder whose layouts come with the code that fills them are declared
 * here incomplete. */
#ifndef VMQ_SDK_H
#define VMQ_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define VMQ_EXTERN_C extern "C"
#define VMQ_STATIC_ASSERT static_assert
#else
#define VMQ_EXTERN_C
#define VMQ_STATIC_ASSERT _Static_assert
#endif

/* A runtime defines this as its export attribute before including the header. */
#ifndef VMQ_API
#define VMQ_API
#endif

typedef int32_t vmqStatus;

/* Status values: 0 success, positive warnings, negative errors. */
enum {
    VMQ_ERR_NONE = 0,
    VMQ_WRN_DEVICE_BUSY = 2,       /* try the asynchronous call again */
    VMQ_WRN_PARTIAL = 4,           /* init or query succeeded, but not wholly on the hardware */
    VMQ_ERR_UNKNOWN = -1,
    VMQ_ERR_NULL_PTR = -2,
    VMQ_ERR_UNSUPPORTED = -3,      /* unsupported, or no library found */
    VMQ_ERR_MEMORY_ALLOC = -4,
    VMQ_ERR_NOT_ENOUGH_BUFFER = -5,
    VMQ_ERR_INVALID_HANDLE = -6,   /* invalid session or missing entry point */
    VMQ_ERR_LOCK_MEMORY = -7,
    VMQ_ERR_NOT_INITIALIZED = -8,  /* nothing to close */
    VMQ_ERR_NOT_FOUND = -9,
    VMQ_ERR_REJECTED = -12,        /* parameters rejected; also an aborted sync dependency */
    VMQ_ERR_REFUSED = -16,         /* the runtime refused to close, or the library stayed loaded */
    VMQ_ERR_DEVICE_FAILED = -17
};

/* API version: minor in bits 0-15, major in bits 16-31. */
typedef union vmqVersion {
    struct {
        uint16_t Minor;
        uint16_t Major;
    };
    uint32_t Version;
} vmqVersion;
VMQ_STATIC_ASSERT(sizeof(vmqVersion) == 4, "vmqVersion is one 32-bit word");

#define VMQ_MAKE_VERSION(major, minor) ((uint32_t)(((uint32_t)(major) << 16) | (uint32_t)(minor)))

/* Implementation code: the low byte is the request kind, the rest the interface value. */
typedef uint32_t vmqIMPL;
enum {
    VMQ_IMPL_AUTO = 0x0000,            /* hardware on adapter 0, then software */
    VMQ_IMPL_SOFTWARE = 0x0001,
    VMQ_IMPL_HARDWARE = 0x0002,        /* adapter 0 */
    VMQ_IMPL_AUTO_ANY = 0x0003,        /* hardware on adapters 0 to 3, then software */
    VMQ_IMPL_HARDWARE_ANY = 0x0004,
    VMQ_IMPL_HARDWARE2 = 0x0005,       /* adapter 1 */
    VMQ_IMPL_HARDWARE3 = 0x0006,
    VMQ_IMPL_HARDWARE4 = 0x0007,
    VMQ_IMPL_KIND_MASK = 0x00FF,
    VMQ_IMPL_VIA_ANY = 0x0100,
    VMQ_IMPL_VIA_D3D9 = 0x0200,
    VMQ_IMPL_VIA_D3D11 = 0x0300,
    VMQ_IMPL_AUDIO = 0x8000,
    VMQ_IMPL_FLAG_16 = 0x10000         /* carried through, ignored by the adapter lookup */
};

typedef struct vmqSessionRecord* vmqSession;
typedef struct vmqSyncPointRecord* vmqSyncPoint;
typedef void* vmqHDL;
typedef void* vmqMemId;

typedef int32_t vmqPriority;
typedef uint32_t vmqHandleType;
enum { VMQ_HANDLE_D3D11_DEVICE = 3 };

/* Header of every extension buffer. */
typedef struct vmqExtBuffer {
    uint32_t BufferId; /* FourCC */
    uint32_t BufferSz; /* bytes, this header included */
} vmqExtBuffer;
VMQ_STATIC_ASSERT(sizeof(vmqExtBuffer) == 8, "extension buffer header");

#define VMQ_MAKE_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

/* The only extension buffer a session opening may carry. */
#define VMQ_EXTBUFF_THREADS_PARAM VMQ_MAKE_FOURCC('T', 'H', 'D', 'P')
#define VMQ_EXTBUFF_THREADS_PARAM_SIZE 132u

/* Session opening parameters: 80 bytes, the bytes not named here passed through unchanged. */
typedef struct vmqInitParam {
    vmqIMPL Implementation;   /* 0 */
    vmqVersion Version;       /* 4 */
    uint16_t ThreadOption;    /* 8: VMQInit sets it to 0 */
    uint16_t Reserved0[3];
    vmqExtBuffer** ExtParam;  /* 16 */
    uint16_t NumExtParam;     /* 24 */
    uint16_t Reserved1[27];
} vmqInitParam;
VMQ_STATIC_ASSERT(sizeof(vmqInitParam) == 80, "init parameter record");
VMQ_STATIC_ASSERT(offsetof(vmqInitParam, Version) == 4, "version at 4");
VMQ_STATIC_ASSERT(offsetof(vmqInitParam, ThreadOption) == 8, "option at 8");
VMQ_STATIC_ASSERT(offsetof(vmqInitParam, ExtParam) == 16, "extension array at 16");
VMQ_STATIC_ASSERT(offsetof(vmqInitParam, NumExtParam) == 24, "extension count at 24");

/* Frame description: 68 bytes, shared by allocation requests, surfaces and the parameters. */
typedef struct vmqFrameInfo {
    uint32_t Reserved0[8];
    uint32_t FourCC;            /* 32 */
    uint16_t Width;             /* 36: the allocated width */
    uint16_t Height;            /* 38 */
    uint16_t CropX;             /* 40 */
    uint16_t CropY;             /* 42 */
    uint16_t CropW;             /* 44: the picture inside the allocation */
    uint16_t CropH;             /* 46 */
    uint32_t FrameRateExtN;     /* 48 */
    uint32_t FrameRateExtD;     /* 52 */
    uint16_t Reserved1[3];
    uint16_t PicStruct;         /* 62 */
    uint16_t ChromaFormat;      /* 64 */
    uint16_t Reserved2;
} vmqFrameInfo;
VMQ_STATIC_ASSERT(sizeof(vmqFrameInfo) == 68, "frame description");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, FourCC) == 32, "FourCC at 32");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, Width) == 36, "width at 36");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, Height) == 38, "height at 38");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, CropX) == 40, "crop x at 40");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, CropY) == 42, "crop y at 42");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, CropW) == 44, "crop width at 44");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, CropH) == 46, "crop height at 46");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, FrameRateExtN) == 48, "frame-rate numerator at 48");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, FrameRateExtD) == 52, "frame-rate denominator at 52");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, PicStruct) == 62, "picture structure at 62");
VMQ_STATIC_ASSERT(offsetof(vmqFrameInfo, ChromaFormat) == 64, "chroma format at 64");

enum { VMQ_PICSTRUCT_PROGRESSIVE = 1, VMQ_CHROMAFORMAT_YUV420 = 1 };

#define VMQ_FOURCC_NV12 VMQ_MAKE_FOURCC('N', 'V', '1', '2')
#define VMQ_FOURCC_YV12 VMQ_MAKE_FOURCC('Y', 'V', '1', '2')
#define VMQ_FOURCC_YUY2 VMQ_MAKE_FOURCC('Y', 'U', 'Y', '2')
#define VMQ_FOURCC_RGB3 VMQ_MAKE_FOURCC('R', 'G', 'B', '3')
#define VMQ_FOURCC_RGB4 VMQ_MAKE_FOURCC('R', 'G', 'B', '4')
#define VMQ_FOURCC_P8 41u                                   /* a plain byte buffer */
#define VMQ_FOURCC_P8_TEXTURE VMQ_MAKE_FOURCC('P', '8', 'M', 'B')

/* Memory-type bits of an allocation request. */
enum {
    VMQ_MEMTYPE_EXTERNAL_FRAME = 0x0002,
    VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET = 0x0010,
    VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET = 0x0020,
    VMQ_MEMTYPE_SYSTEM_MEMORY = 0x0040,
    VMQ_MEMTYPE_FROM_ENCODE = 0x0100,
    VMQ_MEMTYPE_FROM_DECODE = 0x0200,
    VMQ_MEMTYPE_FROM_VPPIN = 0x0400,
    VMQ_MEMTYPE_FROM_VPPOUT = 0x0800,
    VMQ_MEMTYPE_REQUESTER_MASK = 0x0F00,
    VMQ_MEMTYPE_CALLER_OUTPUT = 0x1000, /* marks a caller's own VPP output frames */
    VMQ_MEMTYPE_CALLER_INPUT = 0x2000   /* marks a caller's own VPP input frames */
};

/* Allocation request: 92 bytes. */
typedef struct vmqFrameAllocRequest {
    uint32_t Reserved0[4];
    vmqFrameInfo Info;          /* 16 */
    uint16_t Type;              /* 84: VMQ_MEMTYPE_* */
    uint16_t NumFrameMin;       /* 86 */
    uint16_t NumFrameSuggested; /* 88 */
    uint16_t Reserved1;
} vmqFrameAllocRequest;
VMQ_STATIC_ASSERT(sizeof(vmqFrameAllocRequest) == 92, "allocation request");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, Info) == 16, "description at 16");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, Info.FourCC) == 16 + 32, "FourCC at 48");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, Info.Width) == 16 + 36, "width at 52");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, Info.Height) == 16 + 38, "height at 54");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, Type) == 84, "memory type at 84");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, NumFrameMin) == 86, "minimum count at 86");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocRequest, NumFrameSuggested) == 88, "suggested count at 88");

/* Allocation response: 32 bytes. */
typedef struct vmqFrameAllocResponse {
    uint32_t Reserved0[4];
    vmqMemId* mids;             /* 16 */
    uint16_t NumFrameActual;    /* 24 */
    uint16_t Reserved1[3];
} vmqFrameAllocResponse;
VMQ_STATIC_ASSERT(sizeof(vmqFrameAllocResponse) == 32, "allocation response");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocResponse, mids) == 16, "memory ids at 16");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocResponse, NumFrameActual) == 24, "frame count at 24");

/* The planes of a locked frame. */
typedef struct vmqFrameData {
    uint8_t Reserved0[44];
    uint16_t Locked;            /* 44: lock count */
    uint16_t Pitch;             /* 46 */
    union { uint8_t* Y; uint8_t* R; };             /* 48 */
    union { uint8_t* UV; uint8_t* U; uint8_t* G; }; /* 56 */
    union { uint8_t* V; uint8_t* B; };             /* 64 */
    uint8_t* A;                 /* 72 */
    vmqMemId MemId;             /* 80 */
} vmqFrameData;
VMQ_STATIC_ASSERT(sizeof(vmqFrameData) == 88, "frame data");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, Locked) == 44, "lock count at 44");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, Pitch) == 46, "pitch at 46");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, Y) == 48, "Y at 48");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, UV) == 56, "U or UV at 56");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, V) == 64, "V at 64");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, A) == 72, "A at 72");
VMQ_STATIC_ASSERT(offsetof(vmqFrameData, MemId) == 80, "memory id at 80");

/* A frame as the encoder and the VPP exchange it with the runtime: 184 bytes. */
typedef struct vmqFrameSurface {
    uint32_t Reserved0[4];
    vmqFrameInfo Info;          /* 16 */
    uint32_t Reserved1;
    vmqFrameData Data;          /* 88 */
    uint64_t Reserved2;
} vmqFrameSurface;
VMQ_STATIC_ASSERT(sizeof(vmqFrameSurface) == 184, "surface");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Info) == 16, "description at 16");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Data) == 88, "frame data at 88");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Data.Locked) == 132, "lock count at 132");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Data.Pitch) == 134, "pitch at 134");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Data.Y) == 136, "Y at 136");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Data.UV) == 144, "UV at 144");
VMQ_STATIC_ASSERT(offsetof(vmqFrameSurface, Data.MemId) == 168, "memory id at 168");

/* Memory pattern of the VPP's input and output. */
enum {
    VMQ_IOPATTERN_IN_VIDEO_MEMORY = 0x01,
    VMQ_IOPATTERN_IN_SYSTEM_MEMORY = 0x02,
    VMQ_IOPATTERN_OUT_VIDEO_MEMORY = 0x10,
    VMQ_IOPATTERN_OUT_SYSTEM_MEMORY = 0x20
};

/* Video parameters: 208 bytes. Bytes 48-183 are the component's own part; the VPP's is laid
 * out here, the encoder's shares the same bytes. */
typedef struct vmqVideoParam {
    uint8_t Reserved0[14];
    uint16_t AsyncDepth;        /* 14 */
    uint8_t Reserved1[32];
    union {
        struct {
            vmqFrameInfo In;    /* 48 */
            vmqFrameInfo Out;   /* 116 */
        } vpp;
        uint8_t component[136];
    };
    uint16_t Reserved2;
    uint16_t IOPattern;         /* 186 */
    uint32_t Reserved3;
    vmqExtBuffer** ExtParam;    /* 192 */
    uint16_t NumExtParam;       /* 200 */
    uint16_t Reserved4[3];
} vmqVideoParam;
VMQ_STATIC_ASSERT(sizeof(vmqVideoParam) == 208, "video parameters");
VMQ_STATIC_ASSERT(offsetof(vmqVideoParam, AsyncDepth) == 14, "asynchronous depth at 14");
VMQ_STATIC_ASSERT(offsetof(vmqVideoParam, vpp.In) == 48, "VPP input at 48");
VMQ_STATIC_ASSERT(offsetof(vmqVideoParam, vpp.Out) == 116, "VPP output at 116");
VMQ_STATIC_ASSERT(offsetof(vmqVideoParam, IOPattern) == 186, "memory pattern at 186");
VMQ_STATIC_ASSERT(offsetof(vmqVideoParam, ExtParam) == 192, "extension buffers at 192");
VMQ_STATIC_ASSERT(offsetof(vmqVideoParam, NumExtParam) == 200, "extension count at 200");

/* VPP extension buffers: the list of algorithms asked for, and the rotation. */
#define VMQ_EXTBUFF_VPP_DOUSE VMQ_MAKE_FOURCC('D', 'U', 'S', 'E')
#define VMQ_EXTBUFF_VPP_ROTATION VMQ_MAKE_FOURCC('R', 'O', 'T', ' ')

typedef struct vmqExtVPPDoUse {
    vmqExtBuffer Header;        /* "DUSE", 24 */
    uint32_t NumAlg;            /* 8 */
    uint32_t Reserved;
    uint32_t* AlgList;          /* 16: extension ids of the algorithms */
} vmqExtVPPDoUse;
VMQ_STATIC_ASSERT(sizeof(vmqExtVPPDoUse) == 24, "algorithm list buffer");
VMQ_STATIC_ASSERT(offsetof(vmqExtVPPDoUse, NumAlg) == 8, "algorithm count at 8");
VMQ_STATIC_ASSERT(offsetof(vmqExtVPPDoUse, AlgList) == 16, "algorithm list at 16");

typedef struct vmqExtVPPRotation {
    vmqExtBuffer Header;        /* "ROT ", 32 */
    uint16_t Angle;             /* 8: degrees clockwise, 0, 90, 180 or 270 */
    uint16_t Reserved[11];
} vmqExtVPPRotation;
VMQ_STATIC_ASSERT(sizeof(vmqExtVPPRotation) == 32, "rotation buffer");
VMQ_STATIC_ASSERT(offsetof(vmqExtVPPRotation, Angle) == 8, "angle at 8");

/* Records of the encoder, completed by its code. */
typedef struct vmqBitstream vmqBitstream;
typedef struct vmqEncodeCtrl vmqEncodeCtrl;
typedef struct vmqEncodeStat vmqEncodeStat;
typedef struct vmqVPPStat vmqVPPStat;
typedef struct vmqExtVppAuxData vmqExtVppAuxData;

typedef struct vmqHDLPair {
    vmqHDL first;   /* the handle */
    vmqHDL second;  /* second word, e.g. a sub-resource index */
} vmqHDLPair;
VMQ_STATIC_ASSERT(sizeof(vmqHDLPair) == 16, "handle pair");

/* The frame callback table a caller registers with a session; the runtime calls back with
 * pthis as the first argument. */
typedef struct vmqFrameAllocator {
    uint32_t reserved[4];
    void* pthis;
    vmqStatus (*Alloc)(void* pthis, vmqFrameAllocRequest* request, vmqFrameAllocResponse* response);
    vmqStatus (*Lock)(void* pthis, vmqMemId mid, vmqFrameData* data);
    vmqStatus (*Unlock)(void* pthis, vmqMemId mid, vmqFrameData* data);
    vmqStatus (*GetHDL)(void* pthis, vmqMemId mid, vmqHDLPair* handle);
    vmqStatus (*Free)(void* pthis, vmqFrameAllocResponse* response);
} vmqFrameAllocator;
VMQ_STATIC_ASSERT(sizeof(vmqFrameAllocator) == 64, "frame allocator table");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocator, pthis) == 16, "context at 16");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocator, Alloc) == 24, "allocate at 24");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocator, Lock) == 32, "lock at 32");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocator, Unlock) == 40, "unlock at 40");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocator, GetHDL) == 48, "get-handle at 48");
VMQ_STATIC_ASSERT(offsetof(vmqFrameAllocator, Free) == 56, "free at 56");

typedef struct vmqBufferAllocator {
    uint32_t reserved[4];
    void* pthis;
    vmqStatus (*Alloc)(void* pthis, uint32_t nbytes, uint16_t type, vmqMemId* mid);
    vmqStatus (*Lock)(void* pthis, vmqMemId mid, uint8_t** ptr);
    vmqStatus (*Unlock)(void* pthis, vmqMemId mid);
    vmqStatus (*Free)(void* pthis, vmqMemId mid);
} vmqBufferAllocator;
VMQ_STATIC_ASSERT(sizeof(vmqBufferAllocator) == 56, "buffer allocator table");
VMQ_STATIC_ASSERT(offsetof(vmqBufferAllocator, pthis) == 16, "context at 16");
VMQ_STATIC_ASSERT(offsetof(vmqBufferAllocator, Alloc) == 24, "allocate at 24");
VMQ_STATIC_ASSERT(offsetof(vmqBufferAllocator, Lock) == 32, "lock at 32");
VMQ_STATIC_ASSERT(offsetof(vmqBufferAllocator, Unlock) == 40, "unlock at 40");
VMQ_STATIC_ASSERT(offsetof(vmqBufferAllocator, Free) == 48, "free at 48");

/* Sessions. */
VMQ_EXTERN_C VMQ_API vmqStatus VMQInit(vmqIMPL impl, vmqVersion* ver, vmqSession* session);
VMQ_EXTERN_C VMQ_API vmqStatus VMQInitEx(vmqInitParam par, vmqSession* session);
VMQ_EXTERN_C VMQ_API vmqStatus VMQClose(vmqSession session);
VMQ_EXTERN_C VMQ_API vmqStatus VMQQueryIMPL(vmqSession session, vmqIMPL* impl);
VMQ_EXTERN_C VMQ_API vmqStatus VMQQueryVersion(vmqSession session, vmqVersion* version);
VMQ_EXTERN_C VMQ_API vmqStatus VMQJoinSession(vmqSession session, vmqSession child);
VMQ_EXTERN_C VMQ_API vmqStatus VMQDisjoinSession(vmqSession session);
VMQ_EXTERN_C VMQ_API vmqStatus VMQCloneSession(vmqSession session, vmqSession* clone);
VMQ_EXTERN_C VMQ_API vmqStatus VMQSetPriority(vmqSession session, vmqPriority priority);
VMQ_EXTERN_C VMQ_API vmqStatus VMQGetPriority(vmqSession session, vmqPriority* priority);
VMQ_EXTERN_C VMQ_API vmqStatus VMQDoWork(vmqSession session);

/* Core. */
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SetBufferAllocator(vmqSession session, vmqBufferAllocator* allocator);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SetFrameAllocator(vmqSession session, vmqFrameAllocator* allocator);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SetHandle(vmqSession session, vmqHandleType type, vmqHDL hdl);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_GetHandle(vmqSession session, vmqHandleType type, vmqHDL* hdl);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoCORE_SyncOperation(vmqSession session, vmqSyncPoint syncp, uint32_t wait);

/* Encoder. */
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Query(vmqSession session, vmqVideoParam* in, vmqVideoParam* out);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_QueryIOSurf(vmqSession session, vmqVideoParam* par, vmqFrameAllocRequest* request);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Init(vmqSession session, vmqVideoParam* par);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Reset(vmqSession session, vmqVideoParam* par);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_Close(vmqSession session);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_GetVideoParam(vmqSession session, vmqVideoParam* par);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_GetEncodeStat(vmqSession session, vmqEncodeStat* stat);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoENCODE_EncodeFrameAsync(vmqSession session, vmqEncodeCtrl* ctrl,
                                                               vmqFrameSurface* surface, vmqBitstream* bs,
                                                               vmqSyncPoint* syncp);

/* Video processing. request points to two requests: input, output. */
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Query(vmqSession session, vmqVideoParam* in, vmqVideoParam* out);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_QueryIOSurf(vmqSession session, vmqVideoParam* par, vmqFrameAllocRequest* request);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Init(vmqSession session, vmqVideoParam* par);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Reset(vmqSession session, vmqVideoParam* par);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_Close(vmqSession session);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_GetVideoParam(vmqSession session, vmqVideoParam* par);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_GetVPPStat(vmqSession session, vmqVPPStat* stat);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_RunFrameVPPAsync(vmqSession session, vmqFrameSurface* in,
                                                            vmqFrameSurface* out, vmqExtVppAuxData* aux,
                                                            vmqSyncPoint* syncp);
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoVPP_RunFrameVPPAsyncEx(vmqSession session, vmqFrameSurface* in,
                                                              vmqFrameSurface* work, vmqFrameSurface** out,
                                                              vmqSyncPoint* syncp);

/* Plugins: only the unregistration is reached, when a session closes. */
VMQ_EXTERN_C VMQ_API vmqStatus VMQVideoUSER_Unregister(vmqSession session, uint32_t type);
VMQ_EXTERN_C VMQ_API vmqStatus VMQAudioUSER_Unregister(vmqSession session, uint32_t type);

#include "platform/vmq/vmq_sdk_jpeg.h"

#endif /* VMQ_SDK_H */
