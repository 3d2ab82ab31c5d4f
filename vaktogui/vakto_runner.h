// C_VaktoRunner: runs the console tool for one or more processes off the window's thread, a few at
// a time, and posts a message to the window when the whole batch has ended.
#pragma once

#include <windows.h>

#include <vector>

#include "foundation/handle.h"
#include "foundation/thread.h"

namespace tarnel {

enum E_VaktoCommand { VaktoStop, VaktoStart };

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

class C_VaktoRunner : public C_Thread {
public:
    // Resumes at the close run this many tools at once: enough to hide each one's start-up time,
    // few enough not to swamp the machine.
    enum { MaxParallel = 8 };

    C_VaktoRunner();
    virtual ~C_VaktoRunner();

    // Starts the batch on a thread of its own; `message` is posted to `hWnd` with wParam = the
    // batch number when it has ended. 0 while another batch runs or when no thread could start.
    int Start(const std::vector<tag_VaktoJob>& jobs, HWND hWnd, const UINT& message, I_ToolStarted* started = nullptr);
    int IsBusy() const;
    // Waits for the running batch (if any) and hands its results over; the batch number, or 0
    // when none was left to collect.
    unsigned Collect(std::vector<tag_VaktoJob>& jobs);
    unsigned GetBatch() const { return m_nBatch; }

    virtual void Run();

private:
    C_VaktoRunner(const C_VaktoRunner&);
    C_VaktoRunner& operator=(const C_VaktoRunner&);

    std::vector<tag_VaktoJob> m_jobs;
    I_ToolStarted* m_pStarted;
    HWND m_hWnd;
    UINT m_uMessage;
    unsigned m_nBatch;
    int m_bHeld;  // a batch was started and not yet collected
};

}  // namespace tarnel
