// The record a first run leaves for its revert: which recorded processes the revert may touch,
// how often each thread is owed, and which command lines are a guard's call.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/handle.h"
#include "vakto/commands.h"
#include "vakto/revert_guard.h"
#include "vakto/thread_slots.h"
#include "vakto/undo_record.h"

namespace {

DWORD WINAPI WaitForever(void* event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

// A thread of this test program that waits until the end of the test.
class IdleThread {
public:
    IdleThread() : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = CreateThread(nullptr, 0, WaitForever, m_stop, 0, &m_tid);
    }
    ~IdleThread()
    {
        SetEvent(m_stop);
        WaitForSingleObject(m_thread, 5000);
        CloseHandle(m_thread);
        CloseHandle(m_stop);
    }
    HANDLE Handle() const { return m_thread; }
    DWORD Id() const { return m_tid; }

private:
    HANDLE m_stop;
    HANDLE m_thread = nullptr;
    DWORD m_tid = 0;
};

}  // namespace

TEST(UndoRecord, RevertActsOnlyOnTheSameLiveProcess)
{
    struct Case {
        const char* name;
        unsigned long long recorded;
        bool heldOpen;
        UndoProbe probe;
        bool expected;
    };
    const Case cases[] = {
        {"held open, still running", 500, true, {true, false, 500}, true},
        {"ended during the wait", 500, true, {true, true, 500}, false},
        {"id now names a younger process", 500, false, {true, false, 900}, false},
        {"id names no process any more", 500, false, {false, true, 0}, false},
        {"same id and creation time, opened again", 500, false, {true, false, 500}, true},
        {"creation time unknown, held open", 0, true, {true, false, 0}, true},
        {"creation time unknown, not held: cannot be told from a stranger", 0, false, {true, false, 700}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, ShouldUndoProcess(c.recorded, c.heldOpen, c.probe));
    }
}

TEST(UndoRecord, CountsWhatTheFirstRunDidToEachThread)
{
    IdleThread a, b;
    const DWORD pid = GetCurrentProcessId();
    C_UndoRecord record;

    // Not armed: a first run without a revert, or one whose revert is not the opposite, records nothing.
    record.NoteActed(pid, a.Handle(), a.Id(), true, 0);
    EXPECT_EQ(0u, record.ThreadCount());
    record.Arm(RowOf(CmdStop), RowOf(CmdKill));
    EXPECT_FALSE(record.IsRecording());
    EXPECT_FALSE(record.Undoes(RowOf(CmdKill)));

    record.Arm(RowOf(CmdStop), RowOf(CmdStart));
    ASSERT_TRUE(record.IsRecording());
    // Found twice (/a): suspended twice, owed two resumes. b was found running again by a check.
    record.NoteActed(pid, a.Handle(), a.Id(), true, 0);
    record.NoteActed(pid, a.Handle(), a.Id(), true, 1);
    record.NoteActed(pid, b.Handle(), b.Id(), true, 0);
    record.NoteActed(pid, b.Handle(), b.Id(), true, 1);
    record.NoteHeldAgain(pid, b.Handle(), b.Id());
    ASSERT_EQ(1u, record.ProcessCount());
    EXPECT_EQ(pid, record.Process(0).pid);
    EXPECT_NE(nullptr, record.Process(0).process);
    ASSERT_EQ(2u, record.ThreadCount());
    EXPECT_EQ(2, record.Thread(0).times);
    EXPECT_EQ(1, record.Thread(1).times);
    // Its own handle: closing the caller's does not lose the thread.
    EXPECT_NE(a.Handle(), record.Thread(0).thread);
    EXPECT_TRUE(record.OwesResumes());
    EXPECT_TRUE(record.Undoes(RowOf(CmdStart)));
    EXPECT_FALSE(record.Undoes(RowOf(CmdStop)));

    // A start owes as many suspends as it resumed; one that found a thread running owes none,
    // but its process is still recorded (the revert reports it).
    record.Arm(RowOf(CmdStart), RowOf(CmdStop));
    record.NoteActed(pid, a.Handle(), a.Id(), false, 3);
    record.NoteActed(pid, b.Handle(), b.Id(), false, 0);
    ASSERT_EQ(1u, record.ProcessCount());
    ASSERT_EQ(1u, record.ThreadCount());
    EXPECT_EQ(a.Id(), record.Thread(0).tid);
    EXPECT_EQ(3, record.Thread(0).times);
    EXPECT_FALSE(record.OwesResumes());

    record.Clear();
    EXPECT_EQ(0u, record.ThreadCount());
    EXPECT_FALSE(record.Undoes(RowOf(CmdStop)));
}

