// vakto.exe run as a process: every message and exit code of the command line, the usage text.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"

using testsupport::Lines;
using testsupport::RunResult;
using testsupport::RunVakto;
using testsupport::ToUtf8;

namespace {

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

const wchar_t kNoTarget[] = L"Please input the process. Help is /h option!";
const wchar_t kUnknownType[] = L"/t match type is unknown error!";
const wchar_t kUnknownCommand[] = L"/c command is unknown error!";
const wchar_t kRevertCommand[] = L"/l command is unknown error!  default command is /c command reverse";
const wchar_t kMinusTime[] = L"/l time is minus value!";
const wchar_t kExtFormat[] = L"/o option is format error! [example] /o p=1000";
const wchar_t kSuperUser[] = L"super user privileged mode";
const wchar_t kPIgnored[] = L"/t が先に指定されている為 /p オプションは無視されます。";
const wchar_t kTIgnored[] = L"/p が先に指定されている為 /t に関わるオプションは無視されます。";

std::vector<std::wstring> Concat(std::vector<std::wstring> head, const std::vector<std::wstring>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct CliCase {
    const wchar_t* arguments;
    std::vector<std::wstring> lines;
    int exitCode;
};

void Check(const CliCase& tc) {
    SCOPED_TRACE(ToUtf8(tc.arguments));
    RunResult r = RunVakto(tc.arguments);
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(tc.exitCode, r.Code());
    EXPECT_EQ(tc.lines, Lines(r.Text())) << ToUtf8(r.Text());
}

}  // namespace

TEST(VaktoCli, UsageTextIsPrintedExactlyForHelpAndParserErrors) {
    ASSERT_EQ(95u, kUsage.size());
    const CliCase cases[] = {
        {L"/h", kUsage, 0},
        {L"/?", kUsage, 0},
        {L"/p 1 /a /h /l -1", kUsage, 0},
        {L"/x", Concat({L"/x 無効なオプションです。"}, kUsage), 0},
        {L"/n a.exe /c", Concat({L"/c オプションに引数が必要です。"}, kUsage), 0},
        {L"/c kill /Z /l -1", Concat({L"/Z 無効なオプションです。"}, kUsage), 0},
        {L"/n a /t match /p 1 /h", Concat({kPIgnored}, kUsage), 0},
    };
    for (const auto& tc : cases) Check(tc);
}

TEST(VaktoCli, UsageLinesEndWithCrLfAndUseCodePage932) {
    RunResult r = RunVakto(L"/h");
    ASSERT_TRUE(r.started);
    // Line 3 as bytes: a leading blank, then Shift_JIS for 任意.
    const std::string third = "\r\n \x94\x43\x88\xd3";
    EXPECT_NE(std::string::npos, r.output.find(third));
    EXPECT_EQ("------------------------------------------------\r\n", r.output.substr(r.output.size() - 50));
}

TEST(VaktoCli, CommandLineChecksAndTheirExitCodes) {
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
        {L"/c kill /l 10 /n a", {kRevertCommand}, 1},
        {L"/l 10,foo /n a", {kRevertCommand}, 1},
        {L"/l -5,foo", {kRevertCommand}, 1},
        {L"/l -5 /n a", {kMinusTime}, 1},
        {L"/l ,start /n a", {kMinusTime}, 1},
        {L"/l \"\" /n a", {kMinusTime}, 1},
        {L"/l 99999999999 /n a", {kMinusTime}, 1},
        {L"/l -5 /l 10", {kMinusTime}, 1},
        // Accepted /l values, including one beyond 32 bits of milliseconds, reach the command checks.
        {L"/l 4294968 /c bogus", {kUnknownCommand}, 1},
        {L"/l 2147483647h,start /c bogus", {kUnknownCommand}, 1},
        {L"/l 1.5h /c bogus", {kUnknownCommand}, 1},
        {L"/c list /o pid", {kExtFormat}, 1},
        {L"/c list /o p=1,name", {kExtFormat}, 1},
        {L"/o pid /c bogus", {kUnknownCommand}, 1},
        {L"su /c bogus", {kSuperUser, kUnknownCommand}, 1},
        {L"su /n x su SU /c bogus", {kSuperUser, kSuperUser, kUnknownCommand}, 1},
        {L"/n su /c bogus", {kUnknownCommand}, 1},
        {L"/c stop su", {kSuperUser, kNoTarget}, 1},
    };
    for (const auto& tc : cases) Check(tc);
}

TEST(VaktoCli, FportEntersSuModeWithoutItsMessage) {
    for (const wchar_t* arguments : {L"/c fport", L"/c FPORT /a", L"/c port"}) {
        SCOPED_TRACE(ToUtf8(arguments));
        RunResult r = RunVakto(arguments);
        ASSERT_TRUE(r.started);
        ASSERT_FALSE(r.timedOut);
        for (const auto& line : Lines(r.Text())) {
            EXPECT_NE(std::wstring(kSuperUser), line);
            EXPECT_NE(std::wstring(L"super user failed"), line);
        }
    }
}
