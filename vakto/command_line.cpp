// The vakto command line: the option loop, its word tables and the checks after it.
#include "vakto/command_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "foundation/console_text.h"
#include "foundation/option_parser.h"
#include "vakto/revert_wait.h"
#include "vakto/table_output.h"
#include "vakto/texts.h"

using tarnel::C_GetOpt;
using tarnel::C_WArrayString;
using tarnel::C_WString;

namespace {

// Letters followed by ':' take a value (/n /p /t /c /l /i /o); the rest are plain switches. Both
// parsers read with this one string, so the early scan for the table form splits the line the same
// way as the real parse.
const char kOptionString[] = "n:p:t:c:awl:hi:?o:fr";

// Exact and case-sensitive: callers lower the text first, so the words compared against must be
// lower case.
bool Is(const C_WString& text, const wchar_t* word) { return wcscmp(text.GetString(), word) == 0; }

// Whether any /o value names an item that follows the desktop (before the values are split).
bool HoldItemGiven(const CommandOptions& options)
{
    // Looks at every /o value as given, before they are split into items, so a hold item in any of
    // them is caught.
    for (int i = 0; i < options.extOptions.Length(); ++i)
        if (NamesHoldItem(options.extOptions[i])) return true;
    return false;
}

}  // namespace

// Starts as an exact-name stop of one parent, with no flags and no revert; the limit begins at 0 %
// CPU over the default cycle, untimed and always held, so a /c limit without /l stays untimed.
CommandOptions::CommandOptions()
    : matchType(MatchExact), command(CmdStop), flags(0), revertSeconds(0), revertCommand(CmdUnknown),
      parentMode(ParentOne), superUser(0), superUserAsked(0), revertRun(0)
{
    limit.cpuPercent = 0;
    limit.cycleMs = kLimitDefaultCycleMs;
    limit.timed = false;
    limit.seconds = 0;
    limit.hold = HoldAlways;
}

// The lowered word is compared with each row's words, which end at the array's size or at the
// first null; the first row in table order that matches wins.
CommandCode ParseCommandKeyword(const C_WString& word)
{
    const C_WString lower = word.ToLower();
    for (size_t i = 0; i < CommandCount(); ++i) {
        const CommandInfo& info = CommandAt(i);
        for (size_t w = 0; w < sizeof info.words / sizeof info.words[0] && info.words[w] != nullptr; ++w) {
            if (Is(lower, info.words[w])) return info.code;
        }
    }
    return CmdUnknown;
}

// Items are read left to right and a later kind replaces an earlier one: "i,mp" gives MatchPartial
// with ignore case, "x,m" gives MatchExact, while "mp,x" gives MatchUnknown.
MatchType ParseMatchType(const C_WString& value)
{
    const C_WArrayString items = C_WArrayString::ParseString(value.ToLower(), L',');
    MatchType kind = MatchExact;
    bool ignoreCase = false;
    for (int i = 0; i < items.Length(); ++i) {
        const C_WString item = items[i].Trim();
        if (Is(item, L"match") || Is(item, L"m"))
            kind = MatchExact;
        else if (Is(item, L"match_p") || Is(item, L"mp"))
            kind = MatchPartial;
        else if (Is(item, L"icase") || Is(item, L"i"))
            ignoreCase = true;
        else
            kind = MatchUnknown;
    }
    // Ignore case joins only a known kind; an unknown one is returned bare.
    if (kind == MatchUnknown || !ignoreCase) return kind;
    return kind | MatchIgnoreCase;
}

// Any other word, the empty one included, gives ParentNone.
ParentMode ParseParentMode(const C_WString& word)
{
    const C_WString lower = word.ToLower();
    if (Is(lower, L"all")) return ParentAll;
    if (Is(lower, L"one")) return ParentOne;
    return ParentNone;
}

// Other items are passed over and the last format word wins: "csv,json" gives TableJson.
E_TableFormat TableFormatOfItems(const C_WArrayString& items)
{
    E_TableFormat format = TableText;
    for (int i = 0; i < items.Length(); ++i) {
        const C_WString word = items[i].Trim().ToLower();
        if (word.Equals(C_WString(L"csv"))) format = TableCsv;
        if (word.Equals(C_WString(L"json"))) format = TableJson;
    }
    return format;
}

