// In-process fuzzing of every reader of outside input: fuzz_readers [COUNT [READER [FILE]]]
// (with FILE, that input is the reader's only seed: a saved failure run again).
// Each reader's driver feeds it one input and checks what must hold for every input; the engine
// makes the inputs from the seeds in tests/fuzz/corpus/READER/ and watches for crashes, hangs,
// slow inputs and memory that grows. Exit code 0 when every reader passed, 1 otherwise, 2 for a
// bad command line.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/console_text.h"
#include "foundation/language.h"
#include "foundation/option_parser.h"
#include "tests/fuzz/fuzz_engine.h"
#include "tests/support/port_map_oracle.h"
#include "tests/support/table_readers.h"
#include "vakto/command_line.h"
#include "vakto/commands.h"
#include "vakto/cpu_limit_plan.h"
#include "vakto/limit_guard.h"
#include "vakto/port_map.h"
#include "vakto/process_list.h"
#include "vakto/remote_params.h"
#include "vakto/revert_guard.h"
#include "vakto/revert_wait.h"
#include "vakto/run_command.h"
#include "vakto/table_output.h"
#include "vakto/thread_slots.h"
#include "vaktogui/guard.h"
#include "vaktogui/hotkey.h"
#include "vaktogui/journal.h"
#include "vaktogui/text_file.h"

using tarnel::C_String;
using tarnel::C_WArrayString;
using tarnel::C_WString;
using tarnel::tag_JournalEntry;
using tarnel::tag_RunningTool;

namespace {

// Used unless VAKTO_FUZZ_SEED names another seed, so plain runs repeat the same inputs.
const uint64_t kDefaultSeed = 0x76616B746F2D667AULL;  // the same inputs on every run
// Inputs per reader when no COUNT is given.
const size_t kDefaultCount = 100000;

// ---- Shared helpers ----

std::wstring W(const C_WString& text) { return std::wstring(text.GetString(), static_cast<size_t>(text.Length())); }

// As a C string: the wide readers get NUL-terminated text, which ends at its first NUL.
C_WString CText(const std::wstring& text) { return C_WString(text.c_str()); }

std::string Narrow(const std::wstring& text)
{
    std::string out;
    // Every unit at or above 0x80 becomes '?', so a non-ASCII digit can never pass Decimal.
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Sets the reason and returns false, so a check can end with `return Fail(...)`.
bool Fail(std::string* why, const std::string& text)
{
    *why = text;
    return false;
}

// The readers' own messages go to a scratch file; its growth shows that something was said.
long OutputMark()
{
    // stdout is the scratch file (see SendProductOutputAside), and its position shows how much the
    // readers have said.
    const long mark = ftell(stdout);
    // At 8 MB the scratch file is emptied and rewound, and the mark becomes 0, so a long run never
    // fills the disk. SaidSomething compares against a mark taken after any such reset.
    if (mark < 8 * 1024 * 1024) return mark;
    fflush(stdout);
    _chsize(_fileno(stdout), 0);
    fseek(stdout, 0, SEEK_SET);
    return 0;
}

bool SaidSomething(long mark) { return ftell(stdout) > mark; }

// The fields of a /o, /l or list value as C_WArrayString::ParseString cuts them: at each
// separator, a separator at the very end making no empty last field.
std::vector<std::wstring> Fields(const std::wstring& text, wchar_t separator)
{
    // "a,b," gives "a", "b"; "a,,b" gives "a", "", "b"; "," gives one empty field; "" gives none.
    std::vector<std::wstring> fields;
    if (text.empty()) return fields;
    std::wstring rest = text;
    if (rest.back() != separator) rest += separator;
    size_t start = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != separator) continue;
        fields.push_back(rest.substr(start, i - start));
        start = i + 1;
    }
    return fields;
}

// Both go through C_WString, so the oracle lowers and trims exactly as the product's string class
// does.
std::wstring Lower(const std::wstring& text) { return W(CText(text).ToLower()); }
std::wstring Trimmed(const std::wstring& text) { return W(CText(text).Trim()); }

// A whole number of at most `maxDigits` ASCII digits that fits 64 bits.
bool Decimal(const std::string& text, size_t maxDigits, unsigned long long* value)
{
    // Empty text and text longer than maxDigits are refused before any digit is read.
    if (text.empty() || text.size() > maxDigits) return false;
    unsigned long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Checks before multiplying, because v*10 + digit fits 64 bits only when v <= (max -
        // digit) / 10; "18446744073709551616" fails at its last digit.
        if (v > (~0ULL - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Bytes past the end read as 0, so LoadLe("\x01", 0, 4) is 1 and a short input still gives a
// value.
uint64_t LoadLe(const std::string& bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i > 0; --i)
        value = (value << 8) | (at + i - 1 < bytes.size() ? static_cast<unsigned char>(bytes[at + i - 1]) : 0);
    return value;
}

// ---- The command line ----

// The rules of an /l value and of /o items (below, with their own readers).
RevertParse ExpectedRevert(const std::wstring& value, int* command, long long* seconds);
// Defined further down with their own readers; the command-line oracle below needs them.
E_LimitParse ExpectedLimitItems(const std::wstring& value, int* cpu, int* cycle, int* hold);
std::vector<std::wstring> ExpectedItems(const std::wstring& value);
bool IsFormatWord(const std::wstring& item);

// What a parsed line must be for the runs to take it: every field one of its values, and what
// RunCommand does not check itself already settled by the parse.
bool CheckParsedLine(const CommandOptions& options, std::string* why)
{
    // FindCommand gives null for a code without a row; only CmdUnknown may be left without one.
    const CommandInfo* info = FindCommand(options.command);
    if (options.command != CmdUnknown && !info) return Fail(why, "command without a row");
    // The six match types a parse may leave: each kind alone, and exact or partial with
    // ignore-case.
    const int kinds[] = {
        MatchUnknown, MatchExact, MatchPartial, MatchPid, MatchExact | MatchIgnoreCase, MatchPartial | MatchIgnoreCase};
    if (std::find(std::begin(kinds), std::end(kinds), options.matchType) == std::end(kinds))
        return Fail(why, "match type out of its set");
    if (options.parentMode < ParentAll || options.parentMode > ParentNone) return Fail(why, "parent mode out of range");
    // Only the six lowest bits may be flags.
    if (options.flags & ~63u) return Fail(why, "unknown flag bits");
    // superUser is 0 or 1, and superUserAsked may be set only where superUser is.
    if (options.superUser > 1 || options.superUserAsked > options.superUser) return Fail(why, "su mode inconsistent");
    if (!TreeFitsCommands(options.command, options.flags, options.revertCommand))
        return Fail(why, "/r accepted with a command it does not fit");
    // A limit keeps its time in `limit`, never as a revert, so the revert flag must be clear.
    if (options.command == CmdLimit) {
        const S_LimitSettings& limit = options.limit;
        if (limit.cpuPercent < kLimitMinCpu || limit.cpuPercent > kLimitMaxCpu)
            return Fail(why, "limit cpu out of range");
        if (limit.cycleMs < kLimitMinCycleMs || limit.cycleMs > kLimitMaxCycleMs)
            return Fail(why, "limit cycle out of range");
        if (options.flags & OptRevert) return Fail(why, "a limit kept a revert run");
        // Seconds are never negative, and they are nonzero only for a timed limit.
        if (limit.seconds < 0 || (!limit.timed && limit.seconds != 0)) return Fail(why, "limit time inconsistent");
    } else if (options.flags & OptRevert) {
        if (options.revertSeconds < 0) return Fail(why, "negative /l time accepted");
        if (info && !FindCommand(options.revertCommand)) return Fail(why, "/l accepted without a revert command");
    }
    // For a command with keyed /o items, extOptionSplit holds each item's index of '=' (-1 when it
    // has none). An item without '=' may stay only as a table format word.
    if (info && info->keyedExtOptions) {
        if (options.extOptionSplit.Count() != options.extOptions.Length())
            return Fail(why, "/o split table out of step");
        for (int i = 0; i < options.extOptions.Length(); ++i) {
            const int split = const_cast<CommandOptions&>(options).extOptionSplit.At(i);
            if (split != options.extOptions[i].IndexOf(L'=')) return Fail(why, "/o split at the wrong place");
            if (split < 0 && !IsTableFormatWord(options.extOptions[i])) return Fail(why, "/o item without '=' kept");
        }
    }
    return true;
}

// What a line must come to by the rules of each option, the option letters and their values
// as the option parser cuts the words: the outcome, and for a line that runs the record it fills.
struct S_ExpectedLine {
    ParseOutcome outcome = ParseRun;
    bool runs = false;  // RunCommand goes on to the command's runner (no refusal of its own)
    std::wstring target;
    // The defaults are what the parse leaves for a line that does not name these fields; cpu stays
    // 0 until a limit's items set it.
    int matchType = MatchExact;
    int command = CmdStop;
    unsigned flags = 0;
    long long revertSeconds = 0;
    int revertCommand = CmdUnknown;
    int parentMode = ParentOne;
    std::vector<std::wstring> items;
    int cpu = 0, cycle = kLimitDefaultCycleMs, hold = HoldAlways;
};

int ExpectedMatchType(const std::wstring& value)
{
    int kind = MatchExact, caseBit = 0;
    // An empty value has no fields and stays MatchExact. The last kind word wins, an unknown word
    // included: "m,x" gives unknown, "x,m" gives exact, "mp,i" gives partial with ignore-case.
    for (const std::wstring& field : Fields(Lower(value), L',')) {
        const std::wstring item = Trimmed(field);
        if (item == L"match" || item == L"m")
            kind = MatchExact;
        else if (item == L"match_p" || item == L"mp")
            kind = MatchPartial;
        else if (item == L"icase" || item == L"i")
            caseBit = MatchIgnoreCase;
        else
            kind = MatchUnknown;
    }
    // An unknown type drops the case bit.
    return kind == MatchUnknown ? static_cast<int>(MatchUnknown) : (kind | caseBit);
}

// Works out the parse from the option rules with its own C_GetOpt, on its own copy of the
// arguments, and returns at the first refusal.
S_ExpectedLine ExpectedLine(std::vector<wchar_t*> argv)
{
    S_ExpectedLine e;
    // The vector ends with a null entry, which argc does not count.
    const int argc = static_cast<int>(argv.size() - 1);
    tarnel::C_GetOpt parser;
    parser.setoptchar('/');
    // Keeps the oracle's parser silent, so only the product's own messages reach the scratch file.
    parser.opterr() = 0;
    bool typeAccepted = false;
    std::vector<std::wstring> values;
    for (;;) {
        // Reset before each word, so a nonzero optopt at '?' comes from this word; it decides
        // between ParseBadOption and ParseUsage below.
        parser.optopt() = 0;
        // A letter followed by ':' takes a value.
        const int letter = parser.getopt(argc, argv.data(), "n:p:t:c:awl:hi:?o:fr");
        if (letter == -1) break;
        const std::wstring value = parser.optarg() ? W(C_WString(parser.optarg())) : std::wstring();
        switch (letter) {
        case 'n':
            e.target = value;
            break;
        case 'p':
            // Order matters: "/p 1 /t m" keeps MatchPid because /t is ignored after /p, while "/t
            // m /p 1" ignores the /p entirely, target included.
            if (!typeAccepted) e.target = value, e.matchType = MatchPid;
            break;
        case 't':
            if (e.matchType != MatchPid) e.matchType = ExpectedMatchType(value), typeAccepted = true;
            break;
        case 'c':
            e.command = ParseCommandKeyword(CText(value));
            break;
        case 'a':
            e.flags |= OptAll;
            break;
        case 'w':
            e.flags |= OptWindowTitle;
            break;
        case 'r':
            e.flags |= OptTree;
            break;
        case 'f':
            e.flags |= OptForce;
            break;
        case 'l':
            // Any field at all marks the revert, even when the value is refused just below.
            if (!Fields(value, L',').empty()) e.flags |= OptRevert;
            if (ExpectedRevert(value, &e.revertCommand, &e.revertSeconds) != RevertAccepted) {
                e.outcome = ParseRejected;
                return e;
            }
            break;
        case 'i': {
            const std::wstring word = Lower(value);
            // Any word other than all or one, after lowering, gives ParentNone: "ALL" gives all,
            // "x" gives none.
            e.parentMode = word == L"all" ? ParentAll : word == L"one" ? ParentOne : ParentNone;
            break;
        }
        case 'o':
            // Every /o value is kept, because the hold words are looked for in all of them below.
            values.push_back(value);
            break;
        case 'h':
            e.outcome = ParseUsage;
            return e;
        case '?':
            e.outcome = parser.optopt() != 0 ? ParseBadOption : ParseUsage;
            return e;
        default:
            break;
        }
    }
    // Only the first /o value counts, for every command.
    const std::wstring first = values.empty() ? std::wstring() : values[0];
    // A limit's /l is its time, so a /l that also names a command is refused; then the first /o
    // value's limit items decide.
    if (e.command == CmdLimit) {
        // A limit's /l is its time; naming a revert is refused.
        if ((e.flags & OptRevert) && e.revertCommand != CmdUnknown) {
            e.outcome = ParseBadOption;
            return e;
        }
        if (ExpectedLimitItems(first, &e.cpu, &e.cycle, &e.hold) != LimitParsed) {
            e.outcome = ParseBadOption;
            return e;
        }
    } else if (e.command != CmdUnknown) {
        // background and minimized are the limit's alone, in any /o value.
        for (const std::wstring& value : values)
            for (const std::wstring& item : Fields(value, L','))
                if (Lower(Trimmed(item)) == L"background" || Lower(Trimmed(item)) == L"minimized") {
                    e.outcome = ParseBadOption;
                    return e;
                }
    }
    const CommandInfo* info = FindCommand(static_cast<CommandCode>(e.command));
    // For a limit the /l is no revert, so the revert rules below do not apply to it.
    const bool revert = (e.flags & OptRevert) && e.command != CmdLimit;
    // A revert that names no command takes the command's own revert from its row; a command whose
    // row has none refuses the line.
    if (revert && e.revertCommand == CmdUnknown && info) {
        if (info->revert == CmdUnknown) {
            e.outcome = ParseRejected;
            return e;
        }
        e.revertCommand = info->revert;
    }
    // An unknown command is left to the run, which refuses it with its own message.
    const auto fitsTrees = [](int command) {
        return command == CmdUnknown || CommandActsOnTrees(static_cast<CommandCode>(command));
    };
    // /r needs the command, and with a revert also the revert command, to act on trees; an unknown
    // command passes here.
    if ((e.flags & OptTree) && (!fitsTrees(e.command) || (revert && !fitsTrees(e.revertCommand)))) {
        e.outcome = ParseBadOption;
        return e;
    }
    // Items come from the first /o value only.
    e.items = values.empty() ? std::vector<std::wstring>() : ExpectedItems(first);
    for (const std::wstring& item : e.items) {
        // For keyed commands, every item needs an '=' or must be csv or json.
        if (info && info->keyedExtOptions && item.find(L'=') == std::wstring::npos && !IsFormatWord(item)) {
            e.outcome = ParseRejected;
            return e;
        }
    }
    // A command whose runner is RunnerTargets reads no /o, so any item refuses the line.
    if (!e.items.empty() && info && info->runner == RunnerTargets) {
        e.outcome = ParseRejected;
        return e;
    }
    // RunCommand's own checks: a report needs no target; any other run a known match type, a
    // known command and a target.
    e.runs = (info && !info->needsTarget) || (e.matchType != MatchUnknown && info && !e.target.empty());
    return e;
}

bool SameAsExpected(const CommandOptions& options, const S_ExpectedLine& e, std::string* why)
{
    std::vector<std::wstring> items;
    for (int i = 0; i < options.extOptions.Length(); ++i) items.push_back(W(options.extOptions[i]));
    // Only the five flags the oracle follows are compared.
    const unsigned flags = options.flags & (OptAll | OptWindowTitle | OptTree | OptForce | OptRevert);
    if (W(options.target) != e.target) return Fail(why, "another target");
    if (options.matchType != e.matchType) return Fail(why, "another match type");
    if (options.command != e.command) return Fail(why, "another command");
    // The oracle marks a limit's /l with the revert bit, while the parse keeps a limit's time in
    // `limit`; that bit is dropped before comparing.
    if (flags != (e.command == CmdLimit ? e.flags & ~static_cast<unsigned>(OptRevert) : e.flags))
        return Fail(why, "other flags");
    if (options.parentMode != e.parentMode) return Fail(why, "another parent mode");
    if (items != e.items) return Fail(why, "other /o items");
    if (e.command == CmdLimit) {
        const bool timed = (e.flags & OptRevert) != 0;
        if (options.limit.cpuPercent != e.cpu || options.limit.cycleMs != e.cycle || options.limit.hold != e.hold ||
            options.limit.timed != timed || options.limit.seconds != (timed ? e.revertSeconds : 0))
            return Fail(why, "another limit");
    } else if (e.flags & OptRevert) {
        if (options.revertSeconds != e.revertSeconds || options.revertCommand != e.revertCommand)
            return Fail(why, "another revert");
    }
    return true;
}

// Words of the input as an argument vector (one word a line), parsed as vakto's entry does: the
// line is refused with a message, or runs, exactly as the options' rules say.
bool DriveCommandLine(const std::string& input, std::string* why)
{
    // The first word stands for the program; up to 48 more follow, one per input line, each
    // through WideOf so any bytes become a word.
    std::vector<std::wstring> words(1, L"vakto.exe");
    for (const std::string& line : fuzz::SplitLines(input, 48)) words.push_back(fuzz::WideOf(line));
    // Two copies: the option parser reorders the vector it reads.
    std::vector<std::vector<wchar_t>> storage, oracleStorage;
    // Each word keeps its terminating NUL; a NUL that WideOf made inside a word ends it there for
    // both parsers.
    for (const std::wstring& word : words) storage.emplace_back(word.c_str(), word.c_str() + word.size() + 1);
    oracleStorage = storage;
    std::vector<wchar_t*> argv, oracleArgv;
    for (std::vector<wchar_t>& word : storage) argv.push_back(word.data());
    for (std::vector<wchar_t>& word : oracleStorage) oracleArgv.push_back(word.data());
    // Null-terminated like a C main's argv.
    argv.push_back(nullptr);
    oracleArgv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);

    GuardCall call;
    // Returning true here means a guard's line gets no check from this reader.
    if (ParseGuardCall(argc, argv.data(), call)) return true;  // a guard's line: the guard reader's
    S_ExpectedLine expected;
    {
        // The oracle's time is not counted against the product's 100 ms.
        fuzz::C_Unclocked checking;
        expected = ExpectedLine(oracleArgv);
    }
    CommandOptions options;
    // Marked before parsing, so a refusal's message shows as growth of the scratch file.
    const long mark = OutputMark();
    const ParseOutcome outcome = ParseCommandLine(argc, argv.data(), options);
    // This driver never cancels, so ParseCancelled is always wrong.
    if (outcome == ParseCancelled) return Fail(why, "cancelled though no cancel came");
    if (outcome != expected.outcome)
        return Fail(why, "the line came to " + std::to_string(outcome) + ", not " + std::to_string(expected.outcome));
    // Every refusal must print something.
    if (outcome == ParseRejected || outcome == ParseBadOption)
        return SaidSomething(mark) ? true : Fail(why, "refused without a message");
    // Usage and the other non-run outcomes end here; only a line that runs is checked further.
    if (outcome != ParseRun) return true;
    if (!CheckParsedLine(options, why) || !SameAsExpected(options, expected, why)) return false;
    E_Text refusal = TextNoTarget;
    // RunCommandRefuses returns true for a refusal, so it must be the opposite of expected.runs.
    if (RunCommandRefuses(RowOf(options.command), options, &refusal) == expected.runs)
        return Fail(why, expected.runs ? "a good line refused by the run" : "a bad line taken by the run");
    return true;
}

// ---- Whole numbers and times ----

bool CheckWholeNumber(const std::wstring& text, std::string* why)
{
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == L' ' || text[start] == L'\t')) ++start;
    while (end > start && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    // The oracle's rules: blanks and tabs trimmed, one or more ASCII digits, a value up to
    // 0xFFFFFFFF. " 42\t" gives 42; "4294967296", "" and "  " are refused.
    bool expected = start < end;
    unsigned long long value = 0;
    for (size_t i = start; expected && i < end; ++i) {
        expected = text[i] >= L'0' && text[i] <= L'9';
        if (expected) value = value * 10 + static_cast<unsigned>(text[i] - L'0');
        // The value is checked after each digit, and the loop stops at the first excess, so
        // `value` never overflows.
        if (value > 0xFFFFFFFFULL) expected = false;
    }
    // A sentinel: a refusal must leave the output untouched.
    unsigned int got = 12345;
    const int accepted = tarnel::C_Integer::ParseWholeNumber(CText(text), &got);
    if (accepted != (expected ? 1 : 0)) return Fail(why, "ParseWholeNumber accepted " + std::to_string(accepted));
    if (accepted ? got != value : got != 12345) return Fail(why, "ParseWholeNumber value " + std::to_string(got));
    return true;
}

bool CheckParseInt(const std::wstring& text, std::string* why)
{
    const int got = tarnel::C_Integer::ParseInt(CText(text));
    // Empty text must give -1.
    if (text.empty()) return got == -1 ? true : Fail(why, "ParseInt of empty text");
    // Plain ASCII digits with an optional sign: the value, or -1 outside the 32-bit range.
    size_t i = text[0] == L'-' || text[0] == L'+' ? 1 : 0;
    // `digits` marks where the digits start, so i == digits below means none were read.
    const size_t digits = i;
    long long value = 0;
    bool big = false;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
        value = value * 10 + (text[i] - L'0');
        // Clamped at 3e9, so a long digit run cannot overflow while still counting as too big.
        if (value > 3000000000LL) big = true, value = 3000000000LL;
        ++i;
    }
    // Text with no digits, or with a non-ASCII unit right after them, is not checked. Trailing
    // ASCII is allowed: "12x" must give 12.
    if (i == digits || (i < text.size() && text[i] >= 0x80)) return true;  // not a plain number
    if (text[0] == L'-') value = -value;
    // "-2147483648" must give INT_MIN; "2147483648" and "-2147483649" must give -1.
    const long long want = big || value > INT_MAX || value < INT_MIN ? -1 : value;
    return got == want ? true : Fail(why, "ParseInt gave " + std::to_string(got) + ", not " + std::to_string(want));
}

