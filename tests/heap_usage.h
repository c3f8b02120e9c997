// What the test program allocates through operator new, counted by the replacements of
// the global allocation functions in tests/core/heap_usage_test.cpp: per thread the
// allocations made while counting is switched on (a call that allocates nothing), and for
// the whole process the bytes live now and the most that were live since a mark (what a
// run took at its peak). Memory that libraries take with malloc directly is not seen.
#pragma once

#include <cstdint>

namespace orbweave::test {

// Starts (from 0) or stops counting the calling thread's allocations.
void CountAllocations(bool on);
// The calling thread's allocations counted so far.
long CountedAllocations();

// Bytes allocated through operator new and not freed yet, over all threads (as the
// allocator sizes the blocks).
std::int64_t HeapLiveBytes();
// The most bytes live at any moment since the last MarkHeapPeak.
std::int64_t HeapPeakBytes();
// Starts a new peak at what is live now.
void MarkHeapPeak();

} // namespace orbweave::test