E_TableFormat TableFormatOf(const CommandOptions& options) { return TableFormatOfItems(options.extOptions); }

// A quiet pre-read of the line, with error output off: the last /c and the first /o are kept, and
// reading stops at the first refused option, keeping what came before it.
E_TableFormat TableFormatOfLine(int argc, wchar_t** argv)
{
    if (argc <= 0 || argv == nullptr) return TableText;
    // A copy of the vector: the parser reorders what it reads.
    std::vector<wchar_t*> words(argv, argv + argc);
    words.push_back(nullptr);
    C_GetOpt parser;
    parser.setoptchar('/');
    parser.opterr() = 0;
    CommandCode command = CmdStop;
    bool itemsSeen = false;
    C_WString items;
    for (;;) {
        const int letter = parser.getopt(argc, &words[0], kOptionString);
        if (letter == -1 || letter == '?') break;
        if (letter == 'c') command = ParseCommandKeyword(C_WString(parser.optarg()));
        if (letter == 'o' && !itemsSeen) {
            items = parser.optarg();
            itemsSeen = true;
        }
    }
    // A command that writes no tables always prints text, whatever /o says.
    if (!CommandWritesTables(command)) return TableText;
    return TableFormatOfItems(C_WArrayString::ParseString(items, L','));
}

// Replaces the /o values with the lowered, non-empty items of the first value; items keep their
// inner spaces. For a command with keyed items, extOptionSplit gets, for each item in the same
// order, the index of its '=', or -1 for a table word: "p=1,csv" gives {1, -1}.
bool ParseExtOptions(CommandOptions& options)
{
    if (options.extOptions.Length() == 0) return true;
    // Only the first /o value counts. An empty item ("p=1,", ",p=1", "p=1,,n=x") is no item.
    const C_WArrayString split = C_WArrayString::ParseString(options.extOptions[0].ToLower(), L',');
    options.extOptions = C_WArrayString();
    for (int i = 0; i < split.Length(); ++i)
        if (!split[i].Trim().Empty()) options.extOptions.AppEnd(split[i]);
    const CommandInfo* info = FindCommand(options.command);
    if (info == nullptr || !info->keyedExtOptions) return true;
    options.extOptionSplit.Clear();
    options.extOptionSplit.Reserve(options.extOptions.Length());
    for (int i = 0; i < options.extOptions.Length(); ++i) {
        const int equals = options.extOptions[i].IndexOf(L'=');
        // A table form ("csv", "json") stands beside the keyed items.
        if (equals == -1 && !IsTableFormatWord(options.extOptions[i])) {
            SayText(TextExtFormatError);
            return false;
        }
        options.extOptionSplit.Append(equals);
    }
    return true;
}

// Runs after the empty items were dropped, so "/o ," counts as no /o at all.
bool ExtOptionsFitCommand(const CommandOptions& options)
{
    // An unknown /c is refused by the runner with its own message.
    if (options.extOptions.Length() == 0 || options.command == CmdUnknown || CommandTakesExtOptions(options.command))
        return true;
    SayTextf(TextExtOptionNotTaken, FindCommand(options.command)->words[0]);
    return false;
}

// The number is read from the leading digits; the final character must be a digit or one of s, m,
// h in either case. "5m" gives 300 and "90" gives 90, while "5x" is refused. The INT_MAX bound is
// checked before the unit is applied, so even hours fit in a long long.
RevertParse ReadRevertTime(const C_WString& text, long long* seconds)
{
    const C_WString time = text.Trim();
    // No time at all reads as the old reader's -1.
    if (time.Empty()) return RevertMinusTime;
    const long long number = _wcstoi64(time.GetString(), nullptr, 10);
    if (number < 0) return RevertMinusTime;
    if (number > INT_MAX) return RevertTooLong;
    const int last = time.CharAt(time.Length() - 1);
    const bool digit = last >= L'0' && last <= L'9';
    if (!digit && wcschr(L"sSmMhH", static_cast<wchar_t>(last)) == nullptr) return RevertUnknownUnit;
    *seconds = ApplyRevertUnit(number, last);
    return RevertAccepted;
}