// The row's action, not its code, decides: every pair of rows arms the exact revert only where one
// suspends and the other resumes, and the guard watches every row that suspends. A new stop-like
// row (another code, the same action) gets both without touching the record or the run.
TEST(UndoRecord, TheRowsActionsDecideTheExactRevertAndTheGuard)
{
    for (size_t i = 0; i < CommandCount(); ++i) {
        const CommandInfo& first = CommandAt(i);
        SCOPED_TRACE(testing::Message() << "first " << first.code);
        EXPECT_EQ(first.action == ActionSuspend, CommandSuspends(first.code));
        for (size_t j = 0; j < CommandCount(); ++j) {
            const CommandInfo& revert = CommandAt(j);
            SCOPED_TRACE(testing::Message() << "revert " << revert.code);
            const bool opposite = (first.action == ActionSuspend && revert.action == ActionResume) ||
                                  (first.action == ActionResume && revert.action == ActionSuspend);
            C_UndoRecord record;
            record.Arm(first, revert);
            EXPECT_EQ(opposite, record.IsRecording());
            EXPECT_EQ(opposite, record.Undoes(revert));
        }
    }
    EXPECT_FALSE(CommandSuspends(CmdUnknown));
    EXPECT_FALSE(CommandUndoes(CmdStop, CmdUnknown));

    CommandInfo freeze = *FindCommand(CmdStop);
    freeze.code = static_cast<CommandCode>(40);
    CommandInfo thaw = *FindCommand(CmdStart);
    thaw.code = static_cast<CommandCode>(41);
    EXPECT_TRUE(RowUndoesRow(freeze, thaw));
    EXPECT_TRUE(RowUndoesRow(thaw, freeze));
    EXPECT_TRUE(RowUndoesRow(freeze, *FindCommand(CmdStart)));
    EXPECT_FALSE(RowUndoesRow(freeze, freeze));
    EXPECT_FALSE(RowUndoesRow(freeze, *FindCommand(CmdKill)));
}