// An /l value's time by its rules: trimmed, a number up to 2147483647 read as far as it goes
// (as _wcstoi64 reads one: "1.5h" is 1 h), and as its last character a digit or a unit letter.
RevertParse ExpectedRevertTime(const std::wstring& item, long long* seconds)
{
    // "90m" gives 5400; "1.5h" gives 3600; " 30 " gives 30; "30x" has an unknown unit.
    const std::wstring time = Trimmed(item);
    // Empty text counts as RevertMinusTime.
    if (time.empty()) return RevertMinusTime;
    const long long number = _wcstoi64(time.c_str(), nullptr, 10);
    // _wcstoi64 gives 0 for text without digits, so "h" is accepted as 0 seconds.
    if (number < 0) return RevertMinusTime;
    // _wcstoi64 saturates at its largest value on overflow, which still lands here as
    // RevertTooLong.
    if (number > 2147483647LL) return RevertTooLong;
    // The unit is the trimmed text's last character, not the one after the number: "5h2" ends in a
    // digit and gives 5 seconds.
    const wchar_t unit = time.back();
    const long long factor = unit == L'm' || unit == L'M' ? 60 : unit == L'h' || unit == L'H' ? 3600 : 1;
    if (factor == 1 && !(unit >= L'0' && unit <= L'9') && unit != L's' && unit != L'S') return RevertUnknownUnit;
    *seconds = number * factor;
    return RevertAccepted;
}

// An /l value by its rules: no item, a bad command word (told first), then the time's.
RevertParse ExpectedRevert(const std::wstring& value, int* command, long long* seconds)
{
    const std::vector<std::wstring> items = Fields(value, L',');
    if (items.empty()) return RevertMinusTime;
    // Only the second field is read as a command, and a bad one is told before any time error:
    // "x,foo" gives RevertUnknownCommand. Later fields are ignored.
    if (items.size() >= 2) {
        *command = ParseCommandKeyword(CText(items[1]));
        if (*command == CmdUnknown) return RevertUnknownCommand;
    }
    return ExpectedRevertTime(items[0], seconds);
}

bool CheckRevertValue(const std::wstring& text, std::string* why)
{
    CommandOptions options;
    options.revertCommand = CmdUnknown;
    // Sentinel values show whether a refusal wrote the record.
    options.revertSeconds = 77;
    const RevertParse result = ParseRevertOption(CText(text), options);
    int command = CmdUnknown;
    long long seconds = 77;
    // The oracle gets the text through CText, cut at its first NUL as the product sees it.
    const RevertParse expected = ExpectedRevert(W(CText(text)), &command, &seconds);
    if (result != expected)
        return Fail(why, "/l read as " + std::to_string(result) + ", not " + std::to_string(expected));
    if (!Fields(W(CText(text)), L',').empty() && !(options.flags & OptRevert))
        return Fail(why, "/l read without marking the revert");
    if (result != RevertAccepted) return true;
    if (options.revertSeconds != seconds || options.revertCommand != command)
        return Fail(why, "/l seconds " + std::to_string(options.revertSeconds));
    // Must hold up to the largest time: 2147483647 h is about 7.7e12 s, and times 1000 that still
    // fits 64 bits.
    if (RevertLimitMs(options.revertSeconds) != static_cast<unsigned long long>(options.revertSeconds) * 1000)
        return Fail(why, "wait limit differs from the time");
    if (FormatRevertDelay(options.revertSeconds).Empty()) return Fail(why, "no delay text");
    return true;
}

bool DriveNumbers(const std::string& input, std::string* why)
{
    // The input cut at its first NUL as the readers see it; the same text goes through three
    // readers.
    const std::wstring text = W(CText(fuzz::WideOf(input)));
    if (!CheckWholeNumber(text, why) || !CheckParseInt(text, why) || !CheckRevertValue(text, why)) return false;
    // The line printed before the wait, with any clock reading the system could give.
    SYSTEMTIME now;
    memset(&now, 0, sizeof now);
    // The first 16 bytes become the clock's fields, with any values; the rest stays zero.
    memcpy(&now, input.data(), input.size() < sizeof now ? input.size() : sizeof now);
    // The low 31 bits of the first four bytes as hours: bytes 02 00 00 00 give 7200 s.
    const long long seconds = static_cast<long long>(LoadLe(input, 0, 4) & 0x7FFFFFFF) * 3600;
    if (FormatRevertStart(now, seconds).Empty()) return Fail(why, "no revert start line");
    return true;
}

