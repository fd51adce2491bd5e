/* Control of the GPU-kernel runtime stand-in, for tests: a test loads the runtime by its full
 * path, sets how it answers and reads what it did; the loader then gets that same module. These
 * names are exports of the stand-in only; the loader never resolves them. */
#ifndef KX_STANDIN_H
#define KX_STANDIN_H

#include <stdint.h>

typedef struct KxStandInBehaviour {
    uint32_t version;       /* reported by device creation */
    int32_t createResult;   /* 0: devices are made; else creation answers it and makes none */
    int32_t surfaceResult;  /* 0: surfaces are made; else slot 2 answers it */
    int32_t indexResult;    /* 0: surfaces give their index; else their slot 0 answers it */
    int32_t queueResult;    /* 0: the queue is made; else slot 8 answers it */
    int32_t copyResult;     /* 0: copies are done; else they answer it and copy nothing */
} KxStandInBehaviour;

typedef struct KxStandInCounters {
    uint32_t liveDevices;
    uint32_t liveSurfaces;
    uint32_t surfacesMade;
    uint32_t copiesToCpu;
    uint32_t copiesToGpu;
    uint32_t lastOption; /* creation option of the last device made */
} KxStandInCounters;

/* Null restores the defaults (version 400, everything succeeds). */
typedef void (*KxStandInConfigureFn)(const KxStandInBehaviour* behaviour);
typedef void (*KxStandInGetCountersFn)(KxStandInCounters* counters);

#define KX_STANDIN_CONFIGURE "KxStandInConfigure"
#define KX_STANDIN_COUNTERS "KxStandInGetCounters"

#endif /* KX_STANDIN_H */