// OptRevert is set before the time is checked; a second item names the revert command, and any
// further items are ignored.
RevertParse ParseRevertOption(const C_WString& value, CommandOptions& options)
{
    const C_WArrayString items = C_WArrayString::ParseString(value, L',');
    // An empty value has no time item at all: refused like an empty time item.
    if (items.Length() == 0) return RevertMinusTime;
    options.flags |= OptRevert;

    // Without a command word the revert is derived once the whole line is read, so that /c may
    // stand before or after /l.
    if (items.Length() >= 2) {
        options.revertCommand = ParseCommandKeyword(items[1]);
        if (options.revertCommand == CmdUnknown) return RevertUnknownCommand;
    }
    return ReadRevertTime(items[0], &options.revertSeconds);
}

// Fills in the revert only when /l named no command, from the command's own row; a command whose
// row has no revert is refused.
RevertParse DeriveRevertCommand(CommandOptions& options)
{
    // An unknown /c is refused by the runner with its own message, before any revert.
    if ((options.flags & OptRevert) == 0 || options.revertCommand != CmdUnknown || options.command == CmdUnknown)
        return RevertAccepted;
    const CommandInfo* info = FindCommand(options.command);
    if (info == nullptr || info->revert == CmdUnknown) return RevertUnknownCommand;
    options.revertCommand = info->revert;
    return RevertAccepted;
}

// Upper case is folded first: "2H" becomes 7200 seconds, and 's' or a digit keeps the number as it
// is.
long long ApplyRevertUnit(long long seconds, int lastUnit)
{
    const int unit = (lastUnit >= 'A' && lastUnit <= 'Z') ? lastUnit - 'A' + 'a' : lastUnit;
    if (unit == 'm') return seconds * 60;
    if (unit == 'h') return seconds * 3600;
    return seconds;
}

namespace {

// An unknown command is refused later by the runner with its own message.
bool ActsOnTrees(CommandCode command) { return command == CmdUnknown || CommandActsOnTrees(command); }

}  // namespace

// With /r, the command and any revert command must both act on trees.
bool TreeFitsCommands(CommandCode command, unsigned flags, CommandCode revertCommand)
{
    if ((flags & OptTree) == 0) return true;
    return ActsOnTrees(command) && ((flags & OptRevert) == 0 || ActsOnTrees(revertCommand));
}

// Reads the first /o value raw, before ParseExtOptions splits it. A successful read turns /l into
// the limit's own time (0 when /l is absent) and clears OptRevert, so no revert run follows and
// the later revert checks pass over it.
E_LimitParse TakeLimitLine(CommandOptions& options)
{
    if ((options.flags & OptRevert) != 0 && options.revertCommand != CmdUnknown) return LimitRevertWord;
    // Only the first /o value counts, as for every command.
    const E_LimitParse parsed =
        ParseLimitItems(options.extOptions.Length() > 0 ? options.extOptions[0] : C_WString(), options.limit);
    if (parsed != LimitParsed) return parsed;
    options.limit.timed = (options.flags & OptRevert) != 0;
    options.limit.seconds = options.revertSeconds;
    options.flags &= ~static_cast<unsigned>(OptRevert);
    return LimitParsed;
}

// LimitParsed, or any result without a message here, gives the empty string.
const wchar_t* LimitParseMessage(E_LimitParse result)
{
    switch (result) {
    case LimitBadCpu:
        return Text(TextLimitBadCpu);
    case LimitBadCycle:
        return Text(TextLimitBadCycle);
    case LimitUnknownItem:
        return Text(TextLimitUnknownItem);
    case LimitRevertWord:
        return Text(TextLimitRevertWord);
    case LimitRepeatedItem:
        return Text(TextLimitRepeatedItem);
    case LimitPhaseTooShort:
        return Text(TextLimitPhaseTooShort);
    case LimitHoldBoth:
        return Text(TextLimitHoldBoth);
    default:
        return L"";
    }
}