TEST(RevertGuard, OnlyTheExactHiddenCallIsAGuard)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        bool expected;
    };
    const std::wstring hidden = kRevertGuardArgument;
    const Case cases[] = {
        {"a guard call", {L"vakto", hidden, L"1234", L"5678", L"12", L"16"}, true},
        {"an ordinary line", {L"vakto", L"/p", L"1234", L"/c", L"stop", L"/l"}, false},
        {"one number missing", {L"vakto", hidden, L"1234", L"5678", L"12"}, false},
        {"one number too many", {L"vakto", hidden, L"1234", L"5678", L"12", L"16", L"20"}, false},
        {"not a number", {L"vakto", hidden, L"1234", L"5678", L"12", L"x16"}, false},
        {"a sign", {L"vakto", hidden, L"-1234", L"5678", L"12", L"16"}, false},
        {"process id 0", {L"vakto", hidden, L"0", L"5678", L"12", L"16"}, false},
        {"process id beyond 32 bits", {L"vakto", hidden, L"4294967296", L"5678", L"12", L"16"}, false},
        {"beyond 64 bits", {L"vakto", hidden, L"1234", L"18446744073709551616", L"12", L"16"}, false},
        {"the argument in another case", {L"vakto", L"--VAKTO-REVERT-GUARD", L"1", L"2", L"3", L"4"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const wchar_t*> argv;
        for (const std::wstring& a : c.args) argv.push_back(a.c_str());
        GuardCall call = {};
        EXPECT_EQ(c.expected, ParseGuardCall(static_cast<int>(argv.size()), &argv[0], call));
        if (c.expected) {
            EXPECT_EQ(1234u, call.vaktoPid);
            EXPECT_EQ(5678u, call.vaktoCreated);
            EXPECT_EQ(12u, call.pipe);
            EXPECT_EQ(16u, call.ready);
        }
    }
}

// What a guard resumes of a thread after vakto died: the suspensions the stop held, and an act in
// flight told by the thread's count now. A thread the program holds itself (count 5 before) keeps
// its own suspensions whatever the moment of the kill.
TEST(RevertGuard, OwedResumesCountAnActInFlightByTheThreadsCount)
{
    struct Case {
        const char* name;
        int held;
        E_SlotAct act;
        LONG before;
        long now;
        int expected;
    };
    const Case cases[] = {
        {"nothing held", 0, SlotIdle, -1, -1, 0},
        {"held twice, nothing in flight", 2, SlotIdle, -1, -1, 2},
        {"killed before the suspend took", 0, SlotSuspending, 5, 5, 0},
        {"killed after the suspend took", 0, SlotSuspending, 5, 6, 1},
        {"a second suspend took", 1, SlotSuspending, 6, 7, 2},
        {"suspend in flight, count unknown: err on a resume", 1, SlotSuspending, -1, 7, 2},
        {"suspend in flight, no count now: err on a resume", 1, SlotSuspending, 6, -1, 2},
        {"killed before the revert's resume took", 2, SlotResuming, 7, 7, 2},
        {"killed after the revert's resume took", 2, SlotResuming, 7, 6, 1},
        {"resume in flight, count unknown: not taken as done", 1, SlotResuming, -1, 5, 1},
        {"resume in flight of a thread held by none", 0, SlotResuming, 3, 2, 0},
        {"the most a thread can carry", MAXIMUM_SUSPEND_COUNT, SlotIdle, -1, -1, MAXIMUM_SUSPEND_COUNT},
        {"the most held, a suspend in flight that cannot have taken", MAXIMUM_SUSPEND_COUNT, SlotSuspending, -1, -1,
         MAXIMUM_SUSPEND_COUNT},
        // found by the fuzzing harness: tests/fuzz/corpus/threadslots/found_huge_count
        {"more than a thread can carry", 385, SlotResuming, -256, 0, MAXIMUM_SUSPEND_COUNT},
        {"the largest count a slot can say", (1 << 29) - 1, SlotSuspending, -1, -1, MAXIMUM_SUSPEND_COUNT},
        {"a count below zero", -5, SlotSuspending, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, OwedResumes(static_cast<LONG>(c.held) * 4 | c.act, c.before, c.now));
    }
}

// The slots a guard weighs: each copy vakto gave it once, at its first slot, even across chunks;
// never a value that no copy can be (0, the pseudo handles -1 and -2, anything below), nor a slot
// cut short.
TEST(RevertGuard, EachCopyIsWeighedOnceAndNeverAPseudoHandle)
{
    struct Case {
        const char* name;
        std::vector<S_ThreadSlot> chunks[2];
        size_t cut;  // bytes missing at the end of the second chunk
        std::vector<S_ThreadSlot> weighed;
    };
    const Case cases[] = {
        {"a stop's table",
         {{{0x1C4, 4, -1}, {0x1C8, 5, 3}}, {{0x4010, 10, 7}}},
         0,
         {{0x1C4, 4, -1}, {0x1C8, 5, 3}, {0x4010, 10, 7}}},
        {"free slots passed over", {{{0, 4, -1}, {0x1C8, 4, -1}}, {{0, 0, 0}}}, 0, {{0x1C8, 4, -1}}},
        // found by the fuzzing harness: tests/fuzz/corpus/threadslots/found_pseudo_handles
        {"pseudo handles: the guard's own thread and process, and below",
         {{{-2, 4, -1}, {-1, 4, -1}, {0x1C4, 4, -1}}, {{-0x100, 8, -1}, {INT_MIN, 4, -1}}},
         0,
         {{0x1C4, 4, -1}}},
        {"one copy in two slots",
         {{{0x1C4, 4, -1}, {0x1C8, 4, -1}, {0x1C4, 9, 2}}, {}},
         0,
         {{0x1C4, 4, -1}, {0x1C8, 4, -1}}},
        // found by the fuzzing harness: tests/fuzz/corpus/threadslots/found_copy_twice
        {"one copy in two chunks",
         {{{0x1C4, 8, -1}}, {{0x1C4, 4, -1}, {0x1CC, 4, -1}}},
         0,
         {{0x1C4, 8, -1}, {0x1CC, 4, -1}}},
        {"a slot cut short", {{{0x1C4, 4, -1}}, {{0x1C8, 4, -1}, {0x1CC, 4, -1}}}, 1, {{0x1C4, 4, -1}, {0x1C8, 4, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unordered_set<LONG> named;
        std::vector<S_SlotHeld> weighed;
        for (size_t n = 0; n < 2; ++n) {
            const size_t bytes = c.chunks[n].size() * sizeof(S_ThreadSlot) - (n == 1 ? c.cut : 0);
            const std::vector<S_SlotHeld> part = HeldSlotsIn(c.chunks[n].data(), bytes, named);
            weighed.insert(weighed.end(), part.begin(), part.end());
        }
        EXPECT_EQ(c.weighed.size(), weighed.size());
        for (size_t i = 0; i < weighed.size() && i < c.weighed.size(); ++i) {
            EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(c.weighed[i].handle)), weighed[i].thread) << i;
            EXPECT_EQ(c.weighed[i].state, weighed[i].state) << i;
            EXPECT_EQ(c.weighed[i].before, weighed[i].before) << i;
        }
    }
}

namespace {

DWORD WINAPI ResumeOwed(void* mapping) { return static_cast<DWORD>(ResumeOwedThreads(static_cast<HANDLE>(mapping))); }

LONG ValueOf(HANDLE handle) { return static_cast<LONG>(reinterpret_cast<LONG_PTR>(handle)); }

}  // namespace

// The guard's act on a table no stop can have written: a running thread of this program owed more
// resumes than a thread can carry, the guard's own thread (-2), and a copy named twice. The guard
// ends, with no more resumes than a thread can carry for the first and none for the second, and
// the thread this program holds itself keeps its own suspension.
TEST(RevertGuard, TheGuardResumesEachCopyOnceAndNoMoreThanAThreadCanCarry)
{
    IdleThread running;
    tarnel::C_Handle waiting(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(waiting.IsValid());
    // The stop's own suspension on top of the program's.
    ASSERT_EQ(1u, SuspendThread(waiting.Get()));
    const DWORD chunkBytes = static_cast<DWORD>(sizeof(S_ThreadChunk));
    tarnel::C_Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, chunkBytes, nullptr));
    ASSERT_TRUE(mapping.IsValid());
    S_ThreadChunk* chunk = static_cast<S_ThreadChunk*>(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, chunkBytes));
    ASSERT_NE(nullptr, chunk);
    const S_ThreadSlot slots[] = {{ValueOf(running.Handle()), 0x7FFFFFFC, -1},
                                  {-2, 4, -1},
                                  {ValueOf(waiting.Get()), 4, -1},
                                  {ValueOf(waiting.Get()), 4, -1}};
    for (size_t i = 0; i < 4; ++i) {
        chunk->slots[i * 3].handle = slots[i].handle;
        chunk->slots[i * 3].state = slots[i].state;
        chunk->slots[i * 3].before = slots[i].before;
    }
    UnmapViewOfFile(chunk);

    tarnel::C_Handle guard(CreateThread(nullptr, 0, ResumeOwed, mapping.Get(), 0, nullptr));
    ASSERT_TRUE(guard.IsValid());
    const bool ended = WaitForSingleObject(guard.Get(), 60000) == WAIT_OBJECT_0;
    // A guard that would go on for hundreds of millions of resumes is not left running.
    if (!ended) TerminateThread(guard.Get(), 0);
    ASSERT_TRUE(ended);
    DWORD resumed = 0;
    GetExitCodeThread(guard.Get(), &resumed);
    EXPECT_EQ(static_cast<DWORD>(MAXIMUM_SUSPEND_COUNT + 1), resumed);
    EXPECT_EQ(1u, ResumeThread(waiting.Get()));
    WaitForSingleObject(waiting.Get(), 10000);
}
