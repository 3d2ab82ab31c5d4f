// Handle owners: each handle is closed exactly once, by its last owner, and never an empty value.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/handle.h"

using tarnel::C_FileHandle;
using tarnel::C_Handle;

namespace {

// A handle counts as open while GetHandleInformation succeeds on it, so these tests see a close as
// this probe turning false.
bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

// An unnamed, manual-reset, initially unsignalled event: a kernel handle that is cheap to make,
// whose closing the tests can observe through IsOpen.
HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(HandleOwner, ClosesOnceWhenTheLastOwnerGoes)
{
    HANDLE raw = NewEvent();
    ASSERT_NE(nullptr, raw);
    {
        C_Handle first(raw);
        C_Handle second(std::move(first));
        // A move must empty its source; if it did not, both owners would close raw when the scope
        // ends.
        EXPECT_FALSE(first.IsValid());
        EXPECT_EQ(raw, second.Get());
        std::vector<C_Handle> owners;
        owners.push_back(std::move(second));
        // The vector grows and moves its owners: none of them may close on the way.
        for (int i = 0; i < 16; ++i) owners.push_back(C_Handle(NewEvent()));
        // The vector has moved its owners several times while growing, and raw must still be open.
        EXPECT_TRUE(IsOpen(raw));
    }
    // The vector destroys every owner when the scope ends, so the last owner of raw closes it
    // there.
    EXPECT_FALSE(IsOpen(raw));
}

TEST(HandleOwner, MoveAssignmentClosesTheHandleItReplaces)
{
    HANDLE kept = NewEvent();
    HANDLE replaced = NewEvent();
    C_Handle owner(replaced);
    // Move assignment closes the handle the owner held before it takes the new one, so replaced is
    // closed and kept stays open.
    owner = C_Handle(kept);
    EXPECT_FALSE(IsOpen(replaced));
    EXPECT_TRUE(IsOpen(kept));
    // A self move assignment must keep the owned handle open; closing first and then taking the
    // same value would leave kept closed.
    owner = std::move(owner);
    EXPECT_TRUE(IsOpen(kept));
}

TEST(HandleOwner, ReleaseAndResetHandOverWithoutClosing)
{
    HANDLE raw = NewEvent();
    C_Handle owner(raw);
    owner.Reset(raw);  // the same handle again is not closed
    EXPECT_TRUE(IsOpen(raw));
    // Release returns the value and empties the owner without closing it, so the test has to close
    // raw itself.
    EXPECT_EQ(raw, owner.Release());
    EXPECT_FALSE(owner.IsValid());
    EXPECT_TRUE(IsOpen(raw));
    CloseHandle(raw);
}

TEST(HandleOwner, PutClosesTheOldHandleBeforeTheCallWritesANewOne)
{
    HANDLE old = NewEvent();
    C_Handle owner(old);
    // Put closes the old handle at once and gives out the address of the owner's own slot, so a
    // call that writes an out parameter there leaves nothing leaked.
    HANDLE* slot = owner.Put();
    EXPECT_FALSE(IsOpen(old));
    *slot = NewEvent();
    // The value written through slot is now held by the owner, which closes the new event when the
    // test ends.
    EXPECT_TRUE(owner.IsValid());
}

TEST(HandleOwner, EmptyValuesOfEachKind)
{
    // A failed CreateFileW answers INVALID_HANDLE_VALUE, a failed OpenProcess NULL: both are empty.
    C_FileHandle missing(
        CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing.IsValid());
    // The two owner types use different empty values: a default C_FileHandle holds
    // INVALID_HANDLE_VALUE and a default C_Handle holds nullptr.
    EXPECT_EQ(INVALID_HANDLE_VALUE, C_FileHandle().Get());
    EXPECT_EQ(nullptr, C_Handle().Get());
    C_Handle none(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0x7FFFFFF0));
    EXPECT_FALSE(none.IsValid());
    // C_Handle counts INVALID_HANDLE_VALUE as empty too, as well as nullptr.
    C_Handle snapshotFailure(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(snapshotFailure.IsValid());
}

TEST(HandleOwner, ProcessInformationOwnsBothHandles)
{
    HANDLE process = NewEvent();
    HANDLE thread = NewEvent();
    {
        // PROCESS_INFORMATION is laid out as hProcess, hThread, dwProcessId, dwThreadId. Take
        // copies the two ids and owns both handles, closing them when owned leaves the scope.
        PROCESS_INFORMATION info = {process, thread, 12, 34};
        tarnel::S_ProcessInformation owned;
        owned.Take(info);
        EXPECT_EQ(12u, owned.processId);
        EXPECT_EQ(34u, owned.threadId);
    }
    EXPECT_FALSE(IsOpen(process));
    EXPECT_FALSE(IsOpen(thread));
}

// Whether `address` lies in a mapped view of this process.
bool IsMapped(const void* address)
{
    // VirtualQuery returns how many bytes it filled in; a short count means the address lies in no
    // region. The region must also be committed and of type MEM_MAPPED.
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
           info.Type == MEM_MAPPED;
}

TEST(MappedViewOwner, UnmapsOnceWhenTheLastOwnerGoes)
{
    C_Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr));
    ASSERT_TRUE(mapping.IsValid());
    void* kept = nullptr;
    void* replaced = MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 4096);
    ASSERT_TRUE(IsMapped(replaced));
    {
        std::vector<tarnel::C_MappedView> views;
        views.push_back(tarnel::C_MappedView(replaced));
        // Growing the vector moves the owners: no view may be unmapped on the way.
        for (int i = 0; i < 16; ++i)
            views.push_back(tarnel::C_MappedView(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 4096)));
        EXPECT_TRUE(IsMapped(replaced));
        // kept is the last of the 16 views pushed after replaced, and the later Reset does not
        // touch it.
        kept = views.back().Get();
        // Reset unmaps the view it replaces, which is replaced, before it takes the new view.
        views[0].Reset(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 4096));
        EXPECT_FALSE(IsMapped(replaced));
        EXPECT_TRUE(IsMapped(kept));
    }
    EXPECT_FALSE(IsMapped(kept));
    // MapViewOfFile with a null mapping returns null, and an owner of null reports invalid.
    EXPECT_FALSE(tarnel::C_MappedView(MapViewOfFile(nullptr, FILE_MAP_READ, 0, 0, 4096)).IsValid());
}

