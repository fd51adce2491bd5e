/* Public declarations of the media SDK as both sides see them: the dispatcher linked into the
 * product (encode/) implements these functions by forwarding to a runtime library, and the
 * runtime libraries (libvmqhw64.dll, libvmqsw64.dll) export the same names. Plain C so that a
 * runtime written in C could include it too.
 *
 * Record types of the encoder, the VPP and the frame allocators whose layouts come with the
 * code that fills them are declared here incomplete; only what the session and core calls
 * need is laid out. */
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
    VMQ_ERR_REFUSED = -16          /* the runtime refused to close, or the library stayed loaded */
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

/* Records completed by the encoder, VPP and allocator code. */
typedef struct vmqVideoParam vmqVideoParam;
typedef struct vmqFrameAllocRequest vmqFrameAllocRequest;
typedef struct vmqFrameAllocResponse vmqFrameAllocResponse;
typedef struct vmqFrameData vmqFrameData;
typedef struct vmqFrameSurface vmqFrameSurface;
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