// ---- /o items ----

// A limit's /o items by their rules: blank items passed over, each key once, the first bad item
// deciding, a share, and both phases of the cycle at least 1 ms.
E_LimitParse ExpectedLimitItems(const std::wstring& value, int* cpu, int* cycle, int* hold)
{
    *cpu = 0;
    *cycle = kLimitDefaultCycleMs;
    *hold = HoldAlways;
    // Limit items are looked up after lowering, so "BACKGROUND" and "Cpu=5" count.
    bool cpuSeen = false, cycleSeen = false, background = false, minimized = false;
    for (const std::wstring& item : Fields(Lower(value), L',')) {
        if (Trimmed(item).empty()) continue;
        // The holds are words alone, each once.
        if (Trimmed(item) == L"background" || Trimmed(item) == L"minimized") {
            // A reference to the matching flag lets one branch serve both words.
            bool& seen = Trimmed(item) == L"background" ? background : minimized;
            if (seen) return LimitRepeatedItem;
            seen = true;
            continue;
        }
        const size_t equals = item.find(L'=');
        // Only the key is trimmed here; the number goes as it is to ParseWholeNumber, which
        // CheckWholeNumber holds to trimming, so "cpu = 30" gives 30.
        const std::wstring key = Trimmed(equals == std::wstring::npos ? item : item.substr(0, equals));
        const std::wstring number = equals == std::wstring::npos ? std::wstring() : item.substr(equals + 1);
        unsigned int n = 0;
        const bool whole = tarnel::C_Integer::ParseWholeNumber(CText(number), &n) != 0;
        if (key == L"cpu") {
            // A repeat is refused before its value is read: "cpu=5,cpu=x" gives LimitRepeatedItem.
            if (cpuSeen) return LimitRepeatedItem;
            if (!whole || n < 1 || n > 99) return LimitBadCpu;
            *cpu = static_cast<int>(n);
            cpuSeen = true;
        } else if (key == L"cycle") {
            if (cycleSeen) return LimitRepeatedItem;
            if (!whole || n < 10 || n > 1000) return LimitBadCycle;
            *cycle = static_cast<int>(n);
            cycleSeen = true;
        } else {
            // Any other key, "background=" included, is an unknown item.
            return LimitUnknownItem;
        }
    }
    // Judged only after every item: both holds together first, then a missing cpu. Cycle 10 with
    // cpu 5 gives 50, below 100, a run phase under 1 ms.
    if (background && minimized) return LimitHoldBoth;
    if (!cpuSeen) return LimitBadCpu;
    // In hundredths of a millisecond: the run phase is cycle * cpu / 100 ms.
    if (*cycle * *cpu < 100 || *cycle * (100 - *cpu) < 100) return LimitPhaseTooShort;
    *hold = background ? HoldInBackground : minimized ? HoldMinimized : HoldAlways;
    return LimitParsed;
}

bool CheckLimitItems(const std::wstring& value, std::string* why)
{
    // Sentinel values show whether a refused parse wrote anything.
    S_LimitSettings settings = {77, 777, true, 7, 77};
    const E_LimitParse result = ParseLimitItems(CText(value), settings);
    int cpu = 0, cycle = 0, hold = 0;
    const E_LimitParse expected = ExpectedLimitItems(W(CText(value)), &cpu, &cycle, &hold);
    if (result != expected)
        return Fail(why, "limit items read as " + std::to_string(result) + ", not " + std::to_string(expected));
    if (result != LimitParsed)
        return settings.cpuPercent == 77 && settings.cycleMs == 777 && settings.hold == 77
                   ? true
                   : Fail(why, "refused items half applied");
    if (settings.cpuPercent != cpu || settings.cycleMs != cycle || settings.hold != hold)
        return Fail(why, "limit items took other values");
    // Whether the value names a hold, which no other command takes.
    bool names = false;
    // A hold named in any field counts, whether or not the items parse.
    for (const std::wstring& item : Fields(W(CText(value)), L','))
        names = names || Lower(Trimmed(item)) == L"background" || Lower(Trimmed(item)) == L"minimized";
    if (NamesHoldItem(CText(value)) != names) return Fail(why, "a hold item told otherwise");
    return true;
}

// The items of the first /o value: split at commas, blank ones passed over.
std::vector<std::wstring> ExpectedItems(const std::wstring& value)
{
    // Items are kept lowered but untrimmed: " CSV " stays " csv ".
    std::vector<std::wstring> items;
    for (const std::wstring& item : Fields(Lower(value), L','))
        if (!Trimmed(item).empty()) items.push_back(item);
    return items;
}

bool IsFormatWord(const std::wstring& item) { return Trimmed(item) == L"csv" || Trimmed(item) == L"json"; }

bool CheckListItems(const std::wstring& value, std::string* why)
{
    const std::vector<std::wstring> items = ExpectedItems(W(CText(value)));
    E_TableFormat format = TableText;
    bool keyed = true;
    for (const std::wstring& item : items) {
        // When both format words appear, the later one decides the format.
        if (Trimmed(item) == L"csv") format = TableCsv;
        if (Trimmed(item) == L"json") format = TableJson;
        // One item without '=' that is no format word makes the value unkeyed.
        if (item.find(L'=') == std::wstring::npos && !IsFormatWord(item)) keyed = false;
    }
    // The same value is parsed for each command; only CmdList refuses unkeyed items.
    const CommandCode commands[] = {CmdList, CmdPort, CmdStopped, CmdLimit, CmdStop, CmdStart, CmdKill, CmdReboot};
    for (CommandCode command : commands) {
        CommandOptions options;
        options.command = command;
        // The whole value is appended as one /o value, as the parse would have stored it.
        options.extOptions.AppEnd(CText(value));
        const long mark = OutputMark();
        const bool ok = ParseExtOptions(options);
        if (ok != (command != CmdList || keyed))
            return Fail(why, ok ? "an item without '=' was taken" : "good list items refused");
        if (!ok && !SaidSomething(mark)) return Fail(why, "list items refused without a message");
        if (!ok) continue;
        std::vector<std::wstring> got;
        for (int i = 0; i < options.extOptions.Length(); ++i) got.push_back(W(options.extOptions[i]));
        if (got != items) return Fail(why, "items lost, added or changed");
        // Only the reports and the limit read /o: an item for any other command is refused.
        const long fitMark = OutputMark();
        const bool fits = ExtOptionsFitCommand(options);
        // Fits when there are no items, when the command has no row, or when its runner is not
        // RunnerTargets.
        if (fits != (items.empty() || !FindCommand(command) || FindCommand(command)->runner != RunnerTargets))
            return Fail(why, fits ? "/o items taken by a command that reads none" : "/o items refused where read");
        if (!fits && !SaidSomething(fitMark)) return Fail(why, "/o items refused without a message");
        if (TableFormatOf(options) != format) return Fail(why, "another table form than the last word asks");
        if (command == CmdList) {
            if (!CheckParsedLine(options, why)) return false;
            ListSelection selection;
            ReadListItems(options, selection);
            // Each item gives at most one pid or name.
            if (selection.pids.Count() + selection.names.Count() > static_cast<int>(items.size()))
                return Fail(why, "more selections than items");
        }
    }
    return true;
}

bool DriveItems(const std::string& input, std::string* why)
{
    // Cut at the first NUL, as a /o value reaches the readers.
    const std::wstring value = W(CText(fuzz::WideOf(input)));
    return CheckLimitItems(value, why) && CheckListItems(value, why);
}

// ---- The settings file ----

std::wstring SettingValueOf(const std::wstring& text, const std::wstring& key, bool* found = nullptr)
{
    // The first line with the key wins. Lines are trimmed of blanks, tabs, CR and LF, lines
    // starting with # or ; are skipped, and the name is lowered in ASCII only: "  HotKey = Ctrl+P
    // \r" gives "Ctrl+P".
    if (found) *found = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(L" \t\r\n");
        if (first == std::wstring::npos) continue;
        line = line.substr(first, line.find_last_not_of(L" \t\r\n") - first + 1);
        if (line[0] == L'#' || line[0] == L';') continue;
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) continue;
        std::wstring name = line.substr(0, equals);
        const size_t a = name.find_first_not_of(L" \t\r\n");
        name = a == std::wstring::npos ? std::wstring() : name.substr(a, name.find_last_not_of(L" \t\r\n") - a + 1);
        for (wchar_t& c : name) c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
        if (name != key) continue;
        std::wstring value = line.substr(equals + 1);
        if (found) *found = true;
        const size_t b = value.find_first_not_of(L" \t\r\n");
        // A value of blanks alone gives empty text, yet `found` is still set.
        return b == std::wstring::npos ? std::wstring() : value.substr(b, value.find_last_not_of(L" \t\r\n") - b + 1);
    }
    return std::wstring();
}

