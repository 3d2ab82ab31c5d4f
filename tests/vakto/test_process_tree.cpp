// Which processes a tree action (/r) reaches: descendants by parent id, guarded by creation time
// against reused ids, over synthetic process tables; and which commands /r fits.
#include <gtest/gtest.h>

#include <vector>

#include "vakto/command_line.h"
#include "vakto/process_tree.h"

namespace {

struct TreeCase {
    const char* name;
    std::vector<ProcessRecord> table;
    ProcessRecord root;
    std::vector<DWORD> skipped;
    std::vector<DWORD> expected;  // in the order found
};

std::vector<DWORD> Pids(const std::vector<ProcessRecord>& records)
{
    std::vector<DWORD> pids;
    for (const ProcessRecord& r : records) pids.push_back(r.pid);
    return pids;
}

}  // namespace

TEST(ProcessTree, DescendantsByParentIdAndCreationTime)
{
    const ProcessRecord root = {100, 4, 1000};
    const std::vector<TreeCase> cases = {
        {"three levels, parents before children",
         {{100, 4, 1000}, {230, 210, 1300}, {210, 100, 1100}, {220, 100, 1200}, {240, 220, 1400}, {999, 4, 50}},
         root,
         {},
         {210, 220, 230, 240}},
        // 300 names 100 as its parent but is older than 100: its parent was an earlier process
        // whose id 100 has since been reused. Neither it nor its own child belong to the tree.
        {"reused parent id is left alone with its children",
         {{100, 4, 1000}, {300, 100, 900}, {310, 300, 950}, {210, 100, 1100}},
         root,
         {},
         {210}},
        {"a grandchild whose parent id was reused below the root",
         {{100, 4, 1000}, {210, 100, 1100}, {320, 210, 1050}},
         root,
         {},
         {210}},
        {"same creation time is not after", {{100, 4, 1000}, {210, 100, 1000}}, root, {}, {}},
        {"unknown creation time never counts", {{100, 4, 1000}, {210, 100, 0}, {220, 210, 1200}}, root, {}, {}},
        {"skipped ids are left alone with everything below them",
         {{100, 4, 1000}, {210, 100, 1100}, {220, 210, 1200}, {230, 100, 1300}},
         root,
         {210},
         {230}},
        {"the root is never its own descendant",
         {{100, 100, 1000}, {210, 100, 1100}, {100, 210, 1000}},
         root,
         {},
         {210}},
        {"the root need not be in the table (it has ended)", {{210, 100, 1100}}, root, {}, {210}},
        {"a root with unknown creation time has no children", {{210, 100, 1100}}, {100, 4, 0}, {}, {}},
        {"no children", {{100, 4, 1000}, {210, 4, 1100}}, root, {}, {}},
    };
    for (const TreeCase& c : cases) {
        std::vector<ProcessRecord> out = {{1, 1, 1}};  // replaced, not appended to
        SelectDescendants(c.table, c.root, c.skipped, out);
        EXPECT_EQ(c.expected, Pids(out)) << c.name;
    }
}

TEST(ProcessTree, SameProcessMeansSameIdAndCreationTime)
{
    const std::vector<ProcessRecord> records = {{210, 100, 1100}};
    EXPECT_TRUE(ContainsProcess(records, {210, 4, 1100}));
    EXPECT_FALSE(ContainsProcess(records, {210, 100, 1500}));  // the id passed to a new process
    EXPECT_FALSE(ContainsProcess(records, {211, 100, 1100}));
}

TEST(ProcessTree, TreeOptionFitsStopStartAndKillOnly)
{
    struct Case {
        CommandCode command;
        unsigned flags;
        CommandCode revertCommand;
        bool fits;
    };
    const Case cases[] = {
        {CmdStop, OptTree, CmdUnknown, true},
        {CmdStart, OptTree, CmdUnknown, true},
        {CmdKill, OptTree, CmdUnknown, true},
        {CmdUnknown, OptTree, CmdUnknown, true},  // refused by the runner with its own message
        {CmdList, OptTree, CmdUnknown, false},
        {CmdPort, OptTree, CmdUnknown, false},
        {CmdFport, OptTree, CmdUnknown, false},
        {CmdReboot, OptTree, CmdUnknown, false},
        {CmdList, 0, CmdUnknown, true},
        {CmdStop, OptTree | OptRevert, CmdStart, true},
        {CmdStop, OptTree | OptRevert, CmdList, false},
        {CmdStop, OptTree | OptRevert, CmdReboot, false},
        {CmdStop, OptTree, CmdReboot, true},  // no /l: the revert command plays no part
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fits, TreeFitsCommands(c.command, c.flags, c.revertCommand))
            << c.command << " " << c.flags << " " << c.revertCommand;
}
