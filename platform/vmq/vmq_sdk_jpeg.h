/* The media SDK's JPEG encoder records: the encoder's part of the video parameters, the
 * bitstream and the encode statistics. Included from vmq_sdk.h after its own declarations. */
#ifndef VMQ_SDK_JPEG_H
#define VMQ_SDK_JPEG_H


#define VMQ_CODEC_JPEG VMQ_MAKE_FOURCC('J', 'P', 'E', 'G')

enum { VMQ_PROFILE_JPEG_BASELINE = 1, VMQ_JPEG_INTERLEAVED = 1 };

/* The encoder's part of the video parameters (bytes 48-183 of vmqVideoParam). */
typedef struct vmqInfoMFX {
    uint32_t Reserved0[8];
    vmqFrameInfo FrameInfo;     /* 32 (80 in the video parameters) */
    uint32_t CodecId;           /* 100: VMQ_CODEC_JPEG */
    uint16_t CodecProfile;      /* 104 */
    uint16_t CodecLevel;        /* 106 */
    uint16_t NumThread;         /* 108 */
    uint16_t Interleaved;       /* 110: 1 one interleaved scan */
    uint16_t Quality;           /* 112: 1 .. 100 */
    uint16_t RestartInterval;   /* 114 */
    uint16_t BufferSizeInKB;    /* 116: a bitstream of this many thousand bytes holds any frame */
    uint16_t Reserved1[9];
} vmqInfoMFX;
VMQ_STATIC_ASSERT(sizeof(vmqInfoMFX) == 136, "encoder parameters fill the component part");
VMQ_STATIC_ASSERT(offsetof(vmqInfoMFX, FrameInfo) == 32, "frame description at 32");
VMQ_STATIC_ASSERT(offsetof(vmqInfoMFX, CodecId) == 100, "codec at 100");
VMQ_STATIC_ASSERT(offsetof(vmqInfoMFX, CodecProfile) == 104, "profile at 104");
VMQ_STATIC_ASSERT(offsetof(vmqInfoMFX, Interleaved) == 110, "scan kind at 110");
VMQ_STATIC_ASSERT(offsetof(vmqInfoMFX, Quality) == 112, "quality at 112");
VMQ_STATIC_ASSERT(offsetof(vmqInfoMFX, BufferSizeInKB) == 116, "buffer size at 116");

#ifdef __cplusplus
inline vmqInfoMFX* vmqVideoParamMfx(vmqVideoParam* par) { return reinterpret_cast<vmqInfoMFX*>(par->component); }
inline const vmqInfoMFX* vmqVideoParamMfx(const vmqVideoParam* par)
{
    return reinterpret_cast<const vmqInfoMFX*>(par->component);
}
#else
#define vmqVideoParamMfx(par) ((vmqInfoMFX*)(par)->component)
#endif

/* Encoder output: the runtime appends at Data + DataOffset + DataLength, within MaxLength. */
typedef struct vmqBitstream {
    uint32_t Reserved0[8];
    uint64_t TimeStamp;         /* 32 */
    uint8_t* Data;              /* 40 */
    uint32_t DataOffset;        /* 48 */
    uint32_t DataLength;        /* 52 */
    uint32_t MaxLength;         /* 56: bytes of Data */
    uint16_t PicStruct;         /* 60 */
    uint16_t FrameType;         /* 62 */
} vmqBitstream;
VMQ_STATIC_ASSERT(sizeof(vmqBitstream) == 64, "bitstream");
VMQ_STATIC_ASSERT(offsetof(vmqBitstream, Data) == 40, "data at 40");
VMQ_STATIC_ASSERT(offsetof(vmqBitstream, DataOffset) == 48, "offset at 48");
VMQ_STATIC_ASSERT(offsetof(vmqBitstream, DataLength) == 52, "length at 52");
VMQ_STATIC_ASSERT(offsetof(vmqBitstream, MaxLength) == 56, "capacity at 56");

typedef struct vmqEncodeStat {
    uint32_t Reserved0[16];
    uint32_t NumFrame;          /* 64: frames encoded since the encoder's set-up */
    uint32_t Reserved1;
    uint64_t NumBit;            /* 72: bits written */
} vmqEncodeStat;
VMQ_STATIC_ASSERT(sizeof(vmqEncodeStat) == 80, "encode statistics");
VMQ_STATIC_ASSERT(offsetof(vmqEncodeStat, NumFrame) == 64, "frame count at 64");
VMQ_STATIC_ASSERT(offsetof(vmqEncodeStat, NumBit) == 72, "bit count at 72");

/* The capability answer of VMQVideoENCODE_Query without input: the largest frame in
 * FrameInfo.Width and Height, the profiles offered as bits (1 << profile) in CodecProfile. */

#endif /* VMQ_SDK_JPEG_H */