bool CheckHotkey(const std::wstring& value, std::string* why)
{
    // Sentinels show whether a refused parse wrote either output.
    UINT modifiers = 0xDEAD, key = 0xBEEF;
    const tarnel::E_HotkeyParse result = tarnel::common::tarnel_ParseHotkey(CText(value), &modifiers, &key);
    if (result != tarnel::HotkeyValid)
        return modifiers == 0xDEAD && key == 0xBEEF ? true : Fail(why, "a refused hotkey was half applied");
    if (modifiers & ~static_cast<UINT>(MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN))
        return Fail(why, "unknown modifier");
    // Letters and digits have virtual-key codes equal to their ASCII codes.
    const bool letter = (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9');
    const UINT named[] = {VK_PAUSE, VK_SCROLL, VK_INSERT, VK_DELETE, VK_HOME, VK_END,   VK_PRIOR, VK_NEXT,
                          VK_SPACE, VK_TAB,    VK_RETURN, VK_BACK,   VK_LEFT, VK_RIGHT, VK_UP,    VK_DOWN};
    const bool function = key >= VK_F1 && key <= VK_F24;
    if (!letter && !function && std::find(std::begin(named), std::end(named), key) == std::end(named))
        return Fail(why, "a key outside the names");
    const bool typing = letter || key == VK_SPACE || key == VK_TAB || key == VK_RETURN || key == VK_DELETE ||
                        key == VK_BACK || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    // A key that types text needs Ctrl, Alt or Win; Shift alone is not enough, so "Shift+A" must
    // be refused.
    if (typing && !(modifiers & (MOD_CONTROL | MOD_ALT | MOD_WIN))) return Fail(why, "a typing key without a modifier");
    // Any case reads the same.
    std::wstring upper = value;
    // Upper-cased with towupper under the locale wmain sets.
    for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
    UINT m2 = 0, k2 = 0;
    if (tarnel::common::tarnel_ParseHotkey(CText(upper), &m2, &k2) != result || m2 != modifiers || k2 != key)
        return Fail(why, "the hotkey reads otherwise in upper case");
    return true;
}

bool HasLoneSurrogate(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A high surrogate followed by a low one is a pair and is skipped; any other surrogate
        // unit is lone, so D C00 followed by D800 counts as lone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
}

std::string Utf8Bytes(const std::wstring& text)
{
    // Empty text gives no bytes; callers pass only text without lone surrogates (see the checks
    // that call it).
    if (text.empty()) return std::string();
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

bool DriveSettings(const std::string& input, std::string* why)
{
    // "stale" shows whether an unreadable decode clears the text.
    std::wstring text = L"stale";
    const tarnel::E_SettingsRead read = tarnel::common::tarnel_DecodeSettings(input, &text);
    if (read == tarnel::SettingsUnreadable) return text.empty() ? true : Fail(why, "an unreadable file left text");
    if (read != tarnel::SettingsRead) return Fail(why, "decode gave " + std::to_string(read));
    for (const char* key : {"hotkey", "language"}) {
        std::wstring name;
        for (const char* p = key; *p; ++p) name += static_cast<wchar_t>(*p);
        const std::wstring value = W(tarnel::common::tarnel_SettingValue(text, key));
        // The oracle's value is cut at its first NUL to match what the product returns.
        if (value != W(CText(SettingValueOf(text, name))))
            return Fail(why, std::string("the value of ") + key + " differs");
        if (name == L"hotkey" && !CheckHotkey(value, why)) return false;
        // Every value, the hotkey's included, goes through the language word parser, which must
        // give one of its three words.
        const tarnel::E_LanguageWord word = tarnel::common::tarnel_ParseLanguageWord(value.c_str());
        if (word != tarnel::LanguageWordNone && word != tarnel::LanguageWordJapanese &&
            word != tarnel::LanguageWordEnglish)
            return Fail(why, "language word out of range");
    }
    // The GUI's settings: a language line, even an empty one, is told; a bad one is refused.
    const tarnel::tag_GuiSettings settings = tarnel::common::tarnel_ParseGuiSettings(text);
    bool languageLine = false;
    SettingValueOf(text, L"language", &languageLine);
    // bLanguage is set exactly when a line with the key language exists, even with an empty value.
    if ((settings.bLanguage != 0) != languageLine) return Fail(why, "a language line found otherwise");
    int refused = 7;
    const tarnel::E_LanguageWord language = tarnel::common::tarnel_LanguageOfSettings(settings, &refused);
    // refused is 1 only when a language line's word is none; the sentinel 7 shows whether it was
    // written at all.
    if (refused != (languageLine && language == tarnel::LanguageWordNone ? 1 : 0))
        return Fail(why, "a language line refused otherwise");
    // The hotkey: valid, none, or told as the setting it is (Pause without one).
    UINT modifiers = 0, key = 0;
    C_WString setting;
    const tarnel::E_SettingsRead hotkey = tarnel::common::tarnel_HotkeyOfSettings(settings, &modifiers, &key, &setting);
    // An empty hotkey setting is told as "Pause".
    const std::wstring wanted = W(settings.hotkey).empty() ? std::wstring(L"Pause") : W(settings.hotkey);
    if (W(setting) != wanted) return Fail(why, "the hotkey told as another setting");
    if (hotkey != tarnel::SettingsRead && hotkey != tarnel::SettingsInvalid)
        return Fail(why, "hotkey read as unreadable");
    // Shown whole, or its first 40 units and "..." (39 where the 40th would split a pair).
    const std::wstring shown = W(tarnel::common::tarnel_ShownSetting(setting));
    const size_t most = static_cast<size_t>(tarnel::kShownSettingLength);
    if (wanted.size() <= most
            ? shown != wanted
            : shown != wanted.substr(0, most) + L"..." && shown != wanted.substr(0, most - 1) + L"...")
        return Fail(why, "a setting shown as other text");
    // The unit just before "..." must not be a high surrogate, or the shown text would end inside
    // a pair.
    if (wanted.size() > most && shown.size() >= 4 && shown[shown.size() - 4] >= 0xD800 &&
        shown[shown.size() - 4] <= 0xDBFF)
        return Fail(why, "a shown setting ends in half a pair");
    // The same text saved by Notepad as UTF-16 or as UTF-8 with its BOM reads the same.
    std::string utf16 = "\xFF\xFE";
    // Each unit becomes two bytes, low byte first, after FF FE; lone surrogates and NULs are kept,
    // so this form can carry any text.
    for (wchar_t c : text) utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    std::wstring again;
    if (tarnel::common::tarnel_DecodeSettings(utf16, &again) != tarnel::SettingsRead || again != text)
        return Fail(why, "the text as UTF-16 reads otherwise");
    // The UTF-8 form is checked only for text without lone surrogates or NULs, since those could
    // not come back through that encoding unchanged.
    if (!HasLoneSurrogate(text) && text.find(L'\0') == std::wstring::npos) {
        if (tarnel::common::tarnel_DecodeSettings("\xEF\xBB\xBF" + Utf8Bytes(text), &again) != tarnel::SettingsRead ||
            again != text)
            return Fail(why, "the text as UTF-8 reads otherwise");
    }
    return true;
}

// ---- The journal ----

C_WString TitleOf(const std::string& bytes)
{
    // Empty bytes give an empty title. The converted text ends at its first NUL when handed to
    // C_WString.
    if (bytes.empty()) return C_WString();
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    return C_WString(wide.data());
}

// The rows a journal's text holds, read by the format's own rules.
void ReferenceJournal(const std::string& text, std::vector<tag_JournalEntry>* entries,
                      std::vector<tag_RunningTool>* tools)
{
    // Every line is read (no cap), with its CR removed; a line needs two tabs.
    // "884\t1335\tNotepad" gives pid 884, time 1335 and a title that may itself hold tabs.
    for (std::string line : fuzz::SplitLines(text, ~static_cast<size_t>(0))) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;
        unsigned long long pid = 0, created = 0;
        // The pid has 1 to 10 digits and must lie in 1..0xFFFFFFFF; the time has up to 20 digits
        // and may be 0.
        if (Decimal(line.substr(0, tab1), 10, &pid) && pid != 0 && pid <= 0xFFFFFFFFULL &&
            Decimal(line.substr(tab1 + 1, tab2 - tab1 - 1), 20, &created))
            entries->push_back(tag_JournalEntry{static_cast<DWORD>(pid), created, TitleOf(line.substr(tab2 + 1))});
        // A "tool" line never yields an entry too, since "tool" is no decimal pid. Its three
        // numbers must all be nonzero.
        if (line.compare(0, 5, "tool\t") != 0) continue;
        const size_t t1 = line.find('\t', 5);
        const size_t t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        unsigned long long target = 0, tool = 0, started = 0;
        if (Decimal(line.substr(5, t1 - 5), 10, &target) && target && target <= 0xFFFFFFFFULL &&
            Decimal(line.substr(t1 + 1, t2 - t1 - 1), 10, &tool) && tool && tool <= 0xFFFFFFFFULL &&
            Decimal(line.substr(t2 + 1), 20, &started) && started)
            tools->push_back(tag_RunningTool{static_cast<DWORD>(target), static_cast<DWORD>(tool), started});
    }
}

// Titles as the journal writes them: line breaks and tabs become blanks.
std::wstring Written(const C_WString& title)
{
    // Journal titles are compared this way after a write, since the writer turns these characters
    // into blanks.
    std::wstring text = W(title);
    std::replace(text.begin(), text.end(), L'\r', L' ');
    std::replace(text.begin(), text.end(), L'\n', L' ');
    std::replace(text.begin(), text.end(), L'\t', L' ');
    return text;
}

bool SameRows(const std::vector<tag_JournalEntry>& a, const std::vector<tag_JournalEntry>& b, bool written,
              std::string* why, const char* what)
{
    if (a.size() != b.size())
        return Fail(why,
                    std::string(what) + ": " + std::to_string(a.size()) + " rows, not " + std::to_string(b.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        // With `written`, titles are compared as the writer puts them; otherwise unit for unit.
        const bool title = written ? Written(a[i].title) == Written(b[i].title) : W(a[i].title) == W(b[i].title);
        if (a[i].dwPid != b[i].dwPid || a[i].ullCreated != b[i].ullCreated || !title)
            return Fail(why, std::string(what) + ": row " + std::to_string(i) + " differs (" +
                                 std::to_string(a[i].dwPid) + "/" + std::to_string(a[i].ullCreated) + " vs " +
                                 std::to_string(b[i].dwPid) + "/" + std::to_string(b[i].ullCreated) + ")");
    }
    return true;
}

bool SameTools(const std::vector<tag_RunningTool>& a, const std::vector<tag_RunningTool>& b, std::string* why,
               const char* what)
{
    // Tool records are compared field by field, in order.
    bool same = a.size() == b.size();
    for (size_t i = 0; same && i < a.size(); ++i)
        same = a[i].dwTargetPid == b[i].dwTargetPid && a[i].dwToolPid == b[i].dwToolPid &&
               a[i].ullToolCreated == b[i].ullToolCreated;
    return same ? true : Fail(why, std::string(what) + ": tool lines differ");
}

// The rows of a journal file's bytes as C_Journal::Load reads them: its text decoded (UTF-8 with or
// without BOM, UTF-16 LE with BOM, else the code page), then lines of UTF-8. False when the bytes
// are no text.
bool RowsOfFile(const std::string& bytes, std::vector<tag_JournalEntry>* entries, std::vector<tag_RunningTool>* tools)
{
    std::wstring text;
    if (!tarnel::common::tarnel_DecodeText(bytes, &text)) return false;
    // The decoded text goes back to UTF-8, so both parsers read the same bytes whatever the file's
    // encoding.
    const std::string utf8 = Utf8Bytes(text);
    *entries = tarnel::common::tarnel_ParseJournal(utf8);
    *tools = tarnel::common::tarnel_ParseRunningTools(utf8);
    return true;
}

// The bytes cut after their last whole line: a prefix that ends at a line feed of the text (or
// holds no line at all), with none in what was cut off.
bool CheckWholeLines(const std::string& bytes, std::string* why)
{
    // "a\nb\nc" must be cut to "a\nb\n"; "abc" must be cut to "".
    const std::string cut = tarnel::common::tarnel_WholeLines(bytes);
    if (cut.size() > bytes.size() || bytes.compare(0, cut.size(), cut) != 0) return Fail(why, "whole lines no prefix");
    const bool utf16 = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE';
    if (!utf16) {
        if (!cut.empty() && cut.back() != '\n') return Fail(why, "whole lines end amid a line");
        return bytes.find('\n', cut.size()) == std::string::npos ? true : Fail(why, "a whole line cut off");
    }
    // A UTF-16 cut keeps its BOM and whole units; past the BOM it ends in the unit 0A 00.
    if (cut.size() < 2 || cut.size() % 2 != 0) return Fail(why, "UTF-16 whole lines cut in a unit");
    if (cut.size() > 2 && (cut[cut.size() - 2] != '\n' || cut.back() != '\0'))
        return Fail(why, "UTF-16 whole lines end amid a line");
    // Starts at the cut's even offset, so every pair read is a whole unit.
    for (size_t i = cut.size(); i + 1 < bytes.size(); i += 2)
        if (bytes[i] == '\n' && bytes[i + 1] == '\0') return Fail(why, "a whole UTF-16 line cut off");
    return true;
}

// Now and then the bytes as the journal's file: loaded, and saved only where it was read whole.
bool CheckJournalFile(const std::string& input, bool text, const std::vector<tag_JournalEntry>& entries,
                      const std::vector<tag_RunningTool>& tools, std::string* why)
{
    // The file work and everything after it is checking time, not the reader's.
    fuzz::C_Unclocked files;
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"fzj", 0, path))
        return Fail(why, "no scratch file");
    const std::wstring file(path);
    // An empty input makes an empty file without a write; otherwise every byte must be written.
    const auto write = [&file](const std::string& bytes) {
        tarnel::C_Handle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD put = 0;
        return out.IsValid() &&
               (bytes.empty() || WriteFile(out.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)) &&
               put == bytes.size();
    };
    const auto read = [&file]() {
        std::string bytes;
        // Reads up to 1 MB, more than any journal input (its limit is 16384 bytes).
        tarnel::tarnel_ReadFileBytes(C_WString(file.c_str()), 1 << 20, 0, &bytes);
        return bytes;
    };
    bool ok = write(input);
    // When the write fails the reason is set but no return happens: the load is skipped, and the
    // scratch files are still deleted below.
    if (!ok) why->assign("the scratch file could not be written");
    tarnel::C_Journal journal{C_WString(file.c_str())};
    std::vector<tag_JournalEntry> loaded;
    std::vector<tag_RunningTool> loadedTools;
    const tarnel::E_JournalRead result = ok ? journal.Load(loaded, loadedTools) : tarnel::JournalUnreadable;
    if (ok && !text) {
        // No text: nothing read, and the file is never saved over.
        if (result != tarnel::JournalUnreadable || !loaded.empty() || journal.MayReplace())
            ok = Fail(why, "a file that is no text was read");
        else if (journal.Save(entries, tools) || read() != input)
            ok = Fail(why, "a file that is no text was saved over");
    } else if (ok) {
        if (result != tarnel::JournalWhole) ok = Fail(why, "a journal that is text not read whole");
        if (ok) ok = SameRows(entries, loaded, false, why, "loaded") && SameTools(tools, loadedTools, why, "loaded");
        // A save of rows read whole must leave exactly the text tarnel_FormatJournal gives for
        // them.
        if (ok && (!journal.Save(entries, tools) || read() != tarnel::common::tarnel_FormatJournal(entries, tools)))
            ok = Fail(why, "a journal read whole was not saved as written");
    }
    // The scratch file and its ".new" neighbour are deleted whatever the outcome.
    DeleteFileW(file.c_str());
    DeleteFileW((file + L".new").c_str());
    return ok;
}

bool DriveJournal(const std::string& input, std::string* why)
{
    using namespace tarnel::common;
    // The lines' own reader on any bytes.
    {
        std::vector<tag_JournalEntry> expected;
        std::vector<tag_RunningTool> expectedTools;
        ReferenceJournal(input, &expected, &expectedTools);
        // The product's line parser on the raw bytes must match the reference, whatever the bytes
        // are.
        if (!SameRows(expected, tarnel_ParseJournal(input), false, why, "lines") ||
            !SameTools(expectedTools, tarnel_ParseRunningTools(input), why, "lines"))
            return false;
    }
    if (!CheckWholeLines(input, why)) return false;
    // The file's bytes as a load reads them.
    std::vector<tag_JournalEntry> read;
    std::vector<tag_RunningTool> tools;
    const bool text = RowsOfFile(input, &read, &tools);
    // Bytes that are no text must give no rows at all.
    if (!text && (!read.empty() || !tools.empty())) return Fail(why, "rows of bytes that are no text");
    if (text) {
        std::wstring decoded;
        // Decoded once more to give the reference the same text the load read.
        tarnel_DecodeText(input, &decoded);
        std::vector<tag_JournalEntry> expected;
        std::vector<tag_RunningTool> expectedTools;
        ReferenceJournal(Utf8Bytes(decoded), &expected, &expectedTools);
        if (!SameRows(expected, read, false, why, "read") || !SameTools(expectedTools, tools, why, "read"))
            return false;
    }
    // Written back and read again: the same rows (titles as the writer puts them), and the same
    // once an editor has saved the file as UTF-16 or as UTF-8 with its BOM.
    const std::string written = tarnel_FormatJournal(read, tools);
    std::wstring writtenText;
    if (!tarnel_DecodeText(written, &writtenText)) return Fail(why, "a written journal is no text");
    std::string utf16 = "\xFF\xFE";
    // Built unit by unit, as in DriveSettings.
    for (wchar_t c : writtenText) utf16 += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const std::pair<const char*, std::string> saved[] = {{"written and read again", written},
                                                         {"saved as UTF-16", utf16},
                                                         {"saved with a BOM", "\xEF\xBB\xBF" + written}};
    for (const auto& form : saved) {
        std::vector<tag_JournalEntry> again;
        std::vector<tag_RunningTool> againTools;
        if (!RowsOfFile(form.second, &again, &againTools)) return Fail(why, std::string(form.first) + ": no text");
        if (!SameRows(read, again, true, why, form.first) || !SameTools(tools, againTools, why, form.first))
            return false;
        // Writing the rows read back must reproduce the first write byte for byte, so the format
        // is stable after one round.
        if (tarnel_FormatJournal(again, againTools) != written) return Fail(why, "a second write differs");
    }
    // What a reader acts on: known times, each process once, within the cap.
    size_t cut = 0;
    // A cap of 3: at most three rows, each with a time, and no pid and time pair twice.
    const std::vector<tag_JournalEntry> usable = tarnel_UsableEntries(read, 3, &cut);
    if (usable.size() > 3) return Fail(why, "more usable rows than the cap");
    for (size_t i = 0; i < usable.size(); ++i) {
        if (usable[i].ullCreated == 0) return Fail(why, "a usable row without a time");
        for (size_t k = 0; k < i; ++k)
            if (usable[k].dwPid == usable[i].dwPid && usable[k].ullCreated == usable[i].ullCreated)
                return Fail(why, "a process usable twice");
    }
    // Every usable row must be gone from what is left.
    const std::vector<tag_JournalEntry> left = tarnel_RemoveEntries(read, usable);
    for (const tag_JournalEntry& entry : left)
        for (const tag_JournalEntry& done : usable)
            if (entry.dwPid == done.dwPid && entry.ullCreated == done.ullCreated)
                return Fail(why, "a dealt-with row stayed");
    // One input in 16, chosen by the input's own hash, so a saved failure takes the same path when
    // run again.
    if (std::hash<std::string>()(input) % 16 == 0) return CheckJournalFile(input, text, read, tools, why);
    return true;
}