// Whether `block` is a global block that has not been freed.
bool IsAllocated(HGLOBAL block) { return GlobalFlags(block) != GMEM_INVALID_HANDLE; }

TEST(GlobalBlockOwner, FreesTheBlockUnlessItWasHandedOn)
{
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 64);
    HGLOBAL handedOn = GlobalAlloc(GMEM_MOVEABLE, 64);
    ASSERT_TRUE(IsAllocated(freed));
    ASSERT_TRUE(IsAllocated(handedOn));
    {
        tarnel::C_GlobalBlock first(freed);
        // After the move, only moved owns freed, so the block is freed exactly once, when moved
        // leaves the scope.
        tarnel::C_GlobalBlock moved(std::move(first));
        tarnel::C_GlobalBlock given(handedOn);
        EXPECT_FALSE(first.IsValid());
        // Release hands handedOn back without freeing it, so the block outlives the scope and the
        // test frees it with GlobalFree.
        EXPECT_EQ(handedOn, given.Release());
        EXPECT_TRUE(IsAllocated(freed));
    }
    EXPECT_FALSE(IsAllocated(freed));
    EXPECT_TRUE(IsAllocated(handedOn));
    GlobalFree(handedOn);
}

TEST(GlobalBlockOwner, TheLockIsUndoneWhenItGoesAndTheBlockStays)
{
    tarnel::C_GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, 64));
    ASSERT_TRUE(block.IsValid());
    {
        const tarnel::C_GlobalLock lock(block.Get());
        ASSERT_NE(nullptr, lock.Get());
        // GMEM_LOCKCOUNT masks the lock count out of GlobalFlags. One live C_GlobalLock gives 1,
        // and the count falls back to 0 when the lock is destroyed.
        EXPECT_EQ(1u, GlobalFlags(block.Get()) & GMEM_LOCKCOUNT);
        static_cast<char*>(lock.Get())[0] = 'x';
    }
    EXPECT_EQ(0u, GlobalFlags(block.Get()) & GMEM_LOCKCOUNT);
    tarnel::C_GlobalLock early(block.Get());
    early.Unlock();
    // After Unlock the address is cleared and the lock count is back to 0, before the lock object
    // itself goes away.
    EXPECT_EQ(nullptr, early.Get());
    EXPECT_EQ(0u, GlobalFlags(block.Get()) & GMEM_LOCKCOUNT);
    // The block kept what was written through the lock.
    const tarnel::C_GlobalLock again(block.Get());
    EXPECT_EQ('x', static_cast<const char*>(again.Get())[0]);
    // A block that cannot be locked gives no address.
    EXPECT_EQ(nullptr, tarnel::C_GlobalLock(nullptr).Get());
}

}  // namespace
