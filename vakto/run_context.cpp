// One run of vakto in one object.
#include "vakto/run_context.h"

C_RunContext::C_RunContext(CommandOptions& options, volatile LONG* cancelFlag)
    : m_pRow(&RowOf(options.command)), m_revertRow(RowOf(options.revertCommand)), m_options(options),
      m_pCancel(cancelFlag)
{}

C_RunContext::~C_RunContext() {}

void C_RunContext::BeginRevertRun()
{
    // From here Row() returns the revert row, so the runner called again acts with the opposite
    // command.
    m_pRow = &m_revertRow;
    m_options.command = m_revertRow.code;
    // OptReverting keeps RunTargetCommand from returning ExitCancelled, so a cancel that ended the
    // wait still lets the revert act.
    m_options.flags |= OptReverting;
    m_options.revertRun = 1;
}