// ---- netstat's output ----

class C_FakeCommandLines : public I_CommandLineSource {
public:
    virtual int CommandLine(const unsigned long& pid, C_WString* path)
    {
        // Pids that are multiples of 3 (0, 3120, 65535 in Snapshot) get no command line. 884 gets
        // one with quotes, CR, LF and a tab; the others a quoted non-ASCII path with a lone
        // surrogate.
        if (pid % 3 == 0) return 0;
        *path = pid == 884 ? C_WString(L"C:\\Windows\\system32\\svchost.exe -k \"net,svcs\"\r\n\t")
                           : C_WString(L"\"C:\\Program Files\\無題\\a.exe\" /x \xD800 end");
        return 1;
    }
};

const FportInfoList& Snapshot()
{
    // Built on the first call and shared by all inputs. It holds pid 0, and pid 884 twice under
    // two names.
    static FportInfoList list;
    if (list.Count() == 0) {
        const struct {
            unsigned long pid;
            const wchar_t* name;
        } records[] = {{0, L"[System Process]"}, {4, L"System"},        {884, L"svchost.exe"}, {1460, L"svc.EXE.exe"},
                       {2200, L"mdns.exe"},      {3120, L"メモ帳.exe"}, {65535, L"x"},         {884, L"duplicate.exe"}};
        for (const auto& r : records) {
            tarnel::common::Pointer<FportInfo> info;
            info.Attach(new FportInfo(C_WString(r.name), r.pid), true, 1, false);
            list.Append(info);
        }
    }
    return list;
}

bool SameTables(const FportTables& a, const FportTables& b, bool addresses, std::string* why, const char* what)
{
    // Addresses are compared only where both sides keep them (pieces against whole); the oracle
    // comparison passes false.
    if (a.processWidth != b.processWidth) return Fail(why, std::string(what) + ": process widths differ");
    const FportLineArray* x[2] = {&a.tcp, &a.udp};
    const FportLineArray* y[2] = {&b.tcp, &b.udp};
    for (int t = 0; t < 2; ++t) {
        FportLineArray& p = const_cast<FportLineArray&>(*x[t]);
        FportLineArray& q = const_cast<FportLineArray&>(*y[t]);
        if (p.Count() != q.Count())
            return Fail(why, std::string(what) + ": " + (t ? "udp" : "tcp") + " has " + std::to_string(p.Count()) +
                                 " rows, not " + std::to_string(q.Count()));
        for (int i = 0; i < p.Count(); ++i) {
            const FportLineState& r = *p.At(i);
            const FportLineState& s = *q.At(i);
            bool same = r.port == s.port && r.pid == s.pid && W(r.proto) == W(s.proto) && W(r.state) == W(s.state) &&
                        W(r.process) == W(s.process) && W(r.path) == W(s.path);
            if (addresses)
                same = same && W(r.localAddress) == W(s.localAddress) && W(r.remoteAddress) == W(s.remoteAddress);
            if (!same) return Fail(why, std::string(what) + ": row " + std::to_string(i) + " differs");
            // Ports must rise strictly in each table: one row per port.
            if (r.port < 0 || r.port > 65535 || (i > 0 && p.At(i - 1)->port >= r.port))
                return Fail(why, std::string(what) + ": ports not one each, in order");
        }
    }
    return true;
}

// Whether the bytes before the first NUL byte decode to a NUL unit.
bool DecodesToNul(const std::string& bytes, unsigned codePage)
{
    // Only the bytes before the first NUL byte are decoded.
    const int count = static_cast<int>(strnlen(bytes.c_str(), bytes.size()));
    if (count == 0) return false;
    // No bytes, or a failed conversion, count as no NUL.
    const int units = MultiByteToWideChar(codePage, 0, bytes.data(), count, nullptr, 0);
    if (units <= 0) return false;
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    MultiByteToWideChar(codePage, 0, bytes.data(), count, wide.data(), units);
    return std::find(wide.begin(), wide.end(), L'\0') != wide.end();
}

// The code page comes from the first byte, the pieces' sizes from the rest of the input.
bool DriveNetstat(const std::string& input, std::string* why)
{
    static const unsigned kCodePages[] = {932, 437, 1252, 65001, 936, 949, 850, 20127};
    // The first byte modulo 8 picks the code page: byte 0x0B picks index 3, 65001. An empty input
    // uses 932 with empty output.
    const unsigned codePage = input.empty() ? 932 : kCodePages[static_cast<unsigned char>(input[0]) % 8];
    const std::string output = input.empty() ? input : input.substr(1);
    C_FakeCommandLines lines;
    FportTables oracle, whole, pieces;
    int oracleResult = 0;
    {
        fuzz::C_Unclocked checking;
        // The testsupport oracle's time is not counted.
        oracleResult =
            testsupport::OracleBuildPortTables(C_String(output.c_str()), codePage, Snapshot(), &lines, &oracle);
    }
    const int wholeResult = BuildPortTables(C_String(output.c_str()), codePage, Snapshot(), &lines, &whole);
    // The oracle cut its text at a NUL that decoding made of another byte (US-ASCII turns 0x80
    // into U+0000), losing the lines after it; the stream keeps them. Only other texts compare.
    if (!DecodesToNul(output, codePage)) {
        // Only where decoding makes no NUL from another byte must the oracle and the product
        // agree.
        if (oracleResult != wholeResult) return Fail(why, "the stream and the oracle disagree on a table");
        if (!SameTables(oracle, whole, false, why, "whole vs oracle")) return false;
    }
    // Any cutting into pieces gives the same tables: one byte, a few, or large blocks.
    fuzz::C_Random random(std::hash<std::string>()(input) | 1);
    // Seeded from the input's own hash, so a saved input is cut the same way when run again.
    C_PortTableStream stream(codePage);
    stream.KeepAddresses();
    for (size_t at = 0; at < output.size();) {
        const size_t kind = random.Below(4);
        // Each piece is one byte, 1 to 8, 1 to 300, or 1 to 70000 bytes, each kind one time in
        // four; the last piece is shortened to what remains.
        size_t n = kind == 0   ? 1
                   : kind == 1 ? 1 + random.Below(8)
                   : kind == 2 ? 1 + random.Below(300)
                               : 1 + random.Below(70000);
        if (n > output.size() - at) n = output.size() - at;
        stream.Take(output.data() + at, static_cast<int>(n));
        at += n;
    }
    // However the text was cut, Finish must give the same result as the single call.
    if (stream.Finish(Snapshot(), &lines, &pieces) != wholeResult)
        return Fail(why, "pieces and whole disagree on a table");
    if (!SameTables(whole, pieces, true, why, "pieces vs whole")) return false;
    // The rows as printed and as tables for scripts.
    fuzz::C_Unclocked checking;
    for (int i = 0; i < whole.tcp.Count(); ++i)
        if (FormatPortRow(whole.processWidth, *whole.tcp.At(i)).Empty()) return Fail(why, "an empty printed row");
    // The CSV must parse; the JSON is parsed allowing lone surrogate escapes, since the fake
    // command lines hold U+D800.
    const S_Table table = PortMapTable(whole, true);
    std::vector<std::vector<std::string>> records;
    testsupport::JsonValue json;
    std::string error;
    if (!testsupport::ParseCsv(FormatCsv(table), &records, &error)) return Fail(why, "port map CSV: " + error);
    // A command line may hold a lone surrogate: JSON keeps it as its escape.
    if (!testsupport::ParseJsonWithLoneSurrogates(FormatJson(table), &json, &error))
        return Fail(why, "port map JSON: " + error);
    return true;
}

// ---- The guards' argument lines and the limit guard's table ----

bool DriveGuardArguments(const std::string& input, std::string* why)
{
    std::vector<std::wstring> words(1, L"vakto.exe");
    // Up to 10 words after the program's, each cut at its first NUL.
    for (const std::string& line : fuzz::SplitLines(input, 10)) words.push_back(W(CText(fuzz::WideOf(line))));
    std::vector<std::vector<wchar_t>> storage;
    for (const std::wstring& word : words) storage.emplace_back(word.c_str(), word.c_str() + word.size() + 1);
    std::vector<wchar_t*> argv;
    for (std::vector<wchar_t>& word : storage) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // The call's own rules: the hidden word, then four (a limit's: five) plain decimal numbers
    // that fit 64 bits (leading zeros allowed).
    const bool limit = argc > 1 && words[1] == kLimitGuardArgument;
    // A revert guard takes exactly 6 words: the program, the hidden word and four numbers; a limit
    // guard takes 7.
    bool expected = argc == (limit ? 7 : 6) && (limit || words[1] == kRevertGuardArgument);
    unsigned long long numbers[5] = {0, 0, 0, 0, 0};
    // Through Narrow, so a non-ASCII digit fails; up to 256 digits are allowed, so leading zeros
    // pass as long as the value fits 64 bits.
    for (int i = 2; expected && i < argc; ++i) expected = Decimal(Narrow(words[i]), 256, &numbers[i - 2]);
    // The first number must be nonzero and fit 32 bits; a limit's fifth must be nonzero.
    if (expected) expected = numbers[0] != 0 && numbers[0] <= 0xFFFFFFFFULL && (!limit || numbers[4] != 0);
    GuardCall call;
    // Filled with 0xA5, so a field the parse leaves unset cannot match by chance: a revert call
    // must still set slots to 0.
    memset(&call, 0xA5, sizeof call);
    const bool accepted = ParseGuardCall(argc, argv.data(), call);
    if (accepted != expected) return Fail(why, accepted ? "a guard call accepted" : "a guard call refused");
    if (accepted && (call.vaktoPid != numbers[0] || call.vaktoCreated != numbers[1] || call.pipe != numbers[2] ||
                     call.ready != numbers[3] || call.slots != numbers[4]))
        return Fail(why, "a guard call read other numbers");

    // vaktogui's guard: "/guard PID CREATED" read back from what it writes.
    const std::wstring line = W(CText(fuzz::WideOf(input)));
    // Sentinels of 7 show whether a refused line wrote anything.
    DWORD pid = 7;
    ULONGLONG created = 7;
    if (tarnel::common::tarnel_ParseGuardArguments(line.c_str(), &pid, &created)) {
        if (pid == 0) return Fail(why, "a GUI guard for process 0");
        DWORD pid2 = 0;
        ULONGLONG created2 = 0;
        // Whatever line was read, the line written from its numbers must read back to the same
        // numbers.
        const C_WString written = tarnel::common::tarnel_GuardArguments(pid, created);
        if (!tarnel::common::tarnel_ParseGuardArguments(written.GetString(), &pid2, &created2) || pid2 != pid ||
            created2 != created)
            return Fail(why, "a GUI guard's line does not read back");
        // Each unit of an accepted line must be one of "/guard", a blank, a tab or a digit.
        for (wchar_t c : line)
            if (!wcschr(L"/guard \t0123456789", c)) return Fail(why, "a GUI guard line with other text accepted");
    } else if (pid != 7 || created != 7) {
        return Fail(why, "a refused GUI guard line was half applied");
    }
    return true;
}

// The byte size of a whole slot table; a shorter input names no slot.
const size_t kSlotTableBytes = kLimitSlotCount * sizeof(S_LimitSlot);

