// The vakto command line: option loop, keyword tables, usage text, control handler, su privilege,
// the timed revert and the run flow.
#include "vakto/command_line.h"

#include <cstdio>
#include <cwchar>

#include "foundation/handle.h"
#include "foundation/on_demand.h"
#include "foundation/option_parser.h"

using tarnel::C_GetOpt;
using tarnel::C_Integer;
using tarnel::C_WArrayString;
using tarnel::C_WString;

volatile LONG cancelRequested = 0;

namespace {

// The system ends the program as soon as the handler returns from a close, log-off or shutdown
// event, and gives it about five seconds in all: the handler waits a little less than that.
const DWORD kEndingGraceMs = 4500;

// Signalled whenever no revert is owed: reset while a run that is to be reverted is under way,
// set again once its revert has run (or turned out not to be needed).
HANDLE RevertSettled()
{
    static tarnel::C_Handle settled(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    return settled.Get();
}

// Marks a revert as owed for as long as it lives.
class C_RevertOwed {
public:
    explicit C_RevertOwed(bool owed) : m_bOwed(owed)
    {
        if (m_bOwed) ResetEvent(RevertSettled());
    }
    virtual ~C_RevertOwed()
    {
        if (m_bOwed) SetEvent(RevertSettled());
    }

private:
    C_RevertOwed(const C_RevertOwed&);
    C_RevertOwed& operator=(const C_RevertOwed&);
    bool m_bOwed;
};

const char kOptionString[] = "n:p:t:c:awl:hi:?o:fr";

const wchar_t* const kUsageLines[] = {
    L"------------------------------------------------",
    L"vakto version 1.04",
    L" 任意のプロセスを再開/停止/強制終了させます。",
    L"",
    L" vakto [/c コマンド] ( [/n プロセス名] ||  [/p プロセスID] ) [/t 検索タイプ]  [/w]  [/a] [su]",
    L"",
    L" /c  プロセスを再開する[start | resume ]",
    L"     プロセスを停止する[stop  | suspend] デフォルト値",
    L"     プロセスを強制終了[kill]",
    L"     プロセスを一覧表示[list]",
    L"     プロセスを再起動  [reboot]  ※1.02 現在 '強制終了' して再起動を行うので強制終了のデメリット",
    L"                                 が理解できる方のみ利用して下さい",
    L"                                 将来的には /f(force) オプションを利用したときのみ強制にします",
    L"     ポート状態を確認  [fport | port]",
    L"",
    L"     reboot オプションは再起動するプロセスの「コマンドライン引数」を再現して渡されます。",
    L"     また再起動する際の実行ユーザーは、今現在のログインユーザー権限固定なので System 権限や",
    L"     他のユーザー権限で動作させているプロセスには使用しないで下さい。",
    L"     現バージョンでは、再起動プロセスの環境変数は終了前と同等の値がそのまま引き継がれます。",
    L"",
    L"     reboot は非推奨オプションです。",
    L"",
    L" /p  対象とするプロセスIDを指定する [プロセスID]  /n オプションとは併用できません",
    L"",
    L" /n  対象とするプロセス名を指定する [プロセス名]  /p オプションとは併用できません",
    L"",
    L" /w  プロセス名では無くウィンドウ名を対象にする  /n オプションと併用出来ます",
    L"",
    L" /t  プロセス名を指定したとき探索方法を指定する[ (match | match_p) (,) (icase)  ]",
    L"        m | match  :  完全一致で探索 デフォルト値",
    L"       mp | match_p:  部分一致で探索",
    L"        i | icase  :  大文字小文字を区別しない",
    L"",
    L" /a  見つかったプロセス全てを対象とする。デフォルトでは一番最初に見つかったプロセスのみが対象になる。",
    L" /r  見つかったプロセスとその子孫プロセス全てを対象とする。stop, start, kill のみ。",
    L"",
    L" /l  プロセスを再開/停止した後、指定時間経過後に 再開/停止(任意) する。[ 停止秒(s,m,h)(,コマンド) ]",
    L"        s :  停止する秒 デフォルト値",
    L"        m :  停止する分",
    L"        h :  停止する時",
    L"     実行されるコマンドは /c コマンドに指定したのと逆のコマンドを実施する。デフォルト値",
    L"",
    L" /o  コマンド拡張オプション。/c [コマンド] に対する拡張オプションを指定します。",
    L"     複数指定を行う時はカンマで区切ります。",
    L"      [list]",
    L"        p=[プロセスID] : 指定されたプロセスIDと一致する情報を詳細に出力します。",
    L"        n=[プロセス名] : 指定されたプロセス名と一致する情報を詳細に出力します。",
    L"",
    L" /f  未実装オプション。/c reboot オプションを利用したとき強制終了を用います。将来の為に用意。",
    L"",
    L" /i  [上級者向け] 親プロセスを無視する(対象に含まない)かどうか指定します。",
    L"          all:  親プロセスを全て無視します",
    L"          one:  直近の親プロセスのみ無視します デフォルト値",
    L"         none:  親プロセスを一切無視しません",
    L"",
    L" su  [上級者向け] スーパーユーザー権限を与える。System 権限で動作しているプロセスに対しても(一部除く)",
    L"                  アクセス出来ます。",
    L"",
    L" [例1] ウィンドウ名「無題」を含むプロセスを 10秒間 一時停止する。",
    L"    vakto.exe /n \"無題\" /w /t match_p /l 10",
    L"",
    L" [例2] プロセス名「explorer.exe」と完全一致する(大文字/小文字は考慮しない)プロセスを全て停止する。",
    L"    vakto.exe /n \"explorer.exe\" /t icase /a",
    L"",
    L" [例3] プロセスID「2222」を１時間停止させ途中でキャンセル(再開)する。",
    L"    vakto.exe /p 2222 /l 3600",
    L"    キーボードにて Ctrl + C 又は Ctrl + Break を入力する。",
    L"",
    L" [例4] プロセス名「無題.exe」を含むプロセスを(大文字/小文字は考慮しない)全て再開する。",
    L"    vakto.exe /n \"無題.exe\" /t match_p,icase /c resume /a",
    L"",
    L" [例5] 不安定な explorer を強制的に再起動する。",
    L"    vakto.exe /n \"explorer.exe\" /t i /c reboot /f",
    L"",
    L" [例6] プロセスの実行パスと実行引数を含めて一覧出力する",
    L"    vakto.exe /c list su",
    L"",
    L" [例7] 特定のプロセスの詳細を出力する",
    L"    vakto.exe /c list /o n=vakto.exe",
    L"",
    L" [例8] プロセスに関連付けられているポート番号を出力する/詳細",
    L"    vakto.exe /c fport",
    L"",
    L" [例9] プロセスに関連付けられているポート番号を出力する",
    L"    vakto.exe /c port",
    L"",
    L" [その他]",
    L"   自身の親プロセスは、デフォルトでは「再開/停止/終了」することが出来ません。",
    L"   使い方によっては「ウィンドウ名で部分一致」する際、親のコマンドプロンプトを停止させてしまう等の",
    L"   使用者側の意図しない結果がある為です。挙動を変えたい場合は /i オプションを参考にして下さい。",
    L"   また所有者が System 等の特別なプロセスは su モードで動作させない限りコントロールする事は出来ません。",
    L"",
    L"   ウィンドウハンドルを持たないプロセスに関しては ID or プロセス名 以外の指定方法では探知することが出来ません。",
    L"   例えばコマンドプロンプトのウィンドウハンドルは cmd.exe 自身が持っているので、ウィンドウタイトル検索を指定",
    L"   すると目的のプロセスでは無く cmd.exe のプロセスが見つかり、親の cmd.exe に対して実行する事になります。",
    L"------------------------------------------------",
};

struct Keyword
{
    const wchar_t* word;
    int code;
};

const Keyword kCommandKeywords[] = {
    {L"stop", CmdStop},   {L"suspend", CmdStop}, {L"start", CmdStart},   {L"resume", CmdStart},
    {L"kill", CmdKill},   {L"term", CmdKill},    {L"list", CmdList},     {L"reboot", CmdReboot},
    {L"fport", CmdFport}, {L"port", CmdPort},
};

bool Is(const C_WString& text, const wchar_t* word)
{
    return wcscmp(text.GetString(), word) == 0;
}

} // namespace

CommandOptions::CommandOptions()
    : matchType(MatchExact), command(CmdStop), flags(0), revertSeconds(0), revertCommand(CmdUnknown),
      parentMode(ParentOne), superUser(0), superUserAsked(0), revertRun(0)
{
}

BOOL WINAPI ConsoleCtrlHandler(DWORD ctrlType)
{
    switch (ctrlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        cancelRequested = 1;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        cancelRequested = 1;
        // The program ends when this returns: an owed revert must have run by then, or the
        // target stays suspended for good.
        WaitForSingleObject(RevertSettled(), kEndingGraceMs);
        break;
    default:
        break;
    }
    return TRUE;
}

void PrintUsage()
{
    for (size_t i = 0; i < sizeof kUsageLines / sizeof kUsageLines[0]; ++i)
        _putws(kUsageLines[i]);
}

int ParseCommandKeyword(const C_WString& word)
{
    const C_WString lower = word.ToLower();
    for (size_t i = 0; i < sizeof kCommandKeywords / sizeof kCommandKeywords[0]; ++i) {
        if (Is(lower, kCommandKeywords[i].word))
            return kCommandKeywords[i].code;
    }
    return CmdUnknown;
}

int ParseMatchType(const C_WString& value)
{
    const C_WArrayString items = C_WArrayString::ParseString(value.ToLower(), L',');
    int kind = MatchExact;
    int caseBit = 0;
    for (int i = 0; i < items.Length(); ++i) {
        const C_WString item = items[i].Trim();
        if (Is(item, L"match") || Is(item, L"m"))
            kind = MatchExact;
        else if (Is(item, L"match_p") || Is(item, L"mp"))
            kind = MatchPartial;
        else if (Is(item, L"icase") || Is(item, L"i"))
            caseBit = MatchIgnoreCase;
        else
            kind = MatchUnknown;
    }
    return kind == MatchUnknown ? static_cast<int>(MatchUnknown) : (kind | caseBit);
}

int ParseParentMode(const C_WString& word)
{
    const C_WString lower = word.ToLower();
    if (Is(lower, L"all"))
        return ParentAll;
    if (Is(lower, L"one"))
        return ParentOne;
    return ParentNone;
}

bool ParseExtOptions(CommandOptions& options)
{
    if (options.extOptions.Length() == 0)
        return true;
    // Only the first /o value counts.
    const C_WString first = options.extOptions[0].ToLower();
    options.extOptions = C_WArrayString::ParseString(first, L',');
    if (options.command != CmdList)
        return true;
    options.extOptionSplit.Clear();
    options.extOptionSplit.Reserve(options.extOptions.Length());
    for (int i = 0; i < options.extOptions.Length(); ++i) {
        const int equals = options.extOptions[i].IndexOf(L'=');
        if (equals == -1) {
            _putws(L"/o option is format error! [example] /o p=1000");
            return false;
        }
        options.extOptionSplit.Append(equals);
    }
    return true;
}

BOOL SetDebugPrivilege(HANDLE token, BOOL enable)
{
    LUID luid;
    if (!tarnel::common::tarnel_LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &luid))
        return FALSE;

