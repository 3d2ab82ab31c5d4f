// The thread slot table a stop with /l shares with its console guard.
#include "vakto/thread_slots.h"

#include <utility>

#include "foundation/thread_state.h"

namespace {

const DWORD kChunkBytes = static_cast<DWORD>(sizeof(S_ThreadChunk));
const DWORD kSuspendFailed = static_cast<DWORD>(-1);
// A chain longer than this is not one vakto made.
const size_t kMostChunks = 1 << 16;

HANDLE HandleOf(LONG value) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(value)); }

LONG ValueOf(HANDLE handle) { return static_cast<LONG>(reinterpret_cast<LONG_PTR>(handle)); }

tarnel::C_MappedView MapChunk(HANDLE mapping, DWORD access)
{
    return tarnel::C_MappedView(MapViewOfFile(mapping, access, 0, 0, kChunkBytes));
}

S_ThreadChunk* ChunkIn(const tarnel::C_MappedView& view) { return static_cast<S_ThreadChunk*>(view.Get()); }

long CountNow(HANDLE thread)
{
    unsigned long count = 0;
    if (tarnel::common::tarnel_QuerySuspendCount(thread, &count) != tarnel::common::SuspendQueryRead) return -1;
    return static_cast<long>(count);
}

int ResumeSlots(const std::vector<S_SlotHeld>& held)
{
    int resumed = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        const S_SlotHeld& slot = held[i];
        // The count is asked only where an act was in flight: elsewhere the slot says it all.
        const long now = (slot.state & 3) != SlotIdle ? CountNow(slot.thread) : -1;
        const int owed = OwedResumes(slot.state, slot.before, now);
        for (int n = 0; n < owed; ++n) {
            if (ResumeThread(slot.thread) == kSuspendFailed) break;
            ++resumed;
        }
    }
    return resumed;
}

}  // namespace

namespace {

int OwedAsTheSlotSays(LONG state, LONG before, long countNow)
{
    const int owed = static_cast<int>(state >> 2);
    const bool known = before >= 0 && countNow >= 0;
    switch (state & 3) {
    case SlotSuspending:
        return !known || countNow > before ? owed + 1 : owed;
    case SlotResuming:
        return known && countNow < before && owed > 0 ? owed - 1 : owed;
    default:
        return owed;
    }
}

}  // namespace

int OwedResumes(LONG state, LONG before, long countNow)
{
    // A thread carries at most MAXIMUM_SUSPEND_COUNT suspensions, the stop's among them: a slot
    // that says more was not written by a stop, and a resume of a running thread does not fail,
    // so the guard would go on resuming for as long as the count says.
    const int owed = OwedAsTheSlotSays(state, before, countNow);
    if (owed < 0) return 0;
    return owed > MAXIMUM_SUSPEND_COUNT ? MAXIMUM_SUSPEND_COUNT : owed;
}

std::vector<S_SlotHeld> HeldSlotsIn(const void* slots, size_t bytes, std::unordered_set<LONG>& named)
{
    std::vector<S_SlotHeld> held;
    if (!slots) return held;
    const S_ThreadSlot* slot = static_cast<const S_ThreadSlot*>(slots);
    for (size_t i = 0; i < bytes / sizeof(S_ThreadSlot); ++i) {
        const LONG handle = slot[i].handle;
        // vakto gives the guard a copy of each thread, so one value twice is one thread: resumed
        // for both slots, it would lose suspensions that someone else holds. A value of 0 or
        // below is no copy at all (-2 would be the guard's own thread, -1 its process).
        if (handle <= 0 || !named.insert(handle).second) continue;
        const S_SlotHeld entry = {HandleOf(handle), slot[i].state, slot[i].before};
        held.push_back(entry);
    }
    return held;
}