// What a guard must weigh for a thaw: each slot in a freezing, frozen or thawing phase, the
// first of those that name a handle, never a pseudo handle.
std::vector<std::pair<HANDLE, LONG>> ExpectedSlots(const std::string& input)
{
    std::vector<std::pair<HANDLE, LONG>> expected;
    if (input.size() < kSlotTableBytes) return expected;
    std::vector<HANDLE> named;
    for (size_t i = 0; i < kLimitSlotCount; ++i) {
        const LONG phase = static_cast<LONG>(LoadLe(input, i * 8, 4));
        const LONG handle = static_cast<LONG>(LoadLe(input, i * 8 + 4, 4));
        // Only a freezing, frozen or thawing phase with a positive handle counts, and a repeated
        // handle keeps its first phase. SlotSeeds' table gives 0x1C4 frozen, 0x1CC freezing and
        // 0x2A0 thawing; the running slot and the second 0x1C4 drop out.
        if ((phase != PhaseFreezing && phase != PhaseFrozen && phase != PhaseThawing) || handle <= 0) continue;
        HANDLE value = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(handle));
        if (std::find(named.begin(), named.end(), value) != named.end()) continue;
        named.push_back(value);
        expected.push_back(std::make_pair(value, phase));
    }
    return expected;
}

std::vector<std::pair<HANDLE, LONG>> Pairs(const std::vector<S_SlotLeft>& slots)
{
    std::vector<std::pair<HANDLE, LONG>> pairs;
    for (const S_SlotLeft& slot : slots) pairs.push_back(std::make_pair(slot.process, slot.phase));
    return pairs;
}

bool DriveSlotTable(const std::string& input, std::string* why)
{
    const std::vector<std::pair<HANDLE, LONG>> expected = ExpectedSlots(input);
    // A zeroed, aligned LONG buffer with room for a rounded-up last word; the size passed is still
    // the input's.
    std::vector<LONG> table((input.size() + 3) / 4 + 1, 0);
    if (!input.empty()) memcpy(table.data(), input.data(), input.size());
    if (Pairs(FrozenSlotsIn(table.data(), input.size())) != expected)
        return Fail(why, "other targets weighed than the limit may have left frozen");
    // Now and then through a real mapping of the input's size.
    if (input.empty() || std::hash<std::string>()(input) % 8 != 0) return true;
    // One nonempty input in eight, chosen by its hash, goes through a real mapping of its size.
    tarnel::C_Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                static_cast<DWORD>(input.size()), nullptr));
    if (!mapping.IsValid()) return Fail(why, "no mapping could be made");
    void* view = MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, input.size());
    if (!view) return Fail(why, "the mapping could not be viewed");
    memcpy(view, input.data(), input.size());
    // Unmapped before FrozenSlotsOf, which is given the mapping handle rather than a view.
    UnmapViewOfFile(view);
    // A mapping is made of whole pages: where the system lets a short one be viewed as a whole
    // table (Wine does), the rest of its last page reads as zeros.
    const std::vector<std::pair<HANDLE, LONG>> mapped = Pairs(FrozenSlotsOf(mapping.Get()));
    std::string paged = input;
    // Rounded up to whole pages: 100 bytes become 4096.
    paged.resize((input.size() + 4095) / 4096 * 4096, '\0');
    if (mapped != expected && mapped != ExpectedSlots(paged)) return Fail(why, "the mapped table gives other targets");
    return true;
}

// ---- A stop's thread table ----

// An input: byte 0 the slots of the first chunk, then per slot its handle, state and before words
// and the thread's count as the guard would read it now; a slot cut short ends the second chunk.
const size_t kThreadRecordBytes = 16;

// A slot's three words as the table holds them, plus the thread's count as the guard would read
// it.
struct S_ThreadRecord {
    LONG handle, state, before, now;
};

std::vector<S_ThreadRecord> ThreadRecords(const std::string& input)
{
    std::vector<S_ThreadRecord> records;
    // A slot without its count after it is read with a count of 0.
    for (size_t at = 1; at + sizeof(S_ThreadSlot) <= input.size(); at += kThreadRecordBytes) {
        // Records start at byte 1 and come every kThreadRecordBytes bytes while a whole
        // S_ThreadSlot fits from that point.
        const S_ThreadRecord record = {
            static_cast<LONG>(LoadLe(input, at, 4)), static_cast<LONG>(LoadLe(input, at + 4, 4)),
            static_cast<LONG>(LoadLe(input, at + 8, 4)), static_cast<LONG>(LoadLe(input, at + 12, 4))};
        records.push_back(record);
    }
    return records;
}

// The guard may resume a thread no more often than the system lets one be suspended.
bool OwedWithinRules(const S_ThreadRecord& slot, int owed, std::string* why)
{
    // The result must lie in 0..MAXIMUM_SUSPEND_COUNT whatever the slot says.
    if (owed < 0 || owed > MAXIMUM_SUSPEND_COUNT) return Fail(why, "more resumes owed than a stop can hold");
    // The state's bits above the lowest two hold the suspends held, and the lowest two the act in
    // flight. A held count out of range gets no further rule.
    const LONG held = slot.state >> 2;
    if (held < 0 || held > MAXIMUM_SUSPEND_COUNT) return true;
    // A table vakto can write: what it says, and an act in flight told by the count.
    const bool known = slot.before >= 0 && slot.now >= 0;
    int expected = held;
    // A suspend took effect when the count rose past `before`, or when the count is unknown: held
    // 2, before 5 and now 6 owe 3.
    if ((slot.state & 3) == SlotSuspending && (!known || slot.now > slot.before)) expected = held + 1;
    // A resume took effect when the count fell, which lowers a nonzero held count by one.
    if ((slot.state & 3) == SlotResuming && known && slot.now < slot.before && held > 0) expected = held - 1;
    if (owed != std::min(expected, static_cast<int>(MAXIMUM_SUSPEND_COUNT)))
        return Fail(why, "a sound slot owed other resumes than it says");
    return true;
}

bool DriveThreadSlots(const std::string& input, std::string* why)
{
    const std::vector<S_ThreadRecord> records = ThreadRecords(input);
    // The first byte is how many records go into the first chunk, capped at the number of records.
    const size_t first = std::min<size_t>(input.empty() ? 0 : static_cast<unsigned char>(input[0]), records.size());
    // `tail` ends the whole records; `cut` is what follows. 38 bytes with two records give tail 33
    // and cut 5.
    const size_t tail = 1 + records.size() * kThreadRecordBytes;
    const size_t cut = input.size() > tail ? input.size() - tail : 0;
    // Each chunk's slots as the table holds them, the second ending in the slot cut short.
    std::vector<S_ThreadSlot> chunks[2];
    for (size_t i = 0; i < records.size(); ++i) {
        // The count is not part of the table; it is only what the guard would read.
        const S_ThreadSlot slot = {records[i].handle, records[i].state, records[i].before};
        chunks[i < first ? 0 : 1].push_back(slot);
    }
    // The cut-short slot counts only its cut bytes, so HeldSlotsIn sees a partial slot at the end
    // of chunk two.
    size_t bytes[2] = {chunks[0].size() * sizeof(S_ThreadSlot), chunks[1].size() * sizeof(S_ThreadSlot) + cut};
    if (cut > 0) {
        S_ThreadSlot partial = {0, 0, 0};
        memcpy(&partial, input.data() + tail, cut);
        chunks[1].push_back(partial);
    }
    // What the guard must weigh: the whole slots that name a real copy, each value at its first.
    std::vector<S_ThreadRecord> expected;
    std::vector<LONG> named;
    for (const S_ThreadRecord& record : records) {
        // The partial slot never appears in `expected`, so the guard must pass over it.
        if (record.handle <= 0 || std::find(named.begin(), named.end(), record.handle) != named.end()) continue;
        named.push_back(record.handle);
        expected.push_back(record);
    }
    // Shared by both chunks, so a handle weighed in chunk one is not weighed again in chunk two.
    std::unordered_set<LONG> weighed;
    std::vector<S_SlotHeld> held;
    for (size_t c = 0; c < 2; ++c) {
        const std::vector<S_SlotHeld> part = HeldSlotsIn(chunks[c].data(), bytes[c], weighed);
        held.insert(held.end(), part.begin(), part.end());
    }
    if (held.size() != expected.size()) return Fail(why, "other slots weighed than the stop's own copies, once each");
    for (size_t i = 0; i < held.size(); ++i) {
        const S_ThreadRecord& slot = expected[i];
        if (held[i].thread != reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(slot.handle)) ||
            held[i].state != slot.state || held[i].before != slot.before)
            return Fail(why, "a slot weighed with other words than its first slot's");
        // The count is read only for an act in flight, as the guard reads it.
        const long now = (slot.state & 3) != SlotIdle ? slot.now : -1;
        // An idle slot's count is given as -1, since the guard does not read it.
        const S_ThreadRecord seen = {slot.handle, slot.state, slot.before, now};
        if (!OwedWithinRules(seen, OwedResumes(held[i].state, held[i].before, now), why)) return false;
    }
    return true;
}

// ---- The tables for scripts ----

// The text as UTF-8 would write each unit: a pair as its four bytes, a lone surrogate as the
// three bytes of its unit (what JSON's escape of it reads back as).
std::string UnitsAsUtf8(const std::wstring& text)
{
    std::string out;
    // Encodes one code point as 1 to 4 UTF-8 bytes.
    const auto put = [&out](unsigned long cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned long unit = static_cast<unsigned long>(text[i]) & 0xFFFF;
        const unsigned long next = i + 1 < text.size() ? static_cast<unsigned long>(text[i + 1]) & 0xFFFF : 0;
        // A pair becomes one code point's four bytes (D83D DE00 gives F0 9F 98 80); a lone unit is
        // encoded as itself in three bytes (D800 gives ED A0 80).
        if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else {
            put(unit);
        }
    }
    return out;
}

