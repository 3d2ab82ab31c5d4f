// vakto.exe run as a process: every message and exit code of the command line, the usage text.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/fake_netstat_support.h"
#include "tests/support/harness.h"

using testsupport::FakeSystemNetstat;
using testsupport::Lines;
using testsupport::RunResult;
using testsupport::RunVakto;
using testsupport::ToUtf8;

namespace {

// The exact text expected for the usage, one element per printed line in order. It is compared
// whole against the run's lines after any message lines, so a changed, added or dropped line in
// the program or here fails every usage case at once.
const std::vector<std::wstring> kUsage = {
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
    L"     停止中のプロセスを一覧表示[stopped | suspended]  /p /n を指定すると見つかったプロセスのみ",
    L"                                 全停止: 全スレッドが停止中 / 一部停止: 一部のスレッドが停止中",
    L"     プロセスを再起動  [reboot]  ※1.02 現在 '強制終了' して再起動を行うので強制終了のデメリット",
    L"                                 が理解できる方のみ利用して下さい",
    L"                                 将来的には /f(force) オプションを利用したときのみ強制にします",
    L"     ポート状態を確認  [fport | port]",
    L"     CPU 使用率を制限  [limit]   停止と再開を一定周期で繰り返します。/o cpu=割合 が必要です",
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
    L"     limit でも使えます。制限中に生まれた子孫プロセスも約1秒以内に制限に加わります。",
    L"",
    L" /l  プロセスを再開/停止した後、指定時間経過後に 再開/停止(任意) する。[ 停止秒(s,m,h)(,コマンド) ]",
    L"        s :  停止する秒 デフォルト値",
    L"        m :  停止する分",
    L"        h :  停止する時",
    L"     実行されるコマンドは /c コマンドに指定したのと逆のコマンドを実施する。デフォルト値",
    L"     limit では制限を続ける時間です(コマンドは指定できません)。終わるとプロセスは元通り動きます。",
    L"",
    L" /o  コマンド拡張オプション。/c [コマンド] に対する拡張オプションを指定します。",
    L"     複数指定を行う時はカンマで区切ります。",
    L"      [list]",
    L"        p=[プロセスID] : 指定されたプロセスIDと一致する情報を詳細に出力します。",
    L"        n=[プロセス名] : 指定されたプロセス名と一致する情報を詳細に出力します。",
    L"      [list, port, fport, stopped]",
    L"        csv  : 表を CSV (UTF-8) で出力します。list では p=, n= と併用出来ます。",
    L"        json : 表を JSON (UTF-8) の配列で出力します。",
    L"      [limit]",
    L"        cpu=[1-99]      : 一周期のうちプロセスを動かす割合(%)。必須です。",
    L"        cycle=[10-1000] : 一周期の長さ(ミリ秒)。デフォルト値 100",
    L"                          動かす時間と止める時間はそれぞれ 1 ミリ秒以上必要です。(cpu=1, 99 では cycle=100 以上)",
    L"        background      : プロセスのウィンドウが前面にある間は制限せず全速で動かし、",
    L"                          他のウィンドウが前面になると制限します。(/r では子孫のウィンドウも含む)",
    L"        minimized       : プロセスのウィンドウが全て最小化されている間だけ制限します。",
    L"                          background と minimized はどちらか一方だけ指定できます。",
    L"                          ウィンドウを持たないプロセスはどちらでも常に制限されます。",
    L"",
    L" /f  未実装オプション。/c reboot オプションを利用したとき強制終了を用います。将来の為に用意。",
    L"     システムに欠かせないプロセス(System, csrss, winlogon, services, lsass, dwm, シェルの explorer 等)は",
    L"     /f を付けたときだけ 停止/強制終了/再起動 します。",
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
    L" [例10] プロセス名「encoder.exe」とその子孫プロセスの CPU 使用率を 10分間 30% に制限する。",
    L"    vakto.exe /n encoder.exe /c limit /o cpu=30 /r /l 10m",
    L"    途中で Ctrl + C を入力すると制限を終えます。",
    L"",
    L" [例11] 「game.exe」が前面に無い間だけ、その CPU 使用率を 2時間 5% に制限する。",
    L"    vakto.exe /n game.exe /c limit /o cpu=5,background /l 2h",
    L"    game.exe のウィンドウを前面にすると全速で動きます。",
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

// Messages expected as whole output lines. kPIgnored and kTIgnored are warnings, not errors: the
// cases expect them ahead of a later error, or ahead of the usage with code 0, so the parse goes
// on after printing them.
const wchar_t kNoTarget[] = L"Please input the process. Help is /h option!";
const wchar_t kUnknownType[] = L"/t match type is unknown error!";
const wchar_t kUnknownCommand[] = L"/c command is unknown error!";
const wchar_t kRevertCommand[] = L"/l command is unknown error!  default command is /c command reverse";
const wchar_t kMinusTime[] = L"/l time is minus value!";
const wchar_t kTooLong[] = L"/l time is too long! the number must be 2147483647 or less";
const wchar_t kUnknownUnit[] = L"/l time unit is unknown error! s, m or h [example] /l 10m";
const wchar_t kExtFormat[] = L"/o option is format error! [example] /o p=1000";
const wchar_t kSuperUser[] = L"super user privileged mode";
const wchar_t kPIgnored[] = L"/t が先に指定されている為 /p オプションは無視されます。";
const wchar_t kTIgnored[] = L"/p が先に指定されている為 /t に関わるオプションは無視されます。";

// Takes head by value so a braced list moves straight in, and appends tail. Used to build "message
// lines, then the whole usage", the output every parser error is expected to give.
std::vector<std::wstring> Concat(std::vector<std::wstring> head, const std::vector<std::wstring>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// One run of vakto: the argument text, every output line expected in order, and the exit code.
struct CliCase {
    const wchar_t* arguments;
    std::vector<std::wstring> lines;
    int exitCode;
};

// Runs vakto once and checks the code and the full line list. started and timedOut are asserted
// first because a run that never began or was cut off has no meaningful code or text. On a
// mismatch the whole output is streamed as UTF-8 so the Japanese lines stay readable.
void Check(const CliCase& tc)
{
    SCOPED_TRACE(ToUtf8(tc.arguments));
    RunResult r = RunVakto(tc.arguments);
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(tc.exitCode, r.Code());
    EXPECT_EQ(tc.lines, Lines(r.Text())) << ToUtf8(r.Text());
}

}  // namespace

// Asked for, the usage ends the run with 0; after a line the parser could not read, with 1.
TEST(VaktoCli, UsageTextIsPrintedExactlyForHelpAndParserErrors)
{
    // Pins the usage at 123 lines, so an edit to kUsage that drops or doubles a line fails here
    // with a clear count instead of inside every later comparison.
    ASSERT_EQ(123u, kUsage.size());
    // Expected for /r with any command other than stop, start, kill or limit. The last case shows
    // /h anywhere still wins over this refusal, while an invalid option before /h wins over the
    // help.
    const wchar_t* const treeRefused = L"/r オプションは stop, start, kill, limit とだけ併用できます。";
    // Order decides between /h and a bad option: "/h /x" ends with the usage and 0, "/x /h" with
    // the error and 1. A missing option argument is reported after any /p or /t warning already
    // printed. "/H" is refused, so option letters are case-sensitive.
    const CliCase cases[] = {
        {L"/h", kUsage, 0},
        {L"/?", kUsage, 0},
        {L"/p 1 /a /h /l -1", kUsage, 0},
        {L"/n a /t match /p 1 /h", Concat({kPIgnored}, kUsage), 0},
        {L"/h /x", kUsage, 0},
        {L"/c kill /l 10 /h", kUsage, 0},
        {L"/x", Concat({L"/x 無効なオプションです。"}, kUsage), 1},
        {L"/n", Concat({L"/n オプションに引数が必要です。"}, kUsage), 1},
        {L"/p 123 /c", Concat({L"/c オプションに引数が必要です。"}, kUsage), 1},
        {L"/n a.exe /c", Concat({L"/c オプションに引数が必要です。"}, kUsage), 1},
        {L"/c kill /Z /l -1", Concat({L"/Z 無効なオプションです。"}, kUsage), 1},
        {L"/x /h", Concat({L"/x 無効なオプションです。"}, kUsage), 1},
        {L"/p 1 /t mp /l", Concat({kTIgnored, L"/l オプションに引数が必要です。"}, kUsage), 1},
        {L"/H", Concat({L"/H 無効なオプションです。"}, kUsage), 1},
        // A tree is stopped, started or killed; nothing else takes /r.
        {L"/c list /r", Concat({treeRefused}, kUsage), 1},
        {L"/r /c port", Concat({treeRefused}, kUsage), 1},
        {L"/c fport /r", Concat({treeRefused}, kUsage), 1},
        {L"/r /p 12 /c reboot", Concat({treeRefused}, kUsage), 1},
        {L"/p 12 /r /l 10,list", Concat({treeRefused}, kUsage), 1},
        {L"/c list /r /h", kUsage, 0},
    };
    // Each case starts its own vakto process, so nothing from one argument line carries into the
    // next.
    for (const auto& tc : cases) Check(tc);
}

// Checks the bytes, not the decoded text: line endings must be CR LF and the usage must be written
// in code page 932.
TEST(VaktoCli, UsageLinesEndWithCrLfAndUseCodePage932)
{
    RunResult r = RunVakto(L"/h");
    ASSERT_TRUE(r.started);
    // Line 3 as bytes: a leading blank, then Shift_JIS for 任意.
    const std::string third = "\r\n \x94\x43\x88\xd3";
    // The leading CR LF in the searched bytes also proves the break before the third line, and the
    // leading blank ties the match to that line's start.
    EXPECT_NE(std::string::npos, r.output.find(third));
    // The closing rule and its CR LF must be the very last 50 bytes, so nothing may be printed
    // after the usage.
    EXPECT_EQ("------------------------------------------------\r\n", r.output.substr(r.output.size() - 50));
}

// The cases fix the order of checks: an unknown /t type is reported before an unknown command, the
// /l revert word before the time's sign or unit, and all of these before the missing-target
// message. Dash-style and joined option forms are not taken as options, and "SU" or "Su" is not
// the su keyword; "/c STOP" is accepted.
TEST(VaktoCli, CommandLineChecksAndTheirExitCodes)
{
    // Worked limits for /l: 4294968 seconds is 4294968000 ms, past 2^32 = 4294967296, and is still
    // accepted; the limit falls on the number itself, so "2147483647h" passes while "99999999999h"
    // is too long. An empty time, as in "/l ,start" or "/l \"\"", is reported as minus. For two /l
    // options, the first one's error is the one printed.
    const CliCase cases[] = {
        {L"", {kNoTarget}, 1},
        {L"-c kill /clist /aw -p 1", {kNoTarget}, 1},
        {L"SU Su", {kNoTarget}, 1},
        {L"/c STOP /i xyz /f /w /a", {kNoTarget}, 1},
        {L"/n a.exe /t foo", {kUnknownType}, 1},
        {L"/n a.exe /t foo,icase", {kUnknownType}, 1},
        {L"/n a.exe /t match /p 12 /t foo", {kPIgnored, kUnknownType}, 1},
        {L"/p 12 /t mp /c foo", {kTIgnored, kUnknownCommand}, 1},
        {L"/p 12 /t foo /t bar /c foo", {kTIgnored, kTIgnored, kUnknownCommand}, 1},
        {L"/c bogus /n a", {kUnknownCommand}, 1},
        {L"/c bogus", {kUnknownCommand}, 1},
        {L"/t foo /c bogus", {kUnknownType}, 1},
        // Only a stop or a start has a revert to derive, wherever /c stands.
        {L"/c kill /l 10 /n a", {kRevertCommand}, 1},
        {L"/l 10 /c kill /n a", {kRevertCommand}, 1},
        {L"/c list /l 10", {kRevertCommand}, 1},
        {L"/l 1h /c list", {kRevertCommand}, 1},
        {L"/c port /l 10", {kRevertCommand}, 1},
        {L"/l 10 /c reboot /p 12", {kRevertCommand}, 1},
        {L"/l 10 /p 12 /t mp /c term", {kTIgnored, kRevertCommand}, 1},
        {L"/l 10 /c bogus /n a", {kUnknownCommand}, 1},
        {L"/c bogus /l 10 /n a", {kUnknownCommand}, 1},
        // The command word is not derived: it is named, and checked where it stands.
        {L"/l 10,bogus /c kill", {kRevertCommand}, 1},
        {L"/l 10,foo /n a", {kRevertCommand}, 1},
        {L"/l -5,foo", {kRevertCommand}, 1},
        {L"/l -5 /n a", {kMinusTime}, 1},
        {L"/l ,start /n a", {kMinusTime}, 1},
        {L"/l \"\" /n a", {kMinusTime}, 1},
        {L"/l 99999999999 /n a", {kTooLong}, 1},
        {L"/l 99999999999h /n a", {kTooLong}, 1},
        {L"/l -99999999999 /n a", {kMinusTime}, 1},
        // A unit other than s, m or h is refused, not read as seconds.
        {L"/l 1x /n a", {kUnknownUnit}, 1},
        {L"/l 10min,start /c kill /n a", {kUnknownUnit}, 1},
        {L"/l 1x,bogus /n a", {kRevertCommand}, 1},
        {L"/l -5 /l 10", {kMinusTime}, 1},
        // Accepted /l values, including one beyond 32 bits of milliseconds, reach the command checks.
        {L"/l 4294968 /c bogus", {kUnknownCommand}, 1},
        {L"/l 2147483647h,start /c bogus", {kUnknownCommand}, 1},
        {L"/l 1.5h /c bogus", {kUnknownCommand}, 1},
        {L"/c list /o pid", {kExtFormat}, 1},
        {L"/c list /o p=1,name", {kExtFormat}, 1},
        {L"/o pid /c bogus", {kUnknownCommand}, 1},
        // stop, start, kill and reboot take no /o: an item given them is refused before anything is
        // searched or acted on.
        {L"/p 2147483647 /c stop /o cpu=30",
         {L"/o option is unknown for stop! /o is for list, port, fport, stopped and limit"},
         1},
        {L"/o json /c resume /n a",
         {L"/o option is unknown for start! /o is for list, port, fport, stopped and limit"},
         1},
        {L"/c kill /o x /l 10,start",
         {L"/o option is unknown for kill! /o is for list, port, fport, stopped and limit"},
         1},
        {L"/c reboot /o p=1 /n a",
         {L"/o option is unknown for reboot! /o is for list, port, fport, stopped and limit"},
         1},
        // An /o of empty items holds none.
        {L"/o , /c stop", {kNoTarget}, 1},
        {L"/c list /o ,pid", {kExtFormat}, 1},
        {L"su /c bogus", {kSuperUser, kUnknownCommand}, 1},
        {L"su /n x su SU /c bogus", {kSuperUser, kSuperUser, kUnknownCommand}, 1},
        {L"/n su /c bogus", {kUnknownCommand}, 1},
        {L"/c stop su", {kSuperUser, kNoTarget}, 1},
    };
    // Also fixed by the cases: each exact "su" token prints its own super-user line, "/n su" takes
    // su as the name instead, and an /o made only of empty items holds nothing, while "/o ,pid"
    // still has its "pid" item refused.
    for (const auto& tc : cases) Check(tc);
}

// What netstat prints on a machine with one listening port: a whole port table.
const char kOnePortNetstat[] = "\r\nActive Connections\r\n\r\n  Proto  Local Address  Foreign Address  State  PID\r\n"
                               "  TCP    0.0.0.0:135    0.0.0.0:0        LISTENING      4\r\n";

// With a fake netstat giving a real table, the port map must end with 0 and print neither the
// su-mode line nor its failure line.
TEST(VaktoCli, FportEntersSuModeWithoutItsMessage)
{
    // Wine's own netstat prints no table, which is no success.
    FakeSystemNetstat netstat;
    // A one-port table is the smallest output the port map is expected to take as a success.
    ASSERT_TRUE(netstat.Install(kOnePortNetstat));
    // Covers both command words, an upper-case spelling and an extra /a; each is its own run.
    for (const wchar_t* arguments : {L"/c fport", L"/c FPORT /a", L"/c port"}) {
        SCOPED_TRACE(ToUtf8(arguments));
        RunResult r = RunVakto(arguments);
        ASSERT_TRUE(r.started);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.Code());
        for (const auto& line : Lines(r.Text())) {
            EXPECT_NE(std::wstring(kSuperUser), line);
            EXPECT_NE(std::wstring(L"super user failed"), line);
        }
    }
}

// Started with a token that lacks the debug privilege: su mode fails before anything is touched.
TEST(VaktoCli, SuModeFailsWithoutTheDebugPrivilege)
{
    // A primary token is needed to start vakto under it; the handle is closed at the end of the
    // test.
    HANDLE token = testsupport::TokenWithoutDebugPrivilege(TokenPrimary);
    ASSERT_NE(nullptr, token);
    testsupport::TargetProcess target;
    // The target must outlive both runs so that IsBeating afterwards says something about the
    // stop.
    ASSERT_TRUE(target.Start(L"--lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());
    testsupport::RunOptions options;
    options.token = token;
    const std::wstring pid = std::to_wstring(target.Pid());
    // The first case's null arguments stand for a stop of the target with su, built in the loop
    // from the target's pid. Both cases expect exit code -2 and only the two su lines.
    const CliCase cases[] = {
        {nullptr, {kSuperUser, L"super user failed"}, -2},
        {L"/c list su", {kSuperUser, L"super user failed"}, -2},
    };
    for (const auto& tc : cases) {
        // Example: for pid 4242 the first case runs "/p 4242 /c stop su".
        const std::wstring arguments = tc.arguments ? tc.arguments : L"/p " + pid + L" /c stop su";
        SCOPED_TRACE(ToUtf8(arguments));
        RunResult r = RunVakto(arguments, options);
        ASSERT_TRUE(r.started);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(tc.exitCode, r.Code());
        EXPECT_EQ(tc.lines, Lines(r.Text())) << ToUtf8(r.Text());
    }
    // Proves su failure ended the run before the stop was applied to the target.
    EXPECT_TRUE(target.IsBeating()) << "the target was suspended although su mode failed";

    // The port map's own su mode only widens what it sees: it goes on without the privilege.
    FakeSystemNetstat netstat;
    // The fport run must succeed under the same restricted token, and no failure line may appear.
    ASSERT_TRUE(netstat.Install(kOnePortNetstat));
    RunResult r = RunVakto(L"/c fport", options);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(0, r.Code());
    for (const auto& line : Lines(r.Text())) EXPECT_NE(std::wstring(L"super user failed"), line);
    // Only reached when every assertion above passed.
    CloseHandle(token);
}

// ---- Whole runs: the search, the reports, the actions and the timed revert ----

namespace {

using testsupport::Quote;
using testsupport::TargetProcess;

// The two header rows expected at the top of every list report, with tab-separated columns.
const wchar_t kListHeader1[] = L"PID\t親PID\t優先度\tThread\tProcessName";
const wchar_t kListHeader2[] = L"---\t-----\t------\t------\t-----------";

// Decimal text of a number, used for pids in expected lines and arguments.
std::wstring Num(unsigned long value) { return std::to_wstring(value); }

// Replaces every "%PID%" in `text` with `pid`.
std::wstring WithPid(std::wstring text, DWORD pid)
{
    // The search restarts at the position of the inserted number; digits can never form the mark,
    // so the loop ends. Example: "/p %PID% /l 0" with pid 4242 becomes "/p 4242 /l 0".
    const std::wstring mark = L"%PID%";
    for (size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), Num(pid));
    return text;
}

// "YYYY/MM/DD hh:mm:ss から " followed by `delay`.
bool IsRevertStartLine(const std::wstring& line, const std::wstring& delay)
{
    // Each 'd' stands for one digit; the stamp is 23 characters long, and the line must be exactly
    // the stamp plus the delay text.
    const std::wstring shape = L"dddd/dd/dd dd:dd:dd から ";
    // Checks the length first so the delay comparison and the digit loop cannot read past the
    // line's end.
    if (line.size() != shape.size() + delay.size() || line.compare(shape.size(), delay.size(), delay) != 0)
        return false;
    // Every 'd' position must hold an ASCII digit and every other position must match the shape
    // exactly.
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= L'0' && line[i] <= L'9';
        if (shape[i] == L'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

// True when any line holds part anywhere, used to prove a message never appears.
bool AnyLineContains(const std::vector<std::wstring>& lines, const std::wstring& part)
{
    for (const auto& line : lines)
        if (line.find(part) != std::wstring::npos) return true;
    return false;
}

// The row of the report whose name column is `name` and whose parent is `parent`; -1 when none.
int FindListRow(const std::vector<std::wstring>& lines, const std::wstring& name, DWORD parent)
{
    // Starts at 2 to pass over the two header rows.
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::wstring& line = lines[i];
        // The second column is the parent pid and the text after the last tab is the name column.
        const size_t tab1 = line.find(L'\t');
        const size_t tab2 = tab1 == std::wstring::npos ? tab1 : line.find(L'\t', tab1 + 1);
        const size_t last = line.rfind(L'\t');
        // Rows with fewer than two tabs cannot hold both columns and are skipped.
        if (tab2 == std::wstring::npos || last == std::wstring::npos) continue;
        // Returning the index lets a caller check the row's place, not only that it exists.
        if (line.substr(tab1 + 1, tab2 - tab1 - 1) == Num(parent) && line.substr(last + 1) == name)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

// Every not-found case must give exactly its one message and exit 1; Check's timedOut assertion is
// what would catch a run that went on to wait for its /l time.
TEST(VaktoCliRun, NothingFoundEndsWithItsMessageAndNeverWaits)
{
    // The test's own pid makes the name unique to this run, so no running process can match it.
    const std::wstring missing = L"missing_" + Num(GetCurrentProcessId()) + L".exe";
    const std::wstring byName = L"process '" + missing + L"' not found";
    // No process has an odd id this large; "/l 1h" would outlast the run's time limit if it waited.
    const std::wstring byId = L"pid '2147483647' not found";
    const struct {
        std::wstring arguments;
        std::wstring message;
    } cases[] = {
        {L"/n " + missing, byName},
        {L"/n " + missing + L" /t mp,icase /c kill /a", byName},
        {L"/w /n " + missing + L" /l 1h", byName},
        {L"/n " + missing + L" /c start /l 1h,stop /i all", byName},
        {L"/p 2147483647", byId},
        {L"/p 2147483647 /l 1h", byId},
        {L"/c reboot /p 2147483647 /i none", byId},
    };
    // Each case's single message becomes the whole expected output.
    for (const auto& tc : cases) Check(CliCase{tc.arguments.c_str(), {tc.message}, 1});
}

// A process id with anything after its digits names no process: the stop that "/p 384abc"
// once made on process 384 does not happen.
TEST(VaktoCliRun, ProcessIdThatIsNotAWholeNumberFindsNothing)
{
    // A live target whose pid the bad text starts with, so a wrong match would act on a real
    // process.
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--threads 2 --lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());
    const std::wstring text = Num(target.Pid()) + L"abc";
    RunResult r = RunVakto(L"/p " + text);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(1, r.Code());
    // Exactly one line is expected, with its CR LF, and nothing else.
    EXPECT_EQ(L"pid '" + text + L"' not found\r\n", r.Text());
    // The target must still be running, so the bad id acted on nothing.
    EXPECT_TRUE(target.IsBeating());
}

// list and port runs must print their reports, end with 0 and show none of the check messages,
// even with a bad /t or a /l that would be refused elsewhere.
TEST(VaktoCliRun, ReportsRunBeforeTheChecksAndNeverRevert)
{
    // The messages the other commands' checks print; none may appear for a report.
    const std::vector<std::wstring> checkMessages = {kNoTarget, kUnknownType, kUnknownCommand, kSuperUser};
    struct Case {
        const wchar_t* arguments;
        bool list;
    };
    const Case cases[] = {
        {L"/c list", true},         {L"/c LIST /t foo", true},       {L"/l 1h,start /c list /n x /a", true},
        {L"/c port /t foo", false}, {L"/c port /l 1h,start", false},
    };
    // The port cases need a table to read.
    FakeSystemNetstat netstat;
    ASSERT_TRUE(netstat.Install(kOnePortNetstat));
    for (const auto& tc : cases) {
        SCOPED_TRACE(ToUtf8(tc.arguments));
        RunResult r = RunVakto(tc.arguments);
        ASSERT_TRUE(r.started);
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(0, r.Code());
        const std::vector<std::wstring> lines = Lines(r.Text());
        for (const auto& message : checkMessages) EXPECT_FALSE(AnyLineContains(lines, message)) << ToUtf8(message);
        // The wait line ends with this text, so its absence shows no timed revert started.
        EXPECT_FALSE(AnyLineContains(lines, L"待機します。"));
        // Port cases end here; only list cases check the table's shape.
        if (!tc.list) continue;
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(kListHeader1, lines[0]);
        EXPECT_EQ(kListHeader2, lines[1]);
        // vakto lists itself, as a child of this test.
        EXPECT_NE(-1, FindListRow(lines, L"vakto.exe", GetCurrentProcessId())) << ToUtf8(r.Text());
    }
}

TEST(VaktoCliRun, ListOfOneProcessShowsItsEnvironment)
{
    TargetProcess target;
    // "list-me" makes the target's command line distinctive for the row match below.
    ASSERT_TRUE(target.Start(L"--lifetime 30000 list-me"));
    ASSERT_TRUE(target.WaitReady());
    // "P=" in upper case is expected to work like "p=".
    RunResult r = RunVakto(L"/c list /o P=" + Num(target.Pid()));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(0, r.Code());
    const std::vector<std::wstring> lines = Lines(r.Text());
    ASSERT_GE(lines.size(), 4u) << ToUtf8(r.Text());
    EXPECT_EQ(kListHeader1, lines[0]);
    EXPECT_EQ(kListHeader2, lines[1]);
    // For a single-process list the name column is expected to hold the full quoted command line,
    // not the image name.
    const std::wstring commandLine = Quote(testsupport::BinPath(L"vakto_target.exe")) + L" --lifetime 30000 list-me";
    // Row 2 is the first row after the two headers, so the target must be the only process row.
    EXPECT_EQ(2, FindListRow(lines, commandLine, GetCurrentProcessId())) << ToUtf8(r.Text());
    // The environment heading follows directly after the process row.
    EXPECT_EQ(L"<環境変数>", lines[3]);
    // Every further line is one NAME=value string of the block.
    for (size_t i = 4; i < lines.size(); ++i) EXPECT_NE(std::wstring::npos, lines[i].find(L'=')) << ToUtf8(lines[i]);
}

// Each case checks the exact output, the exit code and whether the target runs afterwards.
TEST(VaktoCliRun, StopAndStartWithTheirTimedRevert)
{
    struct Case {
        const wchar_t* arguments;
        std::vector<std::wstring> lines;  // "TIME" stands for the line that starts the wait
        bool runsAfterwards;
    };
    // The two success lines; WithPid fills in the target's pid per case.
    const std::wstring stopped = L"sucess! pid [%PID%] suspend ok", resumed = L"sucess! pid [%PID%] resume ok";
    // A revert word equal to the command, as in "/l 0,STOP", stops a second time and leaves the
    // target still. A kill with /l and no revert word is refused with 1 and leaves the target
    // running.
    const Case cases[] = {
        {L"/p %PID%", {stopped}, false},
        {L"/p %PID% /l 0", {stopped, L"TIME", resumed}, true},
        // A start's revert suspends back only what the start resumed: a process that was running
        // runs on.
        {L"/p %PID% /c start /l 0", {resumed, L"TIME", stopped}, true},
        // The revert is decided from the whole line: the same with /l before /c.
        {L"/p %PID% /l 0 /c start", {resumed, L"TIME", stopped}, true},
        {L"/l 0 /c stop /p %PID%", {stopped, L"TIME", resumed}, true},
        {L"/c suspend /p %PID% /l 0,STOP", {stopped, L"TIME", stopped}, false},
        {L"/c kill /p %PID% /l 10", {kRevertCommand}, true},
        {L"/l 10 /c kill /p %PID%", {kRevertCommand}, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(ToUtf8(tc.arguments));
        // A new target per case, since some cases leave theirs stopped.
        TargetProcess target;
        ASSERT_TRUE(target.Start(L"--threads 2 --lifetime 30000"));
        ASSERT_TRUE(target.WaitReady());
        RunResult r = RunVakto(WithPid(tc.arguments, target.Pid()));
        ASSERT_TRUE(r.started);
        ASSERT_FALSE(r.timedOut);
        // Only the refused cases expect exit code 1; all others expect 0.
        const bool rejected = tc.lines.size() == 1 && tc.lines[0] == kRevertCommand;
        EXPECT_EQ(rejected ? 1 : 0, r.Code());
        const std::vector<std::wstring> lines = Lines(r.Text());
        // The counts are checked first so the loop below can index both lists.
        ASSERT_EQ(tc.lines.size(), lines.size()) << ToUtf8(r.Text());
        for (size_t i = 0; i < lines.size(); ++i) {
            // "TIME" stands for the dated wait line with a delay of "0 秒待機します。".
            if (tc.lines[i] == L"TIME")
                EXPECT_TRUE(IsRevertStartLine(lines[i], L"0 秒待機します。")) << ToUtf8(lines[i]);
            else
                EXPECT_EQ(WithPid(tc.lines[i], target.Pid()), lines[i]);
        }
        // The target must still exist, then be either running or still as the case says.
        EXPECT_TRUE(target.IsRunning());
        EXPECT_TRUE(tc.runsAfterwards ? target.IsBeating() : target.IsStill());
    }
}

// A kill given an explicit revert word is accepted, unlike a bare /l after a kill.
TEST(VaktoCliRun, KillThenRevertOverTheEndedProcess)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--lifetime 30000"));
    ASSERT_TRUE(target.WaitReady());
    // The resume run walks the same (now ended) process: no thread, so no line, and success.
    RunResult r = RunVakto(L"/c kill /l 0,start /p " + Num(target.Pid()));
    ASSERT_TRUE(r.started);
    EXPECT_EQ(0, r.Code());
    const std::vector<std::wstring> lines = Lines(r.Text());
    // Only the kill line and the wait line: the resume finds no threads and prints nothing.
    ASSERT_EQ(2u, lines.size()) << ToUtf8(r.Text());
    EXPECT_EQ(L"sucess! pid [" + Num(target.Pid()) + L"] kill ok", lines[0]);
    EXPECT_TRUE(IsRevertStartLine(lines[1], L"0 秒待機します。")) << ToUtf8(lines[1]);
    ASSERT_TRUE(target.WaitExit(5000));
    // The killed target is expected to end with exit code 1.
    EXPECT_EQ(1u, target.ExitCode());
}

namespace {

// vakto.exe on a console that this process has just made, so that a Ctrl+C reaches it (and this
// process, which swallows it), with its output read through a pipe.
class ConsoleRun {
public:
    // Ends a vakto still running with 259, the value GetExitCodeProcess gives for a process still
    // active, so a failed test leaves no process behind.
    ~ConsoleRun()
    {
        if (m_process) {
            TerminateProcess(m_process, 259);
            WaitForSingleObject(m_process, 5000);
            CloseHandle(m_process);
        }
        if (m_read) CloseHandle(m_read);
    }

    bool Start(const std::wstring& arguments)
    {
        // Console events reach only processes of a console that this process has made itself.
        FreeConsole();
        // A console this process has made; vakto inherits it because it is started without console
        // flags.
        if (!AllocConsole()) return false;
        // Inheritable, so the child can get the pipe's write end.
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE write = nullptr;
        if (!CreatePipe(&m_read, &write, &sa, 0)) return false;
        // The read end stays with this process only, so the child holds just the write end.
        SetHandleInformation(m_read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        // Output and errors share one pipe, so their order is kept in one stream.
        si.hStdOutput = write;
        si.hStdError = write;
        // Input comes from the new console, which is the console vakto's Ctrl+C arrives through.
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        std::wstring cmd = Quote(testsupport::BinPath(L"vakto.exe")) + L" " + arguments;
        PROCESS_INFORMATION pi = {};
        // Handles are inherited (TRUE) and no creation flags are given, so vakto joins this
        // process's new console.
        const BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        // The parent's copy of the write end is closed whether or not the start succeeded.
        CloseHandle(write);
        if (!ok) return false;
        // Only the process handle is kept; the thread handle is not needed.
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        m_pid = pi.dwProcessId;
        return true;
    }

    // Reads output until it holds `part` or the time is up.
    bool WaitForText(const std::wstring& part, DWORD timeoutMs)
    {
        // The unsigned difference of tick counts stays correct across a wraparound of
        // GetTickCount.
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs) {
            Drain();
            if (testsupport::FromCodePage(m_output).find(part) != std::wstring::npos) return true;
            // The 10 ms wait is also the poll delay; once vakto has ended, one last drain catches
            // what it wrote just before its exit.
            if (WaitForSingleObject(m_process, 10) == WAIT_OBJECT_0) {
                Drain();
                return testsupport::FromCodePage(m_output).find(part) != std::wstring::npos;
            }
        }
        return false;
    }

    // Ctrl+C to every process of the new console: vakto, and this process, which swallows it.
    bool Interrupt() const
    {
        // The handler is installed before the event so that this process survives the Ctrl+C it
        // sends itself.
        SetConsoleCtrlHandler(Swallow, TRUE);
        // Process group 0 sends the event to every process attached to the console.
        return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    }

    // Exit code once it ended within the time, else 259.
    DWORD Wait(DWORD timeoutMs)
    {
        // 259 is returned when vakto did not end within the time, matching the still-active value.
        DWORD code = 259;
        if (WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(m_process, &code);
        // Drains even after a timeout, so Text holds everything read so far.
        Drain();
        return code;
    }

    // The output is kept as raw bytes and decoded from the code page on each call.
    std::wstring Text() const { return testsupport::FromCodePage(m_output); }

private:
    // Returning TRUE marks the event handled, so the default handler does not end this process.
    static BOOL WINAPI Swallow(DWORD) { return TRUE; }

    // PeekNamedPipe first, so ReadFile runs only when bytes are waiting and never blocks.
    void Drain()
    {
        DWORD avail = 0;
        char buffer[4096];
        while (PeekNamedPipe(m_read, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
            DWORD n = 0;
            // Reads no more than the buffer's 4096 bytes per pass; a failed or empty read ends the
            // drain.
            if (!ReadFile(m_read, buffer, avail < sizeof buffer ? avail : sizeof buffer, &n, nullptr) || n == 0) break;
            m_output.append(buffer, n);
        }
    }

    HANDLE m_process = nullptr;
    HANDLE m_read = nullptr;
    DWORD m_pid = 0;
    // Everything read so far, in the console code page.
    std::string m_output;
};

}  // namespace

// The usage text's third example: stopped for an hour, resumed early with Ctrl+C.
TEST(VaktoCliRun, CtrlCEndsTheWaitAndTheRevertRunsAtOnce)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--threads 2 --lifetime 60000"));
    ASSERT_TRUE(target.WaitReady());
    ConsoleRun run;
    // 3600 seconds is 60 minutes, which the wait line is expected to print as 1 hour 0 minutes.
    ASSERT_TRUE(run.Start(L"/p " + Num(target.Pid()) + L" /l 3600"));
    ASSERT_TRUE(run.WaitForText(L"1 時間 0 分待機します。", 20000)) << ToUtf8(run.Text());
    // While vakto waits, the target must be stopped.
    EXPECT_TRUE(target.IsStill());
    ASSERT_TRUE(run.Interrupt());
    // Without the cancel the wait would last an hour.
    EXPECT_EQ(0u, run.Wait(20000)) << ToUtf8(run.Text());
    const std::vector<std::wstring> lines = Lines(run.Text());
    // Stop, wait and resume: three lines, with the resume coming right after Ctrl+C.
    ASSERT_EQ(3u, lines.size()) << ToUtf8(run.Text());
    EXPECT_EQ(L"sucess! pid [" + Num(target.Pid()) + L"] suspend ok", lines[0]);
    EXPECT_TRUE(IsRevertStartLine(lines[1], L"1 時間 0 分待機します。")) << ToUtf8(lines[1]);
    EXPECT_EQ(L"sucess! pid [" + Num(target.Pid()) + L"] resume ok", lines[2]);
    EXPECT_TRUE(target.IsBeating());
}

// Ctrl+C while netstat keeps the port map waiting: the run ends at once, cancelled, without
// tables.
TEST(VaktoCliRun, CtrlCDuringAPortMapEndsItCancelled)
{
    FakeSystemNetstat netstat;
    ASSERT_TRUE(netstat.Install(kOnePortNetstat));
    // Stall keeps the fake netstat from finishing, so the port map waits on it.
    ASSERT_TRUE(netstat.Stall());
    ConsoleRun run;
    ASSERT_TRUE(run.Start(L"/c port"));
    // Once netstat runs, vakto has its control handler and waits for the rest of the output.
    const DWORD start = GetTickCount();
    while (!netstat.Ran() && GetTickCount() - start < 20000) Sleep(20);
    ASSERT_TRUE(netstat.Ran());
    ASSERT_TRUE(run.Interrupt());
    // Without the cancel the run would wait 20 s for a stalled netstat.
    EXPECT_EQ(static_cast<DWORD>(-1), run.Wait(15000)) << ToUtf8(run.Text());
    // Only the cancel line is printed, and no tables.
    EXPECT_EQ(L"port map cancelled: no port table\r\n", run.Text());
}
