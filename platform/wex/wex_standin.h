// For tests only: what the ISP-configuration library stand-in holds. The engine never calls it.
#pragma once

#include <cstdint>

#include "platform/wex/trn_wex.h"

// Library instances whose state is alive.
extern "C" TRN_WEX_API uint32_t WexStandInLiveInstances();