    TOKEN_PRIVILEGES query = {};
    query.PrivilegeCount = 1;
    query.Privileges[0].Luid = luid;
    query.Privileges[0].Attributes = 0;
    // Zeroed: when the privilege does not change, the previous state comes back with no entry.
    TOKEN_PRIVILEGES previous = {};
    DWORD previousSize = sizeof previous;
    tarnel::common::tarnel_AdjustTokenPrivileges(token, FALSE, &query, sizeof query, &previous, &previousSize);
    if (GetLastError() != ERROR_SUCCESS)
        return FALSE;

    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = luid;
    if (enable)
        previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    else
        previous.Privileges[0].Attributes &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
    tarnel::common::tarnel_AdjustTokenPrivileges(token, FALSE, &previous, previousSize, nullptr, nullptr);
    return GetLastError() == ERROR_SUCCESS ? TRUE : FALSE;
}

C_SuperUserToken::C_SuperUserToken() : m_hToken(nullptr)
{
}

C_SuperUserToken::~C_SuperUserToken()
{
    if (m_hToken != nullptr) {
        SetDebugPrivilege(m_hToken, FALSE);
        CloseHandle(m_hToken);
    }
}

bool C_SuperUserToken::Open(bool needPrivilege)
{
    if (m_hToken != nullptr)
        return true;
    const DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
    HANDLE token = nullptr;
    if (!tarnel::common::tarnel_OpenThreadToken(GetCurrentThread(), access, FALSE, &token)) {
        // A thread that does not impersonate has no token of its own: impersonate the process.
        if (GetLastError() != ERROR_NO_TOKEN || !tarnel::common::tarnel_ImpersonateSelf(SecurityImpersonation) ||
            !tarnel::common::tarnel_OpenThreadToken(GetCurrentThread(), access, FALSE, &token))
            return false;
    }
    // An account without the privilege gets "success" with ERROR_NOT_ALL_ASSIGNED: su mode would
    // then reach nothing more than without it.
    if (!SetDebugPrivilege(token, TRUE) && needPrivilege) {
        CloseHandle(token);
        return false;
    }
    m_hToken = token;
    return true;
}

