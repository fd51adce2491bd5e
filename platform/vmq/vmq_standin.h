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

typedef void (*VmqStandInConfigureFn)(const VmqStandInBehaviour* behaviour);
typedef uint32_t (*VmqStandInOpenSessionsFn)(void);
typedef void (*VmqStandInGetLastInitFn)(VmqStandInLastInit* out);

#define VMQ_STANDIN_CONFIGURE "VmqStandInConfigure"
#define VMQ_STANDIN_OPEN_SESSIONS "VmqStandInOpenSessions"
#define VMQ_STANDIN_LAST_INIT "VmqStandInGetLastInit"

#endif /* VMQ_STANDIN_H */
