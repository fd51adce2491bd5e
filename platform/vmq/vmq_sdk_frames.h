/* Frame records of the media SDK shared by the encoder, the video processor and the frame
 * allocators: frame description, allocation request and response, frame data, surface and
 * video parameters. Included from vmq_sdk_jpeg.h. */
#ifndef VMQ_SDK_FRAMES_H
#define VMQ_SDK_FRAMES_H

/* Frame description: 68 bytes, shared by allocation requests, surfaces and the parameters. */
typedef struct vmqFrameInfo {
    /* The reserved arrays hold the named fields at their offsets: eight 4-byte words put FourCC at
       32. Resizing one moves what follows it, and the asserts below then stop the build. */
    uint32_t Reserved0[8];
    uint32_t FourCC;            /* 32 */
    /* The crop has to end within this size. A 1920x1080 picture in an allocation of 1088 rows has
       Height 1088 and CropH 1080. */
    uint16_t Width;             /* 36: the allocated width */
    uint16_t Height;            /* 38 */
    /* The VPP checks refuse odd crop values, because in 4:2:0 formats such as NV12 one chroma
       sample pair covers a 2x2 block of pixels. */
    uint16_t CropX;             /* 40 */
    uint16_t CropY;             /* 42 */
    uint16_t CropW;             /* 44: the picture inside the allocation */
    uint16_t CropH;             /* 46 */
    /* The rate is a fraction, so rates that are not whole numbers stay exact: 30000 over 1001 is
       about 29.97 frames a second. */
    uint32_t FrameRateExtN;     /* 48 */
    uint32_t FrameRateExtD;     /* 52 */
    uint16_t Reserved1[3];
    /* A zeroed record does not pass the VPP check: this must be set to VMQ_PICSTRUCT_PROGRESSIVE,
       which is 1. */
    uint16_t PicStruct;         /* 62 */
    uint16_t ChromaFormat;      /* 64 */
    /* Fills bytes 66 and 67, so the record ends at 68, a multiple of its 4-byte alignment, and can
       be embedded elsewhere without hidden tail padding. */
    uint16_t Reserved2;
} vmqFrameInfo;
/* The size check alone would miss two swapped fields of equal width, such as Width and Height, so
   the offsets are asserted as well. */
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

/* A full-size Y plane and one half-height plane of interleaved U and V bytes, both with the same
   pitch. */
#define VMQ_FOURCC_NV12 VMQ_MAKE_FOURCC('N', 'V', '1', '2')
#define VMQ_FOURCC_YV12 VMQ_MAKE_FOURCC('Y', 'V', '1', '2')
/* Packed 4:2:2: a single plane with two bytes per pixel, so horizontal offsets are doubled and
   there is no UV pointer. */
#define VMQ_FOURCC_YUY2 VMQ_MAKE_FOURCC('Y', 'U', 'Y', '2')
#define VMQ_FOURCC_RGB3 VMQ_MAKE_FOURCC('R', 'G', 'B', '3')
#define VMQ_FOURCC_RGB4 VMQ_MAKE_FOURCC('R', 'G', 'B', '4')
#define VMQ_FOURCC_P8 41u                                   /* a plain byte buffer */
#define VMQ_FOURCC_P8_TEXTURE VMQ_MAKE_FOURCC('P', '8', 'M', 'B')

/* Memory-type bits of an allocation request. */
enum {
    /* These are flags to be combined with OR. The highest, 0x2000, still fits the 16-bit Type
       field of the request. */
    VMQ_MEMTYPE_EXTERNAL_FRAME = 0x0002,
    VMQ_MEMTYPE_VIDEO_MEMORY_DECODER_TARGET = 0x0010,
    VMQ_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET = 0x0020,
    VMQ_MEMTYPE_SYSTEM_MEMORY = 0x0040,
    VMQ_MEMTYPE_FROM_ENCODE = 0x0100,
    VMQ_MEMTYPE_FROM_DECODE = 0x0200,
    VMQ_MEMTYPE_FROM_VPPIN = 0x0400,
    VMQ_MEMTYPE_FROM_VPPOUT = 0x0800,
    /* Equals the OR of the four FROM bits above. Masking 0x0410 with it leaves 0x0400,
       VMQ_MEMTYPE_FROM_VPPIN, without the memory kind. */
    VMQ_MEMTYPE_REQUESTER_MASK = 0x0F00,
    /* The two caller marks lie outside the requester mask, so setting them does not change which
       requester the mask yields. */
    VMQ_MEMTYPE_CALLER_OUTPUT = 0x1000, /* marks a caller's own VPP output frames */
    VMQ_MEMTYPE_CALLER_INPUT = 0x2000   /* marks a caller's own VPP input frames */
};

/* Allocation request: 92 bytes. */
typedef struct vmqFrameAllocRequest {
    uint32_t Reserved0[4];
    /* The embedded description takes bytes 16 to 83, which is why Type follows at 84. */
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
    /* An 8-byte pointer is assumed: with 4-byte pointers NumFrameActual would land at 20 and the
       assert on 24 would fail. */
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
    /* Bytes from one row to the next. MappedFrame::Picture uses this one value for both the luma
       and the chroma plane. */
    uint16_t Pitch;             /* 46 */
    /* The unions give one pointer several names by format; Y and R are the same storage. In the
       VPP's system-memory path a null Y means the planes must be obtained through the allocator's
       Lock. */
    union { uint8_t* Y; uint8_t* R; };             /* 48 */
    /* UV names the interleaved chroma plane of NV12, while U serves formats with separate chroma
       planes. */
    union { uint8_t* UV; uint8_t* U; uint8_t* G; }; /* 56 */
    union { uint8_t* V; uint8_t* B; };             /* 64 */
    uint8_t* A;                 /* 72 */
    /* The handle given to the allocator's Lock, Unlock and GetHDL to reach the frame's memory. */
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
    /* The description ends at 84; these four bytes bring Data to 88, a multiple of 8 as its
       pointers require. */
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
    /* Input flags sit in the low hex digit and output flags in the high one, so one of each is
       combined: video memory on both sides is 0x11, system memory on both sides 0x22. */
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
    /* Both views share the same 136 bytes, two descriptions of 68. Writing one overwrites the
       other, so a record describes either a VPP or an encoder at a time. */
    union {
        struct {
            vmqFrameInfo In;    /* 48 */
            vmqFrameInfo Out;   /* 116 */
        } vpp;
        /* Though a byte array, it gets 4-byte alignment from the descriptions in the union, which
           vmqVideoParamMfx needs for its cast to vmqInfoMFX. */
        uint8_t component[136];
    };
    uint16_t Reserved2;
    uint16_t IOPattern;         /* 186 */
    uint32_t Reserved3;
    /* An array of pointers to buffers, which are told apart by BufferId. It may be null only while
       NumExtParam is 0. */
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

#endif /* VMQ_SDK_FRAMES_H */
