// The commands of vakto in one table. A new command is a row here, its runner (or its action in
// ActOnEntry for a command on found processes) and its lines in the usage text and the docs.
#include "vakto/commands.h"

#include "vakto/cpu_limit.h"
#include "vakto/run_command.h"

namespace {

// One row a command, its fields in this order:
//   code, words, needsTarget, revert, actsOnTrees, once, superUser, keyedExtOptions, summary, run.
// clang-format off
const CommandInfo kCommands[] = {
    {CmdStop, {L"stop", L"suspend", nullptr}, true, CmdStart, true, OnceWithoutAll, false, false,
     L"sucess! pid [%u] suspend ok\n", RunTargetCommand},
    {CmdStart, {L"start", L"resume", nullptr}, true, CmdStop, true, OnceWithoutAll, false, false,
     L"sucess! pid [%u] resume ok\n", RunTargetCommand},
    {CmdKill, {L"kill", L"term", nullptr}, true, CmdUnknown, true, OnceAlways, false, false,
     L"sucess! pid [%u] kill ok\n", RunTargetCommand},
    {CmdList, {L"list", nullptr, nullptr}, false, CmdUnknown, false, OnceEveryEntry, false, true,
     nullptr, RunProcessListCommand},
    // A restart needs the entry's window: a console program gets a console again.
    {CmdReboot, {L"reboot", nullptr, nullptr}, true, CmdUnknown, false, OnceEveryEntry, false, false,
     nullptr, RunTargetCommand},
    // The port-to-process table needs to see into every process.
    {CmdFport, {L"fport", nullptr, nullptr}, false, CmdUnknown, false, OnceEveryEntry, true, false,
     nullptr, RunPortMapCommand},
    {CmdPort, {L"port", nullptr, nullptr}, false, CmdUnknown, false, OnceEveryEntry, false, false,
     nullptr, RunPortMapCommand},
    // Its /l is the limit's own time: no revert word, no revert run.
    {CmdLimit, {L"limit", nullptr, nullptr}, true, CmdUnknown, true, OnceAlways, false, false,
     L"sucess! pid [%u] limit ok\n", RunCpuLimitCommand},
};
// clang-format on

}  // namespace

size_t CommandCount() { return sizeof kCommands / sizeof kCommands[0]; }

const CommandInfo& CommandAt(size_t index) { return kCommands[index]; }

const CommandInfo* FindCommand(int code)
{
    for (size_t i = 0; i < CommandCount(); ++i) {
        if (kCommands[i].code == code) return &kCommands[i];
    }
    return nullptr;
}

bool CommandActsOnTrees(int code)
{
    const CommandInfo* info = FindCommand(code);
    return info != nullptr && info->actsOnTrees;
}