// A lone surrogate as U+FFFD: CSV has no escape for it.
std::string CsvText(const std::wstring& text)
{
    std::wstring replaced = text;
    for (size_t i = 0; i < replaced.size(); ++i) {
        const wchar_t unit = replaced[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < replaced.size() && replaced[i + 1] >= 0xDC00 && replaced[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        // Any surrogate that is not part of a pair becomes U+FFFD.
        if (high || (unit >= 0xDC00 && unit <= 0xDFFF)) replaced[i] = 0xFFFD;
    }
    return UnitsAsUtf8(replaced);
}

bool DriveTables(const std::string& input, std::string* why)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (;;) {
        // Cells are cut at each 0x1F byte: no 0x1F gives one cell, and "a\x1F" gives "a" and "".
        const size_t end = input.find('\x1F', start);
        cells.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // 1 to 6 columns, from the first byte modulo 6; that byte still belongs to the first cell,
    // which is also the first key.
    const size_t columns = 1 + (input.empty() ? 0 : static_cast<unsigned char>(input[0]) % 6);
    S_Table table;
    // Keys as CSV and as JSON read them back; a key is made unique unit for unit.
    std::vector<std::string> csvKeys, jsonKeys;
    for (size_t i = 0; i < columns; ++i) {
        // A missing key is "k". A key equal as UTF-8 to an earlier key gets "#" and its index, so
        // three columns and one cell give the keys cell, "k", "k#2".
        std::wstring key = i < cells.size() ? fuzz::WideOf(cells[i]) : L"k";
        if (std::find(jsonKeys.begin(), jsonKeys.end(), UnitsAsUtf8(key)) != jsonKeys.end())
            key += L"#" + std::to_wstring(i);
        table.keys.push_back(key);
        csvKeys.push_back(CsvText(key));
        jsonKeys.push_back(UnitsAsUtf8(key));
    }
    std::vector<std::vector<std::string>> csv(1, csvKeys), texts;
    // The cells after the keys form rows of `columns` cells; a short last row is filled with empty
    // text cells.
    for (size_t i = columns; i < cells.size(); i += columns) {
        std::vector<S_TableCell> row;
        std::vector<std::string> csvRow, jsonRow;
        for (size_t c = 0; c < columns; ++c) {
            const std::string cell = i + c < cells.size() ? cells[i + c] : std::string();
            // The first byte picks the cell's kind: 01 a number from the next 8 bytes, 02 a bool
            // (true when the cell has more than one byte), 03 null; anything else is text, that
            // byte included.
            const char kind = cell.empty() ? 0 : cell[0];
            std::wstring text;
            std::string plain;
            if (kind == '\x01') {
                // Missing bytes read as 0, so "\x01\x2A" is 42.
                const long long number = static_cast<long long>(LoadLe(cell, 1, 8));
                row.push_back(S_TableCell::Number(number));
                plain = std::to_string(number);
            } else if (kind == '\x02') {
                row.push_back(S_TableCell::Bool(cell.size() > 1));
                plain = cell.size() > 1 ? "true" : "false";
            } else if (kind == '\x03') {
                row.push_back(S_TableCell());
            } else {
                text = fuzz::WideOf(cell);
                row.push_back(S_TableCell::Text(text));
            }
            // A null cell is expected as an empty field in the CSV and as plain text "" in the
            // JSON row.
            csvRow.push_back(row.back().kind == CellText ? CsvText(text) : plain);
            jsonRow.push_back(row.back().kind == CellText ? UnitsAsUtf8(text) : plain);
        }
        table.rows.push_back(row);
        csv.push_back(csvRow);
        texts.push_back(jsonRow);
    }
    // CSV: every text as its UTF-8, a lone surrogate as U+FFFD, every row whole.
    std::vector<std::vector<std::string>> records;
    std::string error;
    if (!testsupport::ParseCsv(FormatCsv(table), &records, &error)) return Fail(why, "CSV refused: " + error);
    if (records != csv) return Fail(why, "CSV reads back otherwise");
    // JSON: strict but for lone surrogate escapes, and every text back unit for unit.
    const std::string written = FormatJson(table);
    testsupport::JsonValue json;
    if (!testsupport::ParseJsonWithLoneSurrogates(written, &json, &error)) return Fail(why, "JSON refused: " + error);
    // One JSON object per row, with one member per column in key order.
    if (json.kind != testsupport::JsonValue::Array || json.items.size() != table.rows.size())
        return Fail(why, "JSON is not one object per row");
    bool lone = false;
    for (const std::wstring& key : table.keys) lone = lone || HasLoneSurrogate(key);
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const testsupport::JsonValue& object = json.items[r];
        if (object.kind != testsupport::JsonValue::Object || object.members.size() != columns)
            return Fail(why, "a JSON row lost members");
        for (size_t c = 0; c < columns; ++c) {
            const testsupport::JsonValue& value = object.members[c].second;
            const S_TableCell& cell = table.rows[r][c];
            if (object.members[c].first != jsonKeys[c]) return Fail(why, "a JSON key reads back otherwise");
            if (cell.kind == CellText) lone = lone || HasLoneSurrogate(cell.text);
            // A bool's value is read from the cell's number field.
            const bool same = cell.kind == CellNull ? value.kind == testsupport::JsonValue::Null
                              : cell.kind == CellBool
                                  ? value.kind == testsupport::JsonValue::Bool && value.boolean == (cell.number != 0)
                              : cell.kind == CellNumber
                                  ? value.kind == testsupport::JsonValue::Number && value.text == texts[r][c]
                                  : value.kind == testsupport::JsonValue::String && value.text == texts[r][c];
            if (!same) return Fail(why, "a JSON value reads back otherwise");
        }
    }
    // Without a lone surrogate the JSON is strict RFC 8259 as it stands.
    if (!lone && !testsupport::ParseJson(written, &json, &error)) return Fail(why, "strict JSON refused: " + error);
    // Without a lone surrogate, the strict parse must also take the JSON.
    return true;
}

// ---- Another process's command line and environment ----

const ULONG64 kImageBase = 0x10000;

// A process's memory as one image at kImageBase, its region reaching `claimed` bytes beyond the
// image (pages without contents: reads there fail).
class C_FakeMemory : public I_RemoteMemory {
public:
    // The image sits at kImageBase; `claimed` extends the region past it, where reads fail.
    C_FakeMemory(const std::string& image, unsigned claimed) : m_image(image), m_claimed(claimed) {}
    virtual int Read(ULONG64 address, void* out, unsigned size, unsigned* got)
    {
        *got = 0;
        // An address below the image, or past its end, reads nothing.
        if (address < kImageBase || address - kImageBase >= m_image.size()) return 0;
        const size_t at = static_cast<size_t>(address - kImageBase);
        const size_t n = std::min<size_t>(size, m_image.size() - at);
        memcpy(out, m_image.data() + at, n);
        *got = static_cast<unsigned>(n);
        // A read running past the image copies what it can and reports the count, but fails.
        return n == size ? 1 : 0;
    }
    virtual int ReadableBytes(ULONG64 address, unsigned* size)
    {
        *size = 0;
        // The region reaches `claimed` bytes past the image, so an address there counts as
        // readable even though Read fails there; the size is capped at 0xFFFFFFFF.
        const ULONG64 end = kImageBase + m_image.size() + m_claimed;
        if (address < kImageBase || address >= end) return 0;
        *size = static_cast<unsigned>(std::min<ULONG64>(end - address, 0xFFFFFFFFULL));
        return 1;
    }
    // Bytes [address, address + size) when they all lie in the image.
    bool Has(ULONG64 address, ULONG64 size) const
    {
        // Compares offsets rather than end addresses, so a huge size cannot wrap the sum.
        return address >= kImageBase && address - kImageBase <= m_image.size() &&
               size <= m_image.size() - (address - kImageBase);
    }
    uint64_t Load(ULONG64 address, unsigned width) const
    {
        // An address below the image reads 0; bytes past its end read as 0 through LoadLe.
        return address < kImageBase ? 0 : LoadLe(m_image, static_cast<size_t>(address - kImageBase), width);
    }
    const std::string& Image() const { return m_image; }

private:
    std::string m_image;
    unsigned m_claimed;
};

// The text the walk must give: units read from the image, or none.
std::wstring ExpectedText(const C_FakeMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb,
                          unsigned lengthOffset, unsigned bufferOffset, bool* found)
{
    *found = false;
    // The whole PEB must lie in the image, and so must a nonzero parameters block.
    if (peb == 0 || !memory.Has(peb, layout.pebBytes)) return std::wstring();
    const ULONG64 parameters = memory.Load(peb + layout.parametersOffset, layout.pointerSize);
    if (parameters == 0 || !memory.Has(parameters, layout.commandLineBytes)) return std::wstring();
    const unsigned length = static_cast<unsigned>(memory.Load(parameters + lengthOffset, 2));
    const ULONG64 address = memory.Load(parameters + bufferOffset, layout.pointerSize);
    // The length is in bytes, so an odd length drops its last byte: length 7 gives 3 units.
    const unsigned units = length / 2;
    // The text with its NUL within the system's bound, a stray odd byte counted as a unit.
    if (units == 0 || address == 0 || (length + 1) / 2 + 1 > kMaxParameterTextUnits) return std::wstring();
    // Length 7 is counted against kMaxParameterTextUnits as (7+1)/2 + 1 = 5 units; then the whole
    // text must lie in the image.
    if (!memory.Has(address, units * 2ULL)) return std::wstring();
    std::wstring text;
    for (unsigned i = 0; i < units; ++i) text += static_cast<wchar_t>(memory.Load(address + 2ULL * i, 2));
    *found = true;
    return text;
}

bool CheckParameterText(C_FakeMemory& memory, const tag_ParamsLayout& layout, ULONG64 peb, bool directory,
                        std::string* why)
{
    const unsigned lengthOffset = directory ? layout.directoryLengthOffset : layout.commandLengthOffset;
    const unsigned bufferOffset = directory ? layout.directoryBufferOffset : layout.commandBufferOffset;
    bool found = false;
    const std::wstring expected = ExpectedText(memory, layout, peb, lengthOffset, bufferOffset, &found);
    // A failed read must leave this text untouched.
    const std::wstring stale = L"stale text";
    std::wstring text = stale;
    // Returns the units read, 0 on failure.
    const int units = directory ? ReadCurrentDirectoryFrom(memory, layout, peb, &text)
                                : ReadCommandLineFrom(memory, layout, peb, &text);
    if (!found) {
        if (units != 0) return Fail(why, "a text read where none can be had");
        return text == stale ? true : Fail(why, "a failed read changed the text");
    }
    if (units != static_cast<int>(expected.size()) || text != expected)
        return Fail(why, "another text than the memory holds (" + std::to_string(units) + " units)");
    return true;
}

bool CheckEnvironment(C_FakeMemory& memory, unsigned claimed, const tag_ParamsLayout& layout, ULONG64 peb,
                      std::string* why)
{
    // The block ends at its first empty string, within the image; the region's end bounds it.
    std::wstring expected;
    // Here the PEB and the parameters need only their first byte in the image, and the parameters
    // must also lie inside the claimed region.
    bool found = false;
    if (peb != 0 && memory.Has(peb, 1)) {
        const ULONG64 parameters = memory.Load(peb + layout.parametersOffset, layout.pointerSize);
        const bool readable = parameters >= kImageBase && parameters < kImageBase + memory.Image().size() + claimed;
        if (parameters != 0 && readable && memory.Has(parameters, 1)) {
            const ULONG64 environment = memory.Load(parameters + layout.environmentOffset, layout.pointerSize);
            const ULONG64 end = kImageBase + memory.Image().size();
            if (environment >= kImageBase && environment < end) {
                // Only units inside the image are scanned, not the claimed region.
                const ULONG64 units = (end - environment) / 2;
                for (ULONG64 i = 0; i < units && !found; ++i) {
                    const wchar_t unit = static_cast<wchar_t>(memory.Load(environment + 2 * i, 2));
                    // The block ends at a 0 unit that comes first or follows another 0: "A=1\0\0"
                    // ends at its second 0 with those five units, and a lone "\0" ends at once.
                    found = unit == 0 && (i == 0 || expected.back() == 0);
                    expected += unit;
                }
            }
        }
    }
    // A non-null marker, so a failed read must set the block to null.
    wchar_t* block = reinterpret_cast<wchar_t*>(1);
    const int result = ReadEnvironmentFrom(memory, layout, peb, &block);
    // The test frees a returned block with delete[].
    std::unique_ptr<wchar_t[]> owned(result ? block : nullptr);
    if (!found) return result == 0 && block == nullptr ? true : Fail(why, "an environment read where none ends");
    if (result != 1 || !block) return Fail(why, "an environment that ends was not read");
    // The block holds the expected units followed by one more 0.
    if (std::wstring(block, expected.size()) != expected || block[expected.size()] != 0)
        return Fail(why, "another environment than the memory holds");
    return true;
}

// One flags byte, then 4 bytes claimed, 8 for the PEB and 2 for each length.
const size_t kRemoteHeader = 17;

// Declared here because DriveRemote uses it; it is defined below with the code-made seeds.
void PutLe(std::string* bytes, size_t at, uint64_t value, size_t width);

// Byte 0: bit 0 the 64-bit layout, bit 1 the lengths of bytes 13-16; 1-4: how far the region
// reaches past the image; 5-12: the PEB's address; 13-14 and 15-16: the command line's and the
// directory's length, written into the parameters where they lie in the image; the rest: the
// image at kImageBase.
bool DriveRemote(const std::string& input, std::string* why)
{
    const unsigned flags = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
    const unsigned claimed = static_cast<unsigned>(LoadLe(input, 1, 4));
    const ULONG64 peb = LoadLe(input, 5, 8);
    const tag_ParamsLayout& layout = flags & 1 ? kParamsLayout64 : kParamsLayout32;
    std::string image = input.size() > kRemoteHeader ? input.substr(kRemoteHeader) : std::string();
    // Read straight from the image so the lengths can be patched before the fake memory is built.
    const ULONG64 parameters =
        peb >= kImageBase
            ? LoadLe(image, static_cast<size_t>(peb - kImageBase) + layout.parametersOffset, layout.pointerSize)
            : 0;
    // The lengths are written only where the whole parameters block lies in the image. This lets
    // mutation of bytes 13 to 16, helped by the LimitWord words, reach lengths near the limit.
    if ((flags & 2) && parameters >= kImageBase && parameters - kImageBase + layout.commandLineBytes <= image.size()) {
        const size_t at = static_cast<size_t>(parameters - kImageBase);
        PutLe(&image, at + layout.commandLengthOffset, LoadLe(input, 13, 2), 2);
        PutLe(&image, at + layout.directoryLengthOffset, LoadLe(input, 15, 2), 2);
    }
    C_FakeMemory memory(image, claimed);
    if (!CheckParameterText(memory, layout, peb, false, why)) return false;
    if (!CheckParameterText(memory, layout, peb, true, why)) return false;
    if (!CheckEnvironment(memory, claimed, layout, peb, why)) return false;
    // The environment block's end among any units.
    const std::wstring units = fuzz::WideOf(input);
    // EnvironmentBlockUnits must give -1, or an end within the units whose last unit is 0.
    const int end = EnvironmentBlockUnits(units.data(), static_cast<unsigned>(units.size()));
    if (end != -1 && (end < 1 || static_cast<size_t>(end) > units.size() || units[static_cast<size_t>(end) - 1] != 0))
        return Fail(why, "an environment end outside the units");
    return true;
}

// ---- Seeds made in code (binary images) and the readers' words ----

void PutLe(std::string* bytes, size_t at, uint64_t value, size_t width)
{
    // Grows the bytes with zeros up to the end of the field.
    if (bytes->size() < at + width) bytes->resize(at + width, '\0');
    for (size_t i = 0; i < width; ++i) (*bytes)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A PEB, its parameters and the texts, laid out as a 32-bit or 64-bit process has them.
std::string RemoteSeed(bool wide, const std::wstring& commandLine, const std::wstring& environment, unsigned claimed)
{
    const tag_ParamsLayout& layout = wide ? kParamsLayout64 : kParamsLayout32;
    std::string image;
    // Offsets in the image: the PEB at 0x40, the parameters at 0x300, the texts at 0x500.
    const size_t peb = 0x40, parameters = 0x300, texts = 0x500;
    PutLe(&image, peb + layout.parametersOffset, kImageBase + parameters, layout.pointerSize);
    // One zero byte at the PEB's end extends the image, so the whole PEB lies in it.
    PutLe(&image, peb + layout.pebBytes, 0, 1);
    PutLe(&image, parameters + layout.commandLengthOffset, commandLine.size() * 2, 2);
    PutLe(&image, parameters + layout.commandBufferOffset, kImageBase + texts, layout.pointerSize);
    // The directory shares the command line's buffer, with a length of 8 bytes, 4 units.
    PutLe(&image, parameters + layout.directoryLengthOffset, 8, 2);
    PutLe(&image, parameters + layout.directoryBufferOffset, kImageBase + texts, layout.pointerSize);
    // The environment follows the command line after a 16-byte gap.
    const size_t environmentAt = texts + commandLine.size() * 2 + 16;
    PutLe(&image, parameters + layout.environmentOffset, kImageBase + environmentAt, layout.pointerSize);
    for (size_t i = 0; i < commandLine.size(); ++i) PutLe(&image, texts + 2 * i, commandLine[i], 2);
    for (size_t i = 0; i < environment.size(); ++i) PutLe(&image, environmentAt + 2 * i, environment[i], 2);
    std::string input(kRemoteHeader, '\0');
    // Bit 1 is set, so the header's lengths are written into the parameters as the seed's own.
    input[0] = static_cast<char>((wide ? 1 : 0) | 2);
    PutLe(&input, 1, claimed, 4);
    PutLe(&input, 5, kImageBase + peb, 8);
    PutLe(&input, 13, commandLine.size() * 2, 2);
    PutLe(&input, 15, 8, 2);
    return input + image;
}

std::vector<std::string> RemoteSeeds()
{
    // The length is given because the embedded NULs would otherwise end the literal at the first
    // one.
    const std::wstring environment(L"PATH=C:\\Windows\0VAKTO_LANG=ja\0=C:=C:\\\0\0", 38);
    // Both layouts, a long line of 1300 units, a non-ASCII file name, an empty environment, and
    // regions claimed 0, 4096 and 1 MB past the image.
    return {RemoteSeed(true, L"\"C:\\vakto\\vakto.exe\" /n notepad.exe /c stop", environment, 0),
            RemoteSeed(false, L"notepad.exe 無題.txt", environment, 4096),
            RemoteSeed(true, std::wstring(1300, L'x'), std::wstring(L"\0\0", 2), 0),
            RemoteSeed(false, std::wstring(1, L'a'), std::wstring(L"A=1\0", 4), 1 << 20)};
}

std::vector<std::string> SlotSeeds()
{
    std::string table(kSlotTableBytes, '\0');
    PutLe(&table, 0, PhaseFrozen, 4);
    PutLe(&table, 4, 0x1C4, 4);
    PutLe(&table, 8, PhaseRunning, 4);
    PutLe(&table, 12, 0x1C8, 4);
    PutLe(&table, 16, PhaseFreezing, 4);
    PutLe(&table, 20, 0x1CC, 4);
    PutLe(&table, 24, PhaseThawing, 4);
    PutLe(&table, 28, 0x1C4, 4);
    PutLe(&table, 8 * 4095, PhaseThawing, 4);
    PutLe(&table, 8 * 4095 + 4, 0x2A0, 4);
    // The whole table, the table cut 8 bytes short (below kSlotTableBytes, so no slot), the table
    // with 64 bytes added, and an all-zero table.
    return {table, table.substr(0, kSlotTableBytes - 8), table + std::string(64, '\x01'),
            std::string(kSlotTableBytes, '\0')};
}

// Words adds these to every dictionary built through it; slots, threadslots and remote list their
// own words instead.
const std::vector<std::string> kSeparators = {"\n", "\r\n", "\r", "\t", " ", ",", "=", ":", "+", ";", "#", "\x1F"};
// Byte sequences that Words adds to those dictionaries, after the separators.
const std::vector<std::string> kEncodingBytes = {
    "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF", "\x81",         "\x82\xA0",     "\x83\x81",
    "\x9F",         "\xE0",     "\xFC\xFC", "\xED\xA0\x80", "\xED\xB0\x80", "\xF0\x9F\x98\x80",
    "\xC0\x80",     "\x00",     "\x00\xD8", "\x00\xDC",     "\xE3\x80\x80"};

// A 16-bit length on the reader's edge, as the memory holds it.
std::string LimitWord(unsigned bytes)
{
    // Two bytes, low first: LimitWord(1040) is 10 04.
    std::string word;
    PutLe(&word, 0, bytes, 2);
    return word;
}

std::vector<std::string> Words(std::vector<std::string> own)
{
    own.insert(own.end(), kSeparators.begin(), kSeparators.end());
    own.insert(own.end(), kEncodingBytes.begin(), kEncodingBytes.end());
    return own;
}

std::wstring CorpusFolder(const char* reader)
{
    // The L"" prefix joins the VAKTO_FUZZ_CORPUS literal into a wide string.
    std::wstring folder = L"" VAKTO_FUZZ_CORPUS;
    folder += L"\\";
    for (const char* p = reader; *p; ++p) folder += static_cast<wchar_t>(*p);
    return folder;
}

std::vector<fuzz::S_Reader> Readers()
{
    // Each row gives the name, the driver, the size limit, the seeds made in code and the
    // dictionary.
    std::vector<fuzz::S_Reader> readers = {
        {"cmdline",
         DriveCommandLine,
         512,
         {},
         Words({"/n",
                "/p",
                "/t",
                "/c",
                "/a",
                "/w",
                "/l",
                "/h",
                "/i",
                "/?",
                "/o",
                "/f",
                "/r",
                "/x",
                "/",
                "su",
                "stop",
                "start",
                "kill",
                "reboot",
                "list",
                "port",
                "fport",
                "stopped",
                "suspended",
                "limit",
                "m",
                "mp",
                "i",
                "match_p",
                "icase",
                "all",
                "one",
                "csv",
                "json",
                "cpu=",
                "cycle=",
                "background",
                "minimized",
                ",Background",
                "p=",
                "n=",
                "30s",
                "10m",
                "2h",
                "--vakto-revert-guard",
                "--vakto-limit-guard",
                "\n/c\nlimit\n/o\ncpu=30\n"})},
        {"numbers",
         DriveNumbers,
         64,
         {},
         Words({"-", "+", "m", "h", "s", "M", "H", "stop", "start", ",stop", ",start", ",kill", "0x", "\xEF\xBC\x91",
                "\xD9\xA3"})},
        {"oitems",
         DriveItems,
         256,
         {},
         Words({"cpu", "cycle", "cpu=", "cycle=", "csv", "json", "p=", "n=", "pid=", "CSV", "Json", " csv ",
                "background", "minimized", "BACKGROUND", " Minimized ", "background=", ",background", "minimised"})},
        {"settings",
         DriveSettings,
         4096,
         {},
         Words({"hotkey", "language", "hotkey = ", "language = ", "Ctrl",       "Alt",
                "Shift",  "Win",      "Control",   "Pause",       "ScrollLock", "Insert",
                "Delete", "Home",     "End",       "PageUp",      "PageDown",   "Space",
                "Tab",    "Enter",    "Backspace", "Left",        "Right",      "Up",
                "Down",   "F1",       "F12",       "F24",         "F25",        "F0",
                "none",   "off",      "ja",        "en",          "Ctrl+Alt+",  "\x00h\x00o\x00t"})},
        {"journal",
         DriveJournal,
         16384,
         {},
         Words({"tool\t", "\t0\t", "\t133500000000000000\t", "(\xE4\xB8\x80\xE9\x83\xA8\xE5\x81\x9C\xE6\xAD\xA2) ",
                "\r\r\n", "4294967295", "18446744073709551615\t"})},
        {"netstat",
         DriveNetstat,
         131072,
         {},
         Words({"TCP", "UDP", "  TCP    ", "  UDP    ", "LISTENING", "ESTABLISHED", "TIME_WAIT",
                "0.0.0.0:", "[::]:", "[::1]:", "*:*",
                "%5]:", "\r\n  TCP    0.0.0.0:135            0.0.0.0:0              LISTENING       884\r\n",
                "Active Connections", "\xB3\xDA\xB2\xC4", "\x82\xC5"})},
        {"guardargs",
         DriveGuardArguments,
         256,
         {},
         Words({"--vakto-revert-guard", "--vakto-limit-guard", "/guard", "/guard ", "\n0", "\n1"})},
        {"slots",
         DriveSlotTable,
         kSlotTableBytes + 64,
         SlotSeeds(),
         {std::string("\x01\x00\x00\x00", 4), std::string("\x02\x00\x00\x00", 4), std::string("\x03\x00\x00\x00", 4),
          "\xFF\xFF\xFF\xFF", std::string("\xC4\x01\x00\x00", 4), std::string("\x00\x00\x00\x80", 4),
          std::string(8, '\0')}},
        {"threadslots",
         DriveThreadSlots,
         1 + 64 * kThreadRecordBytes,
         {},
         {std::string(4, '\0'), "\xFF\xFF\xFF\xFF", "\xFE\xFF\xFF\xFF", std::string("\xC4\x01\x00\x00", 4),
          std::string("\xC8\x01\x00\x00", 4), std::string("\x04\x00\x00\x00", 4), std::string("\x05\x00\x00\x00", 4),
          std::string("\x06\x00\x00\x00", 4), std::string("\xFC\x01\x00\x00", 4), std::string("\xFD\x01\x00\x00", 4),
          std::string("\x00\x02\x00\x00", 4), std::string("\x01\x02\x00\x00", 4), "\xFC\xFF\xFF\x7F",
          "\xFD\xFF\xFF\x7F", std::string("\x00\x00\x00\x80", 4), std::string("\x7E\x00\x00\x00", 4),
          std::string("\x7F\x00\x00\x00", 4),
          std::string("\xC4\x01\x00\x00\x04\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16),
          std::string("\xC4\x01\x00\x00\x05\x00\x00\x00\x05\x00\x00\x00\x06\x00\x00\x00", 16)}},
        {"tables",
         DriveTables,
         2048,
         {},
         Words({"\x1F\x01", "\x1F\x02", "\x1F\x03", "\"", "\"\"", "\\", "\\u0000", "\x7F", "\xC2\x85", "\xE2\x80\xA8",
                "\x1B[0m"})},
        {"remote",
         DriveRemote,
         4096,
         RemoteSeeds(),
         {LimitWord(kMaxParameterTextUnits * 2 - 5), LimitWord(kMaxParameterTextUnits * 2 - 4),
          LimitWord(kMaxParameterTextUnits * 2 - 3), LimitWord(kMaxParameterTextUnits * 2 - 2),
          LimitWord(kMaxParameterTextUnits * 2 - 1), LimitWord(520 * 2), LimitWord(520 * 2 - 2),
          std::string("\x00\x00\x01\x00", 4), std::string("\x40\x00\x01\x00", 4), std::string("\xFF\xFF", 2),
          std::string("\x08\x02", 2), std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8), "\xFF\xFF\xFF\xFF",
          std::string("\x00\x00", 2), "A=1"}},
    };
    // Corpus files come after the seeds made in code. A reader left with no seed gets one empty
    // seed, so its first input is empty and Mutate has something to start from.
    for (fuzz::S_Reader& reader : readers) {
        const std::vector<std::string> files = fuzz::ReadFolder(CorpusFolder(reader.name));
        reader.seeds.insert(reader.seeds.end(), files.begin(), files.end());
        if (reader.seeds.empty()) reader.seeds.push_back(std::string());
    }
    return readers;
}

// The readers' messages (refusals of a line) go to a scratch file: only whether they were said
// counts, and the report stays readable.
FILE* SendProductOutputAside()
{
    // Flushed first, so pending report text goes to the real output; the duplicate descriptor then
    // carries the report.
    fflush(stdout);
    FILE* report = _fdopen(_dup(_fileno(stdout)), "w");
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"fzo", 0, path)) return report;
    // _O_TEMPORARY deletes the scratch file once its last descriptor closes; on failure the report
    // is still returned and the product's output stays on stdout.
    const int scratch = _wopen(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_TEXT | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (scratch < 0) return report;
    // Descriptor 1 now points at the scratch file, so everything the product prints to stdout goes
    // there.
    _dup2(scratch, _fileno(stdout));
    _close(scratch);
    const tarnel::common::S_TextRoute route = {tarnel::common::RouteBytes, 932};
    tarnel::common::tarnel_SetTextRoute(stdout, &route);
    return report;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // The locale also governs towupper in CheckHotkey.
    setlocale(LC_CTYPE, "japanese");
    size_t count = kDefaultCount;
    if (argc > 1) {
        wchar_t* end = nullptr;
        count = static_cast<size_t>(wcstoull(argv[1], &end, 10));
        // COUNT must be digits alone and nonzero: "10k" and "0" exit with code 2.
        if (!end || *end || count == 0) {
            fprintf(stderr, "usage: fuzz_readers [COUNT [READER [FILE]]]\n");
            return 2;
        }
    }
    const std::wstring only = argc > 2 ? argv[2] : L"";
    uint64_t seed = kDefaultSeed;
    wchar_t seedText[32];
    // Base 0 accepts decimal, "0x" hex or leading-zero octal.
    if (GetEnvironmentVariableW(L"VAKTO_FUZZ_SEED", seedText, 32) > 0) seed = wcstoull(seedText, nullptr, 0);

    fuzz::SetReport(SendProductOutputAside());
    std::vector<fuzz::S_Reader> readers = Readers();
    // A saved input again: fuzz_readers 1 READER FILE.
    if (argc > 3) {
        // With FILE, every reader's seeds become that one file; run with a COUNT of 1, only that
        // input is fed. An unreadable file leaves no seed, so mutation starts from empty data.
        for (fuzz::S_Reader& reader : readers) reader.seeds = fuzz::ReadFiles({argv[3]});
    }
    size_t failures = 0, ran = 0;
    for (const fuzz::S_Reader& reader : readers) {
        std::wstring name;
        for (const char* p = reader.name; *p; ++p) name += static_cast<wchar_t>(*p);
        // The name must match exactly, case included.
        if (!only.empty() && only != name) continue;
        failures += fuzz::RunReader(reader, count, seed).failures;
        ++ran;
    }
    // A name matching no reader counts as a bad command line.
    if (ran == 0) {
        fprintf(stderr, "no reader named %ls\n", only.c_str());
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
