// Counts the allocations of operator new between Start and Stop (the process's replaceable
// operator new is this test's own).
#pragma once

#include <cstddef>

namespace LoopTest {

void StartCountingAllocations();
size_t StopCountingAllocations();

}  // namespace LoopTest
