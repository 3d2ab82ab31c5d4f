// The commands of vakto in one table: a new command is a row here, its lines in the usage text
// and the docs, and (for a new kind of run) its runner or its action on one process.
#include "vakto/commands.h"

#include <cwchar>

namespace {

// One row a command, its fields in this order: code, words, needsTarget, revert, action,
// treeAction, once, repeat, result, refusesVital, superUser, keyedExtOptions, summary, runner.
// clang-format off
const CommandInfo kCommands[] = {
    {CmdStop, {L"stop", L"suspend", nullptr}, true, CmdStart, ActionSuspend, TreeStop, OnceWithoutAll,
     RepeatEveryEntry, ResultFailures, true, false, false, L"sucess! pid [%u] suspend ok\n", RunnerTargets},
    {CmdStart, {L"start", L"resume", nullptr}, true, CmdStop, ActionResume, TreeStart, OnceWithoutAll,
     RepeatEveryEntry, ResultFailures, false, false, false, L"sucess! pid [%u] resume ok\n", RunnerTargets},
    // A failed termination may still succeed through a later entry; the result is what is left.
    {CmdKill, {L"kill", L"term", nullptr}, true, CmdUnknown, ActionKill, TreeKill, OnceAlways,
     RepeatAfterFailure, ResultLeftRunning, true, false, false, L"sucess! pid [%u] kill ok\n", RunnerTargets},
    {CmdList, {L"list", nullptr, nullptr}, false, CmdUnknown, ActionNone, TreeNone, OnceEveryEntry,
     RepeatEveryEntry, ResultFailures, false, false, true, nullptr, RunnerProcessList},
    // A restart needs the entry's window: a console program gets a console again. A process is
    // restarted once, however often it is found.
    {CmdReboot, {L"reboot", nullptr, nullptr}, true, CmdUnknown, ActionReboot, TreeNone, OnceEveryEntry,
     RepeatNever, ResultFailures, true, false, false, nullptr, RunnerTargets},
    // The port-to-process table needs to see into every process.
    {CmdFport, {L"fport", nullptr, nullptr}, false, CmdUnknown, ActionNone, TreeNone, OnceEveryEntry,
     RepeatEveryEntry, ResultFailures, false, true, false, nullptr, RunnerPortMap},
    {CmdPort, {L"port", nullptr, nullptr}, false, CmdUnknown, ActionNone, TreeNone, OnceEveryEntry,
     RepeatEveryEntry, ResultFailures, false, false, false, nullptr, RunnerPortMap},
    // A report: /n or /p narrow it to the found processes, read once each.
    {CmdStopped, {L"stopped", L"suspended", nullptr}, false, CmdUnknown, ActionNone, TreeNone, OnceAlways,
     RepeatEveryEntry, ResultFailures, false, false, false, nullptr, RunnerStopped},
    // Its /l is the limit's own time: no revert word, no revert run.
    {CmdLimit, {L"limit", nullptr, nullptr}, true, CmdUnknown, ActionNone, TreeLimit, OnceAlways,
     RepeatEveryEntry, ResultFailures, true, false, false, L"sucess! pid [%u] limit ok\n", RunnerCpuLimit},
};

// The row of a code that names no command: the checks of a line refuse it before any search.
const CommandInfo kNoCommand =
    {CmdUnknown, {nullptr, nullptr, nullptr}, true, CmdUnknown, ActionNone, TreeNone, OnceEveryEntry,
     RepeatEveryEntry, ResultFailures, false, false, false, nullptr, RunnerTargets};
// clang-format on

}  // namespace

size_t CommandCount() { return sizeof kCommands / sizeof kCommands[0]; }

const CommandInfo& CommandAt(size_t index) { return kCommands[index]; }

const CommandInfo* FindCommand(CommandCode code)
{
    for (size_t i = 0; i < CommandCount(); ++i) {
        if (kCommands[i].code == code) return &kCommands[i];
    }
    return nullptr;
}

const CommandInfo& RowOf(CommandCode code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr ? *info : kNoCommand;
}

bool RowUndoesRow(const CommandInfo& first, const CommandInfo& revert)
{
    return (first.action == ActionSuspend && revert.action == ActionResume) ||
           (first.action == ActionResume && revert.action == ActionSuspend);
}

bool CommandUndoes(CommandCode first, CommandCode revert)
{
    const CommandInfo* a = FindCommand(first);
    const CommandInfo* b = FindCommand(revert);
    return a != nullptr && b != nullptr && RowUndoesRow(*a, *b);
}

bool CommandSuspends(CommandCode code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr && info->action == ActionSuspend;
}

bool CommandActsOnTrees(CommandCode code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr && info->treeAction != TreeNone;
}

bool CommandWritesTables(CommandCode code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr &&
           (info->runner == RunnerProcessList || info->runner == RunnerPortMap || info->runner == RunnerStopped);
}

bool CommandTakesExtOptions(CommandCode code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr && info->runner != RunnerTargets;
}

void TreeCommandWords(wchar_t* out, size_t units)
{
    if (out == nullptr || units == 0) return;
    out[0] = L'\0';
    size_t used = 0;
    for (size_t i = 0; i < CommandCount(); ++i) {
        if (kCommands[i].treeAction == TreeNone) continue;
        const wchar_t* word = kCommands[i].words[0];
        const wchar_t* separator = used == 0 ? L"" : L", ";
        const size_t need = wcslen(separator) + wcslen(word);
        if (used + need + 1 > units) return;
        wcscat(out + used, separator);
        wcscat(out + used, word);
        used += need;
    }
}