int ResumeOwedThreads(HANDLE firstChunk)
{
    int resumed = 0;
    std::unordered_set<LONG> named;
    std::unordered_set<LONG_PTR> followed;
    followed.insert(reinterpret_cast<LONG_PTR>(firstChunk));
    // Each chunk after the first is a mapping in our own table, named by the one before.
    HANDLE mapping = firstChunk;
    for (size_t n = 0; mapping && n < kMostChunks; ++n) {
        const tarnel::C_MappedView view = MapChunk(mapping, FILE_MAP_READ);
        const S_ThreadChunk* chunk = ChunkIn(view);
        if (!chunk) break;
        resumed += ResumeSlots(HeldSlotsIn(chunk->slots, sizeof chunk->slots, named));
        // A next of 0 or below is no mapping of ours, and one already read would lead round the
        // same chunks again (kMostChunks times, while vakto's targets wait to be thawed).
        const LONG next = chunk->next;
        if (next <= 0 || !followed.insert(next).second) break;
        mapping = HandleOf(next);
    }
    return resumed;
}

C_ThreadSlots::C_ThreadSlots() : m_nUsed(0) {}

C_ThreadSlots::~C_ThreadSlots() {}

bool C_ThreadSlots::Create() { return m_views.empty() && _AddChunk(nullptr); }

HANDLE C_ThreadSlots::FirstMapping() const { return m_mappings.empty() ? nullptr : m_mappings[0].Get(); }

bool C_ThreadSlots::_AddChunk(HANDLE guard)
{
    tarnel::C_Handle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kChunkBytes, nullptr));
    if (!mapping.IsValid()) return false;
    // A fresh mapping is zero: every slot free, no next chunk.
    tarnel::C_MappedView view = MapChunk(mapping.Get(), FILE_MAP_WRITE);
    if (!view.IsValid()) return false;
    if (!m_views.empty()) {
        // The guard's copy is named in the chunk before only once it exists there, and no slot of
        // the new chunk is used before it is named.
        HANDLE copy = nullptr;
        if (!guard ||
            !DuplicateHandle(GetCurrentProcess(), mapping.Get(), guard, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return false;
        InterlockedExchange(&ChunkIn(m_views.back())->next, ValueOf(copy));
    }
    m_mappings.push_back(std::move(mapping));
    m_views.push_back(std::move(view));
    return true;
}

S_ThreadSlot* C_ThreadSlots::_Slot(size_t slot)
{
    if (slot == kNoThreadSlot || slot >= m_nUsed) return nullptr;
    return &ChunkIn(m_views[slot / kThreadSlotsPerChunk])->slots[slot % kThreadSlotsPerChunk];
}

size_t C_ThreadSlots::Add(HANDLE thread, HANDLE guard, int owed)
{
    if (m_views.empty() || !guard) return kNoThreadSlot;
    if (m_nUsed == m_views.size() * kThreadSlotsPerChunk && !_AddChunk(guard)) return kNoThreadSlot;
    HANDLE copy = nullptr;
    // The same rights as ours: to resume it, and where we may, to read its count.
    if (!DuplicateHandle(GetCurrentProcess(), thread, guard, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return kNoThreadSlot;
    const size_t index = m_nUsed++;
    S_ThreadSlot* slot = _Slot(index);
    InterlockedExchange(&slot->before, -1);
    InterlockedExchange(&slot->state, static_cast<LONG>(owed) << 2);
    InterlockedExchange(&slot->handle, ValueOf(copy));
    return index;
}

void C_ThreadSlots::Acting(size_t slot, E_SlotAct act, long before)
{
    S_ThreadSlot* entry = _Slot(slot);
    if (!entry) return;
    // The count first: the act is in flight only once the word says so.
    InterlockedExchange(&entry->before, static_cast<LONG>(before));
    InterlockedExchange(&entry->state, (entry->state & ~3L) | act);
}

void C_ThreadSlots::Settle(size_t slot, int owed)
{
    S_ThreadSlot* entry = _Slot(slot);
    if (entry) InterlockedExchange(&entry->state, static_cast<LONG>(owed) << 2);
}