HANDLE C_SuperUserToken::Token() const
{
    return m_hToken;
}

int ParseRevertOption(const C_WString& value, CommandOptions& options)
{
    const C_WArrayString items = C_WArrayString::ParseString(value, L',');
    // An empty value has no time item at all: refused like an empty time item.
    if (items.Length() == 0)
        return RevertMinusTime;
    const C_WString& time = items[0];
    options.revertSeconds = C_Integer::ParseInt(time);
    options.flags |= OptRevert;

    // Without a command word the revert is derived once the whole line is read, so that /c may
    // stand before or after /l.
    if (items.Length() >= 2) {
        options.revertCommand = ParseCommandKeyword(items[1]);
        if (options.revertCommand == CmdUnknown)
            return RevertUnknownCommand;
    }

    if (options.revertSeconds < 0)
        return RevertMinusTime;
    options.revertSeconds = ApplyRevertUnit(options.revertSeconds, time.CharAt(time.Length() - 1));
    return RevertAccepted;
}

int DeriveRevertCommand(CommandOptions& options)
{
    // An unknown /c is refused by the runner with its own message, before any revert.
    if ((options.flags & OptRevert) == 0 || options.revertCommand != CmdUnknown || options.command == CmdUnknown)
        return RevertAccepted;
    if (options.command == CmdStop)
        options.revertCommand = CmdStart;
    else if (options.command == CmdStart)
        options.revertCommand = CmdStop;
    else
        return RevertUnknownCommand;
    return RevertAccepted;
}

