// Handle owners: each handle is closed exactly once, by its last owner, and never an empty value.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/handle.h"

using tarnel::C_FileHandle;
using tarnel::C_Handle;

namespace {

bool IsOpen(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(HandleOwner, ClosesOnceWhenTheLastOwnerGoes)
{
    HANDLE raw = NewEvent();
    ASSERT_NE(nullptr, raw);
    {
        C_Handle first(raw);
        C_Handle second(std::move(first));
        EXPECT_FALSE(first.IsValid());
        EXPECT_EQ(raw, second.Get());
        std::vector<C_Handle> owners;
        owners.push_back(std::move(second));
        // The vector grows and moves its owners: none of them may close on the way.
        for (int i = 0; i < 16; ++i) owners.push_back(C_Handle(NewEvent()));
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));
}

TEST(HandleOwner, MoveAssignmentClosesTheHandleItReplaces)
{
    HANDLE kept = NewEvent();
    HANDLE replaced = NewEvent();
    C_Handle owner(replaced);
    owner = C_Handle(kept);
    EXPECT_FALSE(IsOpen(replaced));
    EXPECT_TRUE(IsOpen(kept));
    owner = std::move(owner);
    EXPECT_TRUE(IsOpen(kept));
}

TEST(HandleOwner, ReleaseAndResetHandOverWithoutClosing)
{
    HANDLE raw = NewEvent();
    C_Handle owner(raw);
    owner.Reset(raw);  // the same handle again is not closed
    EXPECT_TRUE(IsOpen(raw));
    EXPECT_EQ(raw, owner.Release());
    EXPECT_FALSE(owner.IsValid());
    EXPECT_TRUE(IsOpen(raw));
    CloseHandle(raw);
}

TEST(HandleOwner, PutClosesTheOldHandleBeforeTheCallWritesANewOne)
{
    HANDLE old = NewEvent();
    C_Handle owner(old);
    HANDLE* slot = owner.Put();
    EXPECT_FALSE(IsOpen(old));
    *slot = NewEvent();
    EXPECT_TRUE(owner.IsValid());
}

TEST(HandleOwner, EmptyValuesOfEachKind)
{
    // A failed CreateFileW answers INVALID_HANDLE_VALUE, a failed OpenProcess NULL: both are empty.
    C_FileHandle missing(
        CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(INVALID_HANDLE_VALUE, C_FileHandle().Get());
    EXPECT_EQ(nullptr, C_Handle().Get());
    C_Handle none(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0x7FFFFFF0));
    EXPECT_FALSE(none.IsValid());
    C_Handle snapshotFailure(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(snapshotFailure.IsValid());
}

TEST(HandleOwner, ProcessInformationOwnsBothHandles)
{
    HANDLE process = NewEvent();
    HANDLE thread = NewEvent();
    {
        PROCESS_INFORMATION info = {process, thread, 12, 34};
        tarnel::S_ProcessInformation owned;
        owned.Take(info);
        EXPECT_EQ(12u, owned.processId);
        EXPECT_EQ(34u, owned.threadId);
    }
    EXPECT_FALSE(IsOpen(process));
    EXPECT_FALSE(IsOpen(thread));
}

}  // namespace
