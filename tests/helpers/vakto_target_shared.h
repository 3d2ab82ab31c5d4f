// Layout of the heartbeat block that vakto_target publishes and the tests read.
#pragma once
#include <windows.h>

namespace vakto_target {

const int kMaxSlots = 512;

// Named "vakto_target_<pid>" so a test finds the block of the process it started.
struct Heartbeat {
    volatile LONG ready;               // 1 once every requested window and thread exists
    volatile LONG threads;             // worker threads started so far
    volatile LONG windows;             // top-level windows created
    volatile LONG parkedThread;        // id of the thread held suspended since its creation (--parked-thread)
    volatile LONG suspendedChild;      // id of the child started suspended (--suspended-child)
    volatile LONG windowChild;         // id of the child with a window of its own (--window-child)
    volatile LONG64 total;             // sum of every beat of every thread
    volatile LONG64 beats[kMaxSlots];  // slot 0: main thread; 1..: workers
};

inline void MappingName(DWORD pid, wchar_t* out, size_t count)
{
    wsprintfW(out, L"vakto_target_%lu", static_cast<unsigned long>(pid));
    (void)count;
}

}  // namespace vakto_target
