// For tests only: what the computational-photography library stand-in holds. The product
// never calls it.
#pragma once

#include <cstdint>

#include "platform/cp/cp_library.h"

extern "C" {

struct CpStandInCounts {
    uint32_t handles;
    uint32_t sessions;
    uint32_t images;
    uint32_t smallImages;
};

typedef void (*CpStandInLiveObjectsFn)(CpStandInCounts* counts);
CP_LIBRARY_API void CpStandInLiveObjects(CpStandInCounts* counts);
}