// Options are read in order and a repeated one overwrites the earlier one. After the loop, the
// checks run in a fixed order: limit, hold items, revert, tree, then /o. The limit step must come
// first, because it clears OptRevert and reads the first /o value before it is split.
ParseOutcome ParseCommandLine(int argc, wchar_t** argv, CommandOptions& options)
{
    C_GetOpt parser;
    parser.setoptchar('/');
    parser.seterrortexts(Text(TextOptionInvalid), Text(TextOptionNeedsArgument));
    parser.seterrorstream(MessageStream());
    bool typeAccepted = false;
    int letter;
    for (;;) {
        // The parser sets optopt only for an option it refuses, which tells those from a real /?.
        parser.optopt() = 0;
        letter = parser.getopt(argc, argv, kOptionString);
        if (letter == -1) break;
        const C_WString value(parser.optarg());
        switch (letter) {
        case 'n':
            options.target = value;
            break;
        case 'p':
            // Whichever of /p and /t comes first wins. A later /n still replaces the target but
            // keeps MatchPid.
            if (typeAccepted) {
                SayText(TextPidIgnoredAfterType);
            } else {
                options.target = value;
                options.matchType = MatchPid;
            }
            break;
        case 't':
            if (options.matchType == MatchPid) {
                SayText(TextTypeIgnoredAfterPid);
            } else {
                options.matchType = ParseMatchType(value);
                typeAccepted = true;
            }
            break;
        case 'c':
            options.command = ParseCommandKeyword(value);
            break;
        case 'a':
            options.flags |= OptAll;
            break;
        case 'w':
            options.flags |= OptWindowTitle;
            break;
        case 'r':
            options.flags |= OptTree;
            break;
        case 'l':
            // Any refused /l ends the parse at once, so options after it are never read.
            switch (ParseRevertOption(value, options)) {
            case RevertUnknownCommand:
                SayText(TextRevertCommandUnknown);
                return ParseRejected;
            case RevertMinusTime:
                SayText(TextRevertMinusTime);
                return ParseRejected;
            case RevertTooLong:
                SayText(TextRevertTooLong);
                return ParseRejected;
            case RevertUnknownUnit:
                SayText(TextRevertUnknownUnit);
                return ParseRejected;
            default:
                break;
            }
            break;
        case 'i':
            options.parentMode = ParseParentMode(value);
            break;
        case 'o':
            options.extOptions.AppEnd(value);
            break;
        case 'h':
            // /h ends the reading at once; later options are not looked at.
            return ParseUsage;
        case '?':
            return parser.optopt() != 0 ? ParseBadOption : ParseUsage;
        case 'f':
            options.flags |= OptForce;
            break;
        default:
            break;
        }
    }

    // A limit's /l is its own time, never a revert run.
    if (options.command == CmdLimit) {
        const E_LimitParse limit = TakeLimitLine(options);
        if (limit != LimitParsed) {
            tarnel::common::tarnel_PutLine(LimitParseMessage(limit));
            return ParseBadOption;
        }
    }
    // An unknown /c is refused by the runner with its own message.
    if (options.command != CmdLimit && options.command != CmdUnknown && HoldItemGiven(options)) {
        SayText(TextHoldItemLimitOnly);
        return ParseBadOption;
    }
    if (DeriveRevertCommand(options) != RevertAccepted) {
        SayText(TextRevertCommandUnknown);
        return ParseRejected;
    }
    if (!TreeFitsCommands(options.command, options.flags, options.revertCommand)) {
        wchar_t words[128];
        TreeCommandWords(words, sizeof words / sizeof words[0]);
        SayTextf(TextTreeCommandsOnly, words);
        return ParseBadOption;
    }
    if (!ParseExtOptions(options) || !ExtOptionsFitCommand(options)) return ParseRejected;
    // A cancel is noticed only after every check has passed.
    if (cancelRequested != 0) return ParseCancelled;

    // Words left after the options are scanned for an exact, lower-case "su".
    for (int i = parser.optind(); i < argc; ++i) {
        if (argv[i] != nullptr && wcscmp(argv[i], L"su") == 0) {
            SayText(TextSuperUserMode);
            options.superUser = 1;
            options.superUserAsked = 1;
        }
    }
    const CommandInfo* info = FindCommand(options.command);
    // A command row may ask for super-user mode on its own; superUserAsked then stays 0 and no
    // message is printed.
    if (info != nullptr && info->superUser) options.superUser = 1;
    return ParseRun;
}