long long ApplyRevertUnit(long long seconds, int lastUnit)
{
    const int unit = (lastUnit >= 'A' && lastUnit <= 'Z') ? lastUnit - 'A' + 'a' : lastUnit;
    if (unit == 'm')
        return seconds * 60;
    if (unit == 'h')
        return seconds * 3600;
    return seconds;
}

namespace {

// An unknown command is refused later by the runner with its own message.
bool ActsOnTrees(int command)
{
    return command == CmdStop || command == CmdStart || command == CmdKill || command == CmdUnknown;
}

} // namespace

bool TreeFitsCommands(int command, unsigned flags, int revertCommand)
{
    if ((flags & OptTree) == 0)
        return true;
    return ActsOnTrees(command) && ((flags & OptRevert) == 0 || ActsOnTrees(revertCommand));
}

unsigned long long RevertLimitMs(long long seconds)
{
    return seconds <= 0 ? 0 : static_cast<unsigned long long>(seconds) * 1000;
}

C_WString FormatRevertDelay(long long seconds)
{
    // Every printed part fits an int: hours of at most INT_MAX hours, the rest below 60.
    const long long hours = seconds / 3600;
    const long long minutes = seconds / 60;
    const int rest = static_cast<int>(seconds % 60);
    if (hours >= 1) {
        if (rest != 0)
            return C_WString::Stringf(L"%d 時間 %d 分 %d 秒待機します。\n", static_cast<int>(hours),
                                      static_cast<int>(minutes % 60), rest);
        return C_WString::Stringf(L"%d 時間 %d 分待機します。\n", static_cast<int>(hours),
                                  static_cast<int>(minutes % 60));
    }
    if (minutes >= 1) {
        if (rest != 0)
            return C_WString::Stringf(L"%d 分 %d 秒待機します。\n", static_cast<int>(minutes), rest);
        return C_WString::Stringf(L"%d 分待機します。\n", static_cast<int>(minutes));
    }
    return C_WString::Stringf(L"%d 秒待機します。\n", static_cast<int>(seconds));
}

