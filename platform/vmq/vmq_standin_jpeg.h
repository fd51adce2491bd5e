/* Control of the runtime stand-in's JPEG encoder, for tests: how it answers, and what it was
 * given. Exports of the stand-in only; the dispatcher never resolves them. */
#ifndef VMQ_STANDIN_JPEG_H
#define VMQ_STANDIN_JPEG_H

#include "platform/vmq/vmq_sdk.h"

/* All zero is an encoder that does its work. */
typedef struct VmqStandInJpegBehaviour {
    vmqStatus queryStatus;    /* answered by the capability query after its work, when not 0 */
    vmqStatus initStatus;     /* an error answered by VMQVideoENCODE_Init in place of its work */
    uint32_t busyAnswers;     /* EncodeFrameAsync calls answered "busy" (2) before one is taken */
    vmqStatus syncStatus;     /* answered by the next syncAnswers syncs of an encode, when not 0 */
    uint32_t syncAnswers;
    uint16_t bufferSizeInKB;  /* reported by GetVideoParam in place of the computed size, when not 0 */
    uint32_t emptyAnswers;    /* encodes that succeed without writing a byte */
} VmqStandInJpegBehaviour;

/* Summed over every session since the last configuration. */
typedef struct VmqStandInJpegRecord {
    vmqVideoParam lastInit;   /* the last accepted VMQVideoENCODE_Init record (its ExtParam cleared) */
    uint32_t initCalls;
    uint32_t closeCalls;
    uint32_t encodeCalls;     /* EncodeFrameAsync calls, busy and too-small answers included */
    uint32_t tooSmallAnswers; /* -5: the bitstream could not hold the frame */
    uint32_t framesEncoded;
    uint32_t syncCalls;
} VmqStandInJpegRecord;

typedef void (*VmqStandInConfigureJpegFn)(const VmqStandInJpegBehaviour* behaviour);
typedef void (*VmqStandInGetJpegRecordFn)(VmqStandInJpegRecord* out);

#define VMQ_STANDIN_CONFIGURE_JPEG "VmqStandInConfigureJpeg"
#define VMQ_STANDIN_JPEG_RECORD "VmqStandInGetJpegRecord"

#endif /* VMQ_STANDIN_JPEG_H */
