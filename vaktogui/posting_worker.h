// One piece of work at a time off the window's thread: the window hands its input in, a thread of
// the worker's own turns it into output, and the window is posted a message when the output is
// ready to collect. The list check and the runs of the console tool are two of these.
#pragma once

#include <windows.h>

#include <utility>

#include "foundation/thread.h"

namespace tarnel {

template <class Input, class Output>
class C_PostingWorker : public C_Thread {
public:
    typedef Output (*Work)(const Input& input);

    explicit C_PostingWorker(Work work) : m_work(work), m_hWnd(nullptr), m_uMessage(0), m_nBatch(0), m_bHeld(0) {}
    virtual ~C_PostingWorker() { Stop(); }

    // Starts the work on the input; `message` is posted to `hWnd` with wParam = the batch number
    // when it has ended. 0 while an earlier batch is held (running or not yet collected) or when
    // no thread could start.
    int Start(const Input& input, HWND hWnd, const UINT& message)
    {
        if (m_bHeld) return 0;
        m_input = input;
        m_output = Output();
        m_hWnd = hWnd;
        m_uMessage = message;
        ++m_nBatch;
        if (!C_Thread::Start()) return 0;
        m_bHeld = 1;
        return 1;
    }
    int IsBusy() const { return m_bHeld; }
    unsigned GetBatch() const { return m_nBatch; }
    // Waits for the held batch (if any) and hands its output over; the batch number, or 0 (and an
    // empty output) when none was held.
    unsigned Collect(Output& output)
    {
        output = Output();
        if (!m_bHeld) return 0;
        Stop();
        m_bHeld = 0;
        output = std::move(m_output);
        m_output = Output();
        return m_nBatch;
    }

    virtual void Run()
    {
        m_output = m_work(m_input);
        PostMessageW(m_hWnd, m_uMessage, m_nBatch, 0);
    }

private:
    C_PostingWorker(const C_PostingWorker&);
    C_PostingWorker& operator=(const C_PostingWorker&);

    Work m_work;
    Input m_input;
    Output m_output;
    HWND m_hWnd;
    UINT m_uMessage;
    unsigned m_nBatch;
    int m_bHeld;
};

}  // namespace tarnel
