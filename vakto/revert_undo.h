// The revert run that undoes a first run from its record: a stop's start resumes each thread as
// often as the stop suspended it, a start's stop suspends each as often as the start resumed it.
#pragma once
#include <windows.h>

#include "vakto/actions.h"
#include "vakto/undo_record.h"

// What the revert finds of the recorded process now: through its held handle, or else by id.
UndoProbe ProbeRecordedProcess(const UndoProcess& process);

// Suspends again, as often as the start resumed them, the recorded threads of one process that
// the revert acts on; counts into its tally and the run's failures. Every suspend of a start's
// revert goes through here.
void SuspendRecordedThreads(const C_UndoRecord& record, size_t process, ActionTally& tally, int& failedThreadOps);
// Resumes the recorded threads of one process as often as the stop suspended them.
void ResumeRecordedThreads(const C_UndoRecord& record, size_t process, ActionTally& tally, int& failedThreadOps);

// The revert run of the row `revert` (the first run's opposite) from the record. Processes that
// ended, or whose id now names another process, are passed over without a line. Prints the
// failure lines and the summary as the actions do; returns the number of failed thread operations.
// A start's revert leaves a process vital to the system running unless /f is in `flags`; each
// such process counts one.
int UndoFirstRun(const C_UndoRecord& record, const CommandInfo& revert, unsigned flags);
