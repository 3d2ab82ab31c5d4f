// C_VaktoRunner: runs the console tool for one or more processes off the window's thread, a few at
// a time, and posts a message to the window when the whole batch has ended.
#pragma once

#include <windows.h>

#include <vector>

#include "foundation/handle.h"
#include "vaktogui/app_logic.h"
#include "vaktogui/posting_worker.h"

namespace tarnel {

// One run of the console tool and what came of it.
struct tag_VaktoJob {
    DWORD dwPid;
    E_VaktoCommand command;
    int bStarted;    // 0: the tool could not be started (not found)
    int bCodeKnown;  // the exit code could be read
    int nExitCode;
};

tag_VaktoJob tarnel_MakeVaktoJob(const DWORD& pid, const E_VaktoCommand& command);

// Told of each console tool before it runs (it is made suspended, and runs once this returns), so
// that a record of it exists for as long as it can act. Called on the thread that runs the job.
class I_ToolStarted {
public:
    virtual ~I_ToolStarted() {}
    virtual void OnToolStarted(const tag_VaktoJob& job, const DWORD& toolPid, const ULONGLONG& toolCreated) = 0;
};

// Runs the console tool once and waits for it without a time limit; fills in the job's results.
void tarnel_RunVakto(tag_VaktoJob& job, I_ToolStarted* started = nullptr);

// Runs every job, at most `parallel` at once, and returns when all have ended.
void tarnel_RunVaktoJobs(std::vector<tag_VaktoJob>& jobs, const int& parallel, I_ToolStarted* started = nullptr);

// A batch for the runner's thread: its jobs, and who is told of each tool as it starts (may be null).
struct tag_VaktoBatch {
    std::vector<tag_VaktoJob> jobs;
    I_ToolStarted* started;
};

// Runs a batch's jobs, at most C_VaktoRunner::MaxParallel at once; the jobs with their results.
std::vector<tag_VaktoJob> tarnel_RunVaktoBatch(const tag_VaktoBatch& batch);

// Runs a batch of the console tool on a thread of its own and posts its message (wParam: the batch
// number) to the window when the whole batch has ended.
class C_VaktoRunner : public C_PostingWorker<tag_VaktoBatch, std::vector<tag_VaktoJob>> {
public:
    // Resumes at the close run this many tools at once: enough to hide each one's start-up time,
    // few enough not to swamp the machine.
    enum { MaxParallel = 8 };

    C_VaktoRunner() : C_PostingWorker(tarnel_RunVaktoBatch) {}
    int Start(const std::vector<tag_VaktoJob>& jobs, HWND hWnd, const UINT& message, I_ToolStarted* started = nullptr)
    {
        const tag_VaktoBatch batch = {jobs, started};
        return C_PostingWorker::Start(batch, hWnd, message);
    }
};

}  // namespace tarnel
