/* Control of the media SDK runtime stand-in, for tests: a test loads a copy of the runtime by
 * its full path, sets how it answers, and the dispatcher then loads that same module. These
 * names are exports of the stand-in only; the dispatcher never resolves them. */
#ifndef VMQ_STANDIN_H
#define VMQ_STANDIN_H

#include "platform/vmq/vmq_sdk.h"

typedef struct VmqStandInBehaviour {
    uint16_t versionMajor;  /* the API version the runtime reports and accepts up to */
    uint16_t versionMinor;
    vmqStatus initStatus;   /* 0; a warning (a session is opened); or an error (none is) */
    vmqStatus closeStatus;  /* 0; or an error, and the session stays open */
} VmqStandInBehaviour;

enum { VMQ_STANDIN_OPENED_BY_INIT = 1, VMQ_STANDIN_OPENED_BY_INITEX = 2 };

/* What the last session opening was given, and how often a close was asked for. */
typedef struct VmqStandInLastInit {
    uint32_t entry;  /* VMQ_STANDIN_OPENED_BY_* , 0 before the first */
    vmqIMPL implementation;
    uint32_t version;
    uint16_t numExtParam;
    uint32_t closeCalls;
} VmqStandInLastInit;

/* How the video processor answers; all zero is a processor that does its work. */
typedef struct VmqStandInVppBehaviour {
    vmqStatus queryIOSurfStatus; /* an error answered by VMQVideoVPP_QueryIOSurf in place of its work */
    vmqStatus initStatus;        /* an error answered by VMQVideoVPP_Init, or a warning after its work */
    uint32_t busyAnswers;        /* RunFrameVPPAsync calls answered "busy" (2) before one is taken */
    vmqStatus syncStatus;        /* answered by the next syncAnswers SyncOperation calls, when not 0 */
    uint32_t syncAnswers;        /* VMQ_STANDIN_ALWAYS: every one */
} VmqStandInVppBehaviour;

#define VMQ_STANDIN_ALWAYS 0xFFFFFFFFu

/* What the video processor was given and did, summed over every session since the last
 * configuration. */
typedef struct VmqStandInVppRecord {
    vmqVideoParam lastInit;      /* the last accepted VMQVideoVPP_Init record (its ExtParam cleared) */
    uint32_t lastAngle;          /* the rotation its extension buffers asked for */
    uint32_t initCalls;
    uint32_t runCalls;           /* RunFrameVPPAsync calls, busy answers included */
    uint32_t framesProcessed;
    uint32_t syncCalls;
} VmqStandInVppRecord;

typedef void (*VmqStandInConfigureFn)(const VmqStandInBehaviour* behaviour);
typedef void (*VmqStandInConfigureVppFn)(const VmqStandInVppBehaviour* behaviour);
typedef void (*VmqStandInGetVppRecordFn)(VmqStandInVppRecord* out);
typedef uint32_t (*VmqStandInOpenSessionsFn)(void);
typedef void (*VmqStandInGetLastInitFn)(VmqStandInLastInit* out);

#define VMQ_STANDIN_CONFIGURE "VmqStandInConfigure"
#define VMQ_STANDIN_OPEN_SESSIONS "VmqStandInOpenSessions"
#define VMQ_STANDIN_LAST_INIT "VmqStandInGetLastInit"
#define VMQ_STANDIN_CONFIGURE_VPP "VmqStandInConfigureVpp"
#define VMQ_STANDIN_VPP_RECORD "VmqStandInGetVppRecord"

#endif /* VMQ_STANDIN_H */
