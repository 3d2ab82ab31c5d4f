// vakto's texts: every line a person reads, in Japanese and English, asked for by key.
#pragma once
#include <cstdio>

#include "foundation/language.h"

// One key per text. Formats keep their printf conversions in the same order in both languages.
enum E_Text {
    TextUsage,                // the whole usage text of /h, one line break after each line
    TextOptionInvalid,        // %lc%lc: the option character and letter
    TextOptionNeedsArgument,  // %lc%lc
    TextPidIgnoredAfterType,  // /p after /t
    TextTypeIgnoredAfterPid,  // /t after /p
    TextRevertCommandUnknown,
    TextRevertMinusTime,
    TextRevertTooLong,
    TextRevertUnknownUnit,
    TextTreeCommandsOnly,  // %ls: the commands /r goes with
    TextExtFormatError,
    TextExtOptionNotTaken,  // %ls: the /c word
    TextLimitBadCpu,
    TextLimitBadCycle,
    TextLimitUnknownItem,
    TextLimitRepeatedItem,
    TextLimitPhaseTooShort,
    TextLimitRevertWord,
    TextLimitHoldBoth,      // background with minimized
    TextHoldItemLimitOnly,  // background or minimized with a command other than limit
    TextSuperUserMode,
    TextSuperUserFailed,
    TextMatchTypeUnknown,
    TextCommandUnknown,
    TextNoTarget,
    TextPidIsOneself,        // %u
    TextPidNotFound,         // %ls
    TextProcessNotFound,     // %ls
    TextThreadAccessDenied,  // %d
    TextThreadStopError,     // %d
    TextThreadResumeError,   // %d
    TextThreadWillNotStay,   // %d
    TextProcessWillNotStay,  // %d
    TextProcessListError,
    TextProcessVital,             // %d %ls %ls: id, name, kind
    TextProcessAccessDenied,      // %d
    TextRebootUnsupported,        // %d
    TextBootError,                // %ls: the program
    TextRebootSuccess,            // %d %d: old and new id
    TextRebootCommandLine,        // %ls
    TextProcessNotLimited,        // %d
    TextProcessNotResumed,        // %d
    TextGuardEnded,               // %u: the guard's id
    TextCycleStats,               // %d %d %.3f %.3f %.3f
    TextRevertFrom,               // %d/%02d/%02d %02d:%02d:%02d: the wait's start
    TextWaitHoursMinutesSeconds,  // %d %d %d
    TextWaitHoursMinutes,         // %d %d
    TextWaitMinutesSeconds,       // %d %d
    TextWaitMinutes,              // %d
    TextWaitSeconds,              // %d
    TextListHeader,
    TextListRule,
    TextEnvironmentHeader,
    TextEnvironmentFailed,
    TextStoppedHeader,
    TextStoppedRule,
    TextStoppedWhole,
    TextStoppedPartly,
    TextStoppedUnreadableOne,   // %d
    TextStoppedUnreadableMany,  // %d
    TextStoppedRefused,
    TextPortBanner,
    TextPortHome,
    TextPortCancelled,
    TextNetstatNotStarted,
    TextPortTableIncomplete,
    TextNoPortTable,
    TextNetstatStalled,  // %ls: one of the two above
    TextNetstatFailed,   // %d %ls
    TextNetstatNoTable,
    TextNetstatUndecoded,  // %d
    TextCount
};

// The text in the process's language (tarnel_Language).
const wchar_t* Text(E_Text key);
// The text in `language`; an empty text for a key out of range.
const wchar_t* TextIn(E_Text key, tarnel::E_Language language);
// The key the table holds at `index` (tests: the table must be in key order).
int TextKeyAt(int index);

// Where SayText and SayTextf write: standard output, or the error stream in a run that writes a
// table for scripts, whose standard output must hold the table alone. Set once, before any message.
void SetMessagesToErrorStream(bool toErrorStream);
FILE* MessageStream();

// The text and a line break, to the message stream.
void SayText(E_Text key);
// The text as a format, filled with the arguments, to the message stream.
void SayTextf(E_Text key, ...);