C_WString FormatRevertStart(const SYSTEMTIME& now, long long seconds)
{
    return C_WString::Stringf(L"%d/%02d/%02d %02d:%02d:%02d から ", now.wYear, now.wMonth, now.wDay, now.wHour,
                              now.wMinute, now.wSecond) +
           FormatRevertDelay(seconds);
}

unsigned long long AddElapsed(unsigned long long elapsed, DWORD previous, DWORD now)
{
    return elapsed + static_cast<DWORD>(now - previous);
}

bool WaitForRevert(unsigned long long limitMs, volatile LONG* cancelFlag)
{
    // Elapsed time is summed from short 32-bit differences, so the counter's wrap-around and waits
    // beyond 49.7 days are both measured exactly.
    DWORD previous = tarnel::common::tarnel_TickCount();
    unsigned long long elapsed = 0;
    for (;;) {
        if (cancelFlag != nullptr && *cancelFlag != 0)
            return true;
        Sleep(100);
        const DWORD now = tarnel::common::tarnel_TickCount();
        elapsed = AddElapsed(elapsed, previous, now);
        previous = now;
        if (elapsed > limitMs)
            return false;
    }
}

int ParseCommandLine(int argc, wchar_t** argv, CommandOptions& options)
{
    C_GetOpt parser;
    parser.setoptchar('/');
    bool typeAccepted = false;
    int letter;
    for (;;) {
        // The parser sets optopt only for an option it refuses, which tells those from a real /?.
        parser.optopt() = 0;
        letter = parser.getopt(argc, argv, kOptionString);
        if (letter == -1)
            break;
        const C_WString value(parser.optarg());
        switch (letter) {
        case 'n':
            options.target = value;
            break;
        case 'p':
            if (typeAccepted) {
                _putws(L"/t が先に指定されている為 /p オプションは無視されます。");
            } else {
                options.target = value;
                options.matchType = MatchPid;
            }
            break;
        case 't':
            if (options.matchType == MatchPid) {
                _putws(L"/p が先に指定されている為 /t に関わるオプションは無視されます。");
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
            switch (ParseRevertOption(value, options)) {
            case RevertUnknownCommand:
                _putws(L"/l command is unknown error!  default command is /c command reverse");
                return ParseRejected;
            case RevertMinusTime:
                _putws(L"/l time is minus value!");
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
            return ParseUsage;
        case '?':
            return parser.optopt() != 0 ? ParseBadOption : ParseUsage;
        default: // 'f' is accepted and has no effect yet
            break;
        }
    }

    if (DeriveRevertCommand(options) != RevertAccepted) {
        _putws(L"/l command is unknown error!  default command is /c command reverse");
        return ParseRejected;
    }
    if (!TreeFitsCommands(options.command, options.flags, options.revertCommand)) {
        _putws(L"/r オプションは stop, start, kill とだけ併用できます。");
        return ParseBadOption;
    }
    if (!ParseExtOptions(options))
        return ParseRejected;
    if (cancelRequested != 0)
        return ParseCancelled;

    for (int i = parser.optind(); i < argc; ++i) {
        if (argv[i] != nullptr && wcscmp(argv[i], L"su") == 0) {
            _putws(L"super user privileged mode");
            options.superUser = 1;
            options.superUserAsked = 1;
        }
    }
    // The port-to-process table needs to see into every process.
    if (options.command == CmdFport)
        options.superUser = 1;
    return ParseRun;
}

int RunWithRevert(CommandOptions& options, CommandRunner runner, volatile LONG* cancelFlag)
{
    const bool revertable = (options.flags & OptRevert) != 0 && options.command != CmdList &&
                            options.command != CmdFport && options.command != CmdPort;
    // Owed from before the first run: an ending program waits for the revert of a half-done one.
    C_RevertOwed owed(revertable);
    int result = runner(&options);
    if (!revertable || result != 0)
        return result;

    options.command = options.revertCommand;
    SYSTEMTIME now;
    GetLocalTime(&now);
    fputws(FormatRevertStart(now, options.revertSeconds).GetString(), stdout);
    fflush(stdout); // seen before the wait even when the output is redirected
    // A cancel only ends the wait early; the revert still runs.
    WaitForRevert(RevertLimitMs(options.revertSeconds), cancelFlag);

    options.flags |= OptReverting;
    options.revertRun = 1;
    return runner(&options);
}
