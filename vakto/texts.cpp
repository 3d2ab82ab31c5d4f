// vakto's catalogue: each text in Japanese and English, side by side, in the order of E_Text.
#include "vakto/texts.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/console_text.h"

namespace {

// One row of the catalogue: the key it answers to and that key's text in each language. TextIn
// never reads the key; it takes the row at position `key`. Each row must therefore sit at the
// index of its own key, and the field is there so that TextKeyAt can show whether it does.
struct S_TextEntry {
    // Must equal this row's position in kTexts. A row moved or inserted out of E_Text order still
    // compiles, and Text then hands back the neighbouring message.
    E_Text key;
    // One string per E_Language value, in the order of that enum. Both strings of a row are
    // printed with the same arguments, because the caller does not know which language will be
    // chosen. They must therefore contain the same conversions in the same order, even where the
    // wording differs (TextRevertFrom, for instance, takes six ints in both).
    const wchar_t* text[tarnel::LanguageCount];  // by E_Language
};

// The usage keeps its columns in both languages; the Japanese one is the program's first text.
const wchar_t kUsageJapanese[] =
    L"------------------------------------------------\n"
    L"vakto version 1.04\n"
    L" 任意のプロセスを再開/停止/強制終了させます。\n"
    L"\n"
    L" vakto [/c コマンド] ( [/n プロセス名] ||  [/p プロセスID] ) [/t 検索タイプ]  [/w]  [/a] [su]\n"
    L"\n"
    L" /c  プロセスを再開する[start | resume ]\n"
    L"     プロセスを停止する[stop  | suspend] デフォルト値\n"
    L"     プロセスを強制終了[kill]\n"
    L"     プロセスを一覧表示[list]\n"
    L"     停止中のプロセスを一覧表示[stopped | suspended]  /p /n を指定すると見つかったプロセスのみ\n"
    L"                                 全停止: 全スレッドが停止中 / 一部停止: 一部のスレッドが停止中\n"
    L"     プロセスを再起動  [reboot]  ※1.02 現在 '強制終了' して再起動を行うので強制終了のデメリット\n"
    L"                                 が理解できる方のみ利用して下さい\n"
    L"                                 将来的には /f(force) オプションを利用したときのみ強制にします\n"
    L"     ポート状態を確認  [fport | port]\n"
    L"     CPU 使用率を制限  [limit]   停止と再開を一定周期で繰り返します。/o cpu=割合 が必要です\n"
    L"\n"
    L"     reboot オプションは再起動するプロセスの「コマンドライン引数」を再現して渡されます。\n"
    L"     また再起動する際の実行ユーザーは、今現在のログインユーザー権限固定なので System 権限や\n"
    L"     他のユーザー権限で動作させているプロセスには使用しないで下さい。\n"
    L"     現バージョンでは、再起動プロセスの環境変数は終了前と同等の値がそのまま引き継がれます。\n"
    L"\n"
    L"     reboot は非推奨オプションです。\n"
    L"\n"
    L" /p  対象とするプロセスIDを指定する [プロセスID]  /n オプションとは併用できません\n"
    L"\n"
    L" /n  対象とするプロセス名を指定する [プロセス名]  /p オプションとは併用できません\n"
    L"\n"
    L" /w  プロセス名では無くウィンドウ名を対象にする  /n オプションと併用出来ます\n"
    L"\n"
    L" /t  プロセス名を指定したとき探索方法を指定する[ (match | match_p) (,) (icase)  ]\n"
    L"        m | match  :  完全一致で探索 デフォルト値\n"
    L"       mp | match_p:  部分一致で探索\n"
    L"        i | icase  :  大文字小文字を区別しない\n"
    L"\n"
    L" /a  見つかったプロセス全てを対象とする。デフォルトでは一番最初に見つかったプロセスのみが対象になる。\n"
    L" /r  見つかったプロセスとその子孫プロセス全てを対象とする。stop, start, kill のみ。\n"
    L"     limit でも使えます。制限中に生まれた子孫プロセスも約1秒以内に制限に加わります。\n"
    L"\n"
    L" /l  プロセスを再開/停止した後、指定時間経過後に 再開/停止(任意) する。[ 停止秒(s,m,h)(,コマンド) ]\n"
    L"        s :  停止する秒 デフォルト値\n"
    L"        m :  停止する分\n"
    L"        h :  停止する時\n"
    L"     実行されるコマンドは /c コマンドに指定したのと逆のコマンドを実施する。デフォルト値\n"
    L"     limit では制限を続ける時間です(コマンドは指定できません)。終わるとプロセスは元通り動きます。\n"
    L"\n"
    L" /o  コマンド拡張オプション。/c [コマンド] に対する拡張オプションを指定します。\n"
    L"     複数指定を行う時はカンマで区切ります。\n"
    L"      [list]\n"
    L"        p=[プロセスID] : 指定されたプロセスIDと一致する情報を詳細に出力します。\n"
    L"        n=[プロセス名] : 指定されたプロセス名と一致する情報を詳細に出力します。\n"
    L"      [list, port, fport, stopped]\n"
    L"        csv  : 表を CSV (UTF-8) で出力します。list では p=, n= と併用出来ます。\n"
    L"        json : 表を JSON (UTF-8) の配列で出力します。\n"
    L"      [limit]\n"
    L"        cpu=[1-99]      : 一周期のうちプロセスを動かす割合(%)。必須です。\n"
    L"        cycle=[10-1000] : 一周期の長さ(ミリ秒)。デフォルト値 100\n"
    L"                          動かす時間と止める時間はそれぞれ 1 ミリ秒以上必要です。(cpu=1, 99 では cycle=100 "
    L"以上)\n"
    L"        background      : プロセスのウィンドウが前面にある間は制限せず全速で動かし、\n"
    L"                          他のウィンドウが前面になると制限します。(/r では子孫のウィンドウも含む)\n"
    L"        minimized       : プロセスのウィンドウが全て最小化されている間だけ制限します。\n"
    L"                          background と minimized はどちらか一方だけ指定できます。\n"
    L"                          ウィンドウを持たないプロセスはどちらでも常に制限されます。\n"
    L"\n"
    L" /f  未実装オプション。/c reboot オプションを利用したとき強制終了を用います。将来の為に用意。\n"
    L"     システムに欠かせないプロセス(System, csrss, winlogon, services, lsass, dwm, シェルの explorer 等)は\n"
    L"     /f を付けたときだけ 停止/強制終了/再起動 します。\n"
    L"\n"
    L" /i  [上級者向け] 親プロセスを無視する(対象に含まない)かどうか指定します。\n"
    L"          all:  親プロセスを全て無視します\n"
    L"          one:  直近の親プロセスのみ無視します デフォルト値\n"
    L"         none:  親プロセスを一切無視しません\n"
    L"\n"
    L" su  [上級者向け] スーパーユーザー権限を与える。System 権限で動作しているプロセスに対しても(一部除く)\n"
    L"                  アクセス出来ます。\n"
    L"\n"
    L" [例1] ウィンドウ名「無題」を含むプロセスを 10秒間 一時停止する。\n"
    L"    vakto.exe /n \"無題\" /w /t match_p /l 10\n"
    L"\n"
    L" [例2] プロセス名「explorer.exe」と完全一致する(大文字/小文字は考慮しない)プロセスを全て停止する。\n"
    L"    vakto.exe /n \"explorer.exe\" /t icase /a\n"
    L"\n"
    L" [例3] プロセスID「2222」を１時間停止させ途中でキャンセル(再開)する。\n"
    L"    vakto.exe /p 2222 /l 3600\n"
    L"    キーボードにて Ctrl + C 又は Ctrl + Break を入力する。\n"
    L"\n"
    L" [例4] プロセス名「無題.exe」を含むプロセスを(大文字/小文字は考慮しない)全て再開する。\n"
    L"    vakto.exe /n \"無題.exe\" /t match_p,icase /c resume /a\n"
    L"\n"
    L" [例5] 不安定な explorer を強制的に再起動する。\n"
    L"    vakto.exe /n \"explorer.exe\" /t i /c reboot /f\n"
    L"\n"
    L" [例6] プロセスの実行パスと実行引数を含めて一覧出力する\n"
    L"    vakto.exe /c list su\n"
    L"\n"
    L" [例7] 特定のプロセスの詳細を出力する\n"
    L"    vakto.exe /c list /o n=vakto.exe\n"
    L"\n"
    L" [例8] プロセスに関連付けられているポート番号を出力する/詳細\n"
    L"    vakto.exe /c fport\n"
    L"\n"
    L" [例9] プロセスに関連付けられているポート番号を出力する\n"
    L"    vakto.exe /c port\n"
    L"\n"
    L" [例10] プロセス名「encoder.exe」とその子孫プロセスの CPU 使用率を 10分間 30% に制限する。\n"
    L"    vakto.exe /n encoder.exe /c limit /o cpu=30 /r /l 10m\n"
    L"    途中で Ctrl + C を入力すると制限を終えます。\n"
    L"\n"
    L" [例11] 「game.exe」が前面に無い間だけ、その CPU 使用率を 2時間 5% に制限する。\n"
    L"    vakto.exe /n game.exe /c limit /o cpu=5,background /l 2h\n"
    L"    game.exe のウィンドウを前面にすると全速で動きます。\n"
    L"\n"
    L" [その他]\n"
    L"   自身の親プロセスは、デフォルトでは「再開/停止/終了」することが出来ません。\n"
    L"   使い方によっては「ウィンドウ名で部分一致」する際、親のコマンドプロンプトを停止させてしまう等の\n"
    L"   使用者側の意図しない結果がある為です。挙動を変えたい場合は /i オプションを参考にして下さい。\n"
    L"   また所有者が System 等の特別なプロセスは su モードで動作させない限りコントロールする事は出来ません。\n"
    L"\n"
    L"   ウィンドウハンドルを持たないプロセスに関しては ID or プロセス名 以外の指定方法では探知することが出来ません。\n"
    L"   例えばコマンドプロンプトのウィンドウハンドルは cmd.exe 自身が持っているので、ウィンドウタイトル検索を指定\n"
    L"   すると目的のプロセスでは無く cmd.exe のプロセスが見つかり、親の cmd.exe に対して実行する事になります。\n"
    L"------------------------------------------------\n";

// The English usage, kept line for line in step with the Japanese one above. An option added to
// one should be added to the other at the same place. Both start and end with the dashed rule and
// end in "\n", so SayText(TextUsage) leaves a blank line after the closing rule.
const wchar_t kUsageEnglish[] =
    L"------------------------------------------------\n"
    L"vakto version 1.04\n"
    L" Resumes, stops or kills any process.\n"
    L"\n"
    L" vakto [/c command] ( [/n process name] ||  [/p process ID] ) [/t search type]  [/w]  [/a] [su]\n"
    L"\n"
    L" /c  resume the process      [start | resume ]\n"
    L"     stop the process        [stop  | suspend] default\n"
    L"     kill the process        [kill]\n"
    L"     list the processes      [list]\n"
    L"     list stopped processes  [stopped | suspended]  with /p or /n only the found processes\n"
    L"                                 whole: every thread stopped / partly: some threads stopped\n"
    L"     restart the process     [reboot]  as of 1.02 it kills the process and starts it again: use it\n"
    L"                                 only if you understand what a kill can cost\n"
    L"                                 later versions will do so only with /f (force)\n"
    L"     show the ports          [fport | port]\n"
    L"     limit CPU use           [limit]   stops and resumes in a fixed cycle. Needs /o cpu=share\n"
    L"\n"
    L"     reboot passes the restarted process the \"command line arguments\" it had.\n"
    L"     The restarted process runs as the user logged in now, so do not use it on processes\n"
    L"     that run as System or as another user.\n"
    L"     In this version the restarted process gets the same environment variables it had before.\n"
    L"\n"
    L"     reboot is not recommended.\n"
    L"\n"
    L" /p  the process ID to act on [process ID]  cannot be used with /n\n"
    L"\n"
    L" /n  the process name to act on [process name]  cannot be used with /p\n"
    L"\n"
    L" /w  search window titles instead of process names  can be used with /n\n"
    L"\n"
    L" /t  how to search for the process name [ (match | match_p) (,) (icase)  ]\n"
    L"        m | match  :  exact match  default\n"
    L"       mp | match_p:  partial match\n"
    L"        i | icase  :  ignore case\n"
    L"\n"
    L" /a  act on every process found. By default only the first process found is acted on.\n"
    L" /r  act on the processes found and all their descendants. stop, start, kill only.\n"
    L"     Also with limit: descendants born during the limit join it within about 1 s.\n"
    L"\n"
    L" /l  after the stop/start, start/stop (or the given command) again after a time. [ time(s,m,h)(,command) ]\n"
    L"        s :  seconds  default\n"
    L"        m :  minutes\n"
    L"        h :  hours\n"
    L"     The command run is the reverse of the /c command. default\n"
    L"     With limit it is how long the limit lasts (no command). Then the processes run as before.\n"
    L"\n"
    L" /o  extended options for the /c [command].\n"
    L"     Separate several with commas.\n"
    L"      [list]\n"
    L"        p=[process ID]   : details of the process with that ID.\n"
    L"        n=[process name] : details of the processes with that name.\n"
    L"      [list, port, fport, stopped]\n"
    L"        csv  : the table as CSV (UTF-8). With list, can be used with p=, n=.\n"
    L"        json : the table as a JSON (UTF-8) array.\n"
    L"      [limit]\n"
    L"        cpu=[1-99]      : share (%) of each cycle the process runs. Required.\n"
    L"        cycle=[10-1000] : length of a cycle (ms). default 100\n"
    L"                          the running and the stopped part need 1 ms each (cpu=1 or 99: cycle=100 or more).\n"
    L"        background      : no limit while a window of the process is in front: it runs at full\n"
    L"                          speed, and is limited while another window is. (/r: its descendants' too)\n"
    L"        minimized       : limited only while every window of the process is minimised.\n"
    L"                          Give one of background and minimized, not both.\n"
    L"                          A process without a window is limited all the time with either.\n"
    L"\n"
    L" /f  not implemented yet. With /c reboot the process is killed. Kept for the future.\n"
    L"     Processes the system needs (System, csrss, winlogon, services, lsass, dwm, the shell explorer, ...)\n"
    L"     are stopped/killed/restarted only with /f.\n"
    L"\n"
    L" /i  [advanced] which parent processes to leave alone (not act on).\n"
    L"          all:  leave every parent process alone\n"
    L"          one:  leave the direct parent alone  default\n"
    L"         none:  leave no parent process alone\n"
    L"\n"
    L" su  [advanced] act with super user rights. Reaches processes that run as System too\n"
    L"                  (with a few exceptions).\n"
    L"\n"
    L" [Example 1] Stop the process of a window whose title contains \"Untitled\" for 10 seconds.\n"
    L"    vakto.exe /n \"Untitled\" /w /t match_p /l 10\n"
    L"\n"
    L" [Example 2] Stop every process named \"explorer.exe\" exactly (ignoring case).\n"
    L"    vakto.exe /n \"explorer.exe\" /t icase /a\n"
    L"\n"
    L" [Example 3] Stop process ID \"2222\" for 1 hour and cancel (resume) on the way.\n"
    L"    vakto.exe /p 2222 /l 3600\n"
    L"    Press Ctrl + C or Ctrl + Break.\n"
    L"\n"
    L" [Example 4] Resume every process whose name contains \"Untitled.exe\" (ignoring case).\n"
    L"    vakto.exe /n \"Untitled.exe\" /t match_p,icase /c resume /a\n"
    L"\n"
    L" [Example 5] Restart an unstable explorer by force.\n"
    L"    vakto.exe /n \"explorer.exe\" /t i /c reboot /f\n"
    L"\n"
    L" [Example 6] List the processes with their paths and arguments.\n"
    L"    vakto.exe /c list su\n"
    L"\n"
    L" [Example 7] Show the details of one process.\n"
    L"    vakto.exe /c list /o n=vakto.exe\n"
    L"\n"
    L" [Example 8] Show the ports of the processes, in detail.\n"
    L"    vakto.exe /c fport\n"
    L"\n"
    L" [Example 9] Show the ports of the processes.\n"
    L"    vakto.exe /c port\n"
    L"\n"
    L" [Example 10] Limit \"encoder.exe\" and its descendants to 30% CPU for 10 minutes.\n"
    L"    vakto.exe /n encoder.exe /c limit /o cpu=30 /r /l 10m\n"
    L"    Press Ctrl + C to end the limit early.\n"
    L"\n"
    L" [Example 11] Hold \"game.exe\" to 5% CPU while it is not in front, for 2 hours.\n"
    L"    vakto.exe /n game.exe /c limit /o cpu=5,background /l 2h\n"
    L"    With its window in front, game.exe runs at full speed.\n"
    L"\n"
    L" [Notes]\n"
    L"   By default vakto cannot resume/stop/kill its own parent process.\n"
    L"   A partial window title match could otherwise stop the command prompt it was started from,\n"
    L"   which the user did not mean. To change this, see the /i option.\n"
    L"   Processes owned by System and other special accounts can be controlled only in su mode.\n"
    L"\n"
    L"   A process without a window can be found only by ID or process name.\n"
    L"   For example, the command prompt's window belongs to cmd.exe itself, so a window title search\n"
    L"   finds cmd.exe, not the program you meant, and acts on the parent cmd.exe.\n"
    L"------------------------------------------------\n";

// The catalogue itself, indexed directly by E_Text. A text printed through SayText gets its line
// break from SayText and so carries none. A text printed through SayTextf is written exactly as it
// stands, so it ends in "\n" itself wherever a line should end. The %lc, %ls, %d and %u
// conversions name the arguments the callers of SayTextf must pass. Many rows give the same
// English string in both slots; the language then makes no difference to what is printed.
const S_TextEntry kTexts[] = {
    {TextUsage, {kUsageJapanese, kUsageEnglish}},
    {TextOptionInvalid, {L"%lc%lc 無効なオプションです。\n", L"%lc%lc is not a valid option.\n"}},
    {TextOptionNeedsArgument, {L"%lc%lc オプションに引数が必要です。\n", L"%lc%lc needs a value.\n"}},
    {TextPidIgnoredAfterType,
     {L"/t が先に指定されている為 /p オプションは無視されます。", L"/p is ignored: /t was given before it."}},
    {TextTypeIgnoredAfterPid,
     {L"/p が先に指定されている為 /t に関わるオプションは無視されます。",
      L"/t and its options are ignored: /p was given before them."}},
    {TextRevertCommandUnknown,
     {L"/l command is unknown error!  default command is /c command reverse",
      L"/l command is unknown error!  default command is /c command reverse"}},
    {TextRevertMinusTime, {L"/l time is minus value!", L"/l time is minus value!"}},
    {TextRevertTooLong,
     {L"/l time is too long! the number must be 2147483647 or less",
      L"/l time is too long! the number must be 2147483647 or less"}},
    {TextRevertUnknownUnit,
     {L"/l time unit is unknown error! s, m or h [example] /l 10m",
      L"/l time unit is unknown error! s, m or h [example] /l 10m"}},
    {TextTreeCommandsOnly, {L"/r オプションは %ls とだけ併用できます。\n", L"/r can be used with %ls only.\n"}},
    {TextExtFormatError,
     {L"/o option is format error! [example] /o p=1000", L"/o option is format error! [example] /o p=1000"}},
    {TextExtOptionNotTaken,
     {L"/o option is unknown for %ls! /o is for list, port, fport, stopped and limit\n",
      L"/o option is unknown for %ls! /o is for list, port, fport, stopped and limit\n"}},
    {TextLimitBadCpu,
     {L"/o cpu= must be a whole number from 1 to 99! [example] /o cpu=30",
      L"/o cpu= must be a whole number from 1 to 99! [example] /o cpu=30"}},
    {TextLimitBadCycle,
     {L"/o cycle= must be a whole number of ms from 10 to 1000! [example] /o cpu=30,cycle=100",
      L"/o cycle= must be a whole number of ms from 10 to 1000! [example] /o cpu=30,cycle=100"}},
    {TextLimitUnknownItem,
     {L"/o option is unknown for limit! [example] /o cpu=30,cycle=100",
      L"/o option is unknown for limit! [example] /o cpu=30,cycle=100"}},
    {TextLimitRepeatedItem,
     {L"/o option is repeated for limit! [example] /o cpu=30,cycle=100",
      L"/o option is repeated for limit! [example] /o cpu=30,cycle=100"}},
    {TextLimitPhaseTooShort,
     {L"/o cycle= is too short for this cpu=! running and stopped parts need 1 ms each [example] /o cpu=1,cycle=100",
      L"/o cycle= is too short for this cpu=! running and stopped parts need 1 ms each [example] /o cpu=1,cycle=100"}},
    {TextLimitRevertWord,
     {L"/l takes no command with limit! [example] /l 10m", L"/l takes no command with limit! [example] /l 10m"}},
    {TextLimitHoldBoth,
     {L"/o background and minimized cannot be used together! [example] /o cpu=5,background",
      L"/o background and minimized cannot be used together! [example] /o cpu=5,background"}},
    {TextHoldItemLimitOnly,
     {L"/o background and minimized go with limit only! [example] /c limit /o cpu=5,background",
      L"/o background and minimized go with limit only! [example] /c limit /o cpu=5,background"}},
    {TextSuperUserMode, {L"super user privileged mode", L"super user privileged mode"}},
    {TextSuperUserFailed, {L"super user failed", L"super user failed"}},
    {TextMatchTypeUnknown, {L"/t match type is unknown error!", L"/t match type is unknown error!"}},
    {TextCommandUnknown, {L"/c command is unknown error!", L"/c command is unknown error!"}},
    {TextNoTarget, {L"Please input the process. Help is /h option!", L"Please input the process. Help is /h option!"}},
    {TextPidIsOneself, {L"pid '%u' is oneself. It disregards it.\n", L"pid '%u' is oneself. It disregards it.\n"}},
    {TextPidNotFound, {L"pid '%ls' not found\n", L"pid '%ls' not found\n"}},
    {TextProcessNotFound, {L"process '%ls' not found\n", L"process '%ls' not found\n"}},
    {TextThreadAccessDenied, {L"thread [%d] access denied\n", L"thread [%d] access denied\n"}},
    {TextThreadStopError, {L"thread [%d] stopped error!\n", L"thread [%d] stopped error!\n"}},
    {TextThreadResumeError, {L"thread [%d] resume error!\n", L"thread [%d] resume error!\n"}},
    {TextThreadWillNotStay, {L"thread [%d] will not stay stopped!\n", L"thread [%d] will not stay stopped!\n"}},
    {TextProcessWillNotStay, {L"process [%d] will not stay stopped!\n", L"process [%d] will not stay stopped!\n"}},
    {TextProcessListError, {L"process list got error", L"process list got error"}},
    {TextProcessVital,
     {L"process [%d] %ls is vital to the system (%ls): left alone. Add /f to act anyway.\n",
      L"process [%d] %ls is vital to the system (%ls): left alone. Add /f to act anyway.\n"}},
    {TextProcessAccessDenied, {L"process [%d] access denied\n", L"process [%d] access denied\n"}},
    {TextRebootUnsupported, {L"process [%d] doesn't support reboot.\n", L"process [%d] doesn't support reboot.\n"}},
    {TextBootError, {L"%ls boot error.\n", L"%ls boot error.\n"}},
    {TextRebootSuccess, {L"pid [%d] reboot success! new pid [%d]\n", L"pid [%d] reboot success! new pid [%d]\n"}},
    {TextRebootCommandLine, {L" >>%ls\n", L" >>%ls\n"}},
    {TextProcessNotLimited, {L"process [%d] could not be limited\n", L"process [%d] could not be limited\n"}},
    {TextProcessNotResumed, {L"process [%d] could not be resumed!\n", L"process [%d] could not be resumed!\n"}},
    {TextGuardEnded,
     {L"guard [%u] has ended: should vakto be ended now, what it froze stays frozen\n",
      L"guard [%u] has ended: should vakto be ended now, what it froze stays frozen\n"}},
    {TextCycleStats,
     {L"cycle %d ms: %d periods, mean %.3f ms, deviation %.3f ms, worst %.3f ms off\n",
      L"cycle %d ms: %d periods, mean %.3f ms, deviation %.3f ms, worst %.3f ms off\n"}},
    {TextRevertFrom, {L"%d/%02d/%02d %02d:%02d:%02d から ", L"%d/%02d/%02d %02d:%02d:%02d: "}},
    {TextWaitHoursMinutesSeconds, {L"%d 時間 %d 分 %d 秒待機します。\n", L"waiting %d h %d min %d s.\n"}},
    {TextWaitHoursMinutes, {L"%d 時間 %d 分待機します。\n", L"waiting %d h %d min.\n"}},
    {TextWaitMinutesSeconds, {L"%d 分 %d 秒待機します。\n", L"waiting %d min %d s.\n"}},
    {TextWaitMinutes, {L"%d 分待機します。\n", L"waiting %d min.\n"}},
    {TextWaitSeconds, {L"%d 秒待機します。\n", L"waiting %d s.\n"}},
    {TextListHeader, {L"PID\t親PID\t優先度\tThread\tProcessName", L"PID\tPPID\tPrio\tThread\tProcessName"}},
    {TextListRule, {L"---\t-----\t------\t------\t-----------", L"---\t-----\t------\t------\t-----------"}},
    {TextEnvironmentHeader, {L"<環境変数>", L"<environment>"}},
    {TextEnvironmentFailed, {L"func err", L"func err"}},
    {TextStoppedHeader, {L"PID\t停止/Thread\t状態\tProcessName", L"PID\tStopped/Thread\tState\tProcessName"}},
    {TextStoppedRule, {L"---\t-----------\t----\t-----------", L"---\t--------------\t-----\t-----------"}},
    {TextStoppedWhole, {L"全停止", L"whole"}},
    {TextStoppedPartly, {L"一部停止", L"partly"}},
    {TextStoppedUnreadableOne, {L"%d process could not be read", L"%d process could not be read"}},
    {TextStoppedUnreadableMany, {L"%d processes could not be read", L"%d processes could not be read"}},
    {TextStoppedRefused,
     {L"suspend counts cannot be read on this system: no stopped list",
      L"suspend counts cannot be read on this system: no stopped list"}},
    {TextPortBanner,
     {L"vakto command fport v1.04 - TCP/IP Process to Port Mapper",
      L"vakto command fport v1.04 - TCP/IP Process to Port Mapper"}},
    {TextPortHome, {L"vakto - Windows process-control toolset", L"vakto - Windows process-control toolset"}},
    {TextPortCancelled, {L"port map cancelled: no port table", L"port map cancelled: no port table"}},
    {TextNetstatNotStarted,
     {L"netstat could not be started: no port table", L"netstat could not be started: no port table"}},
    {TextPortTableIncomplete, {L"port table incomplete", L"port table incomplete"}},
    {TextNoPortTable, {L"no port table", L"no port table"}},
    {TextNetstatStalled, {L"netstat stalled: %ls", L"netstat stalled: %ls"}},
    {TextNetstatFailed, {L"netstat failed (exit code %d): %ls", L"netstat failed (exit code %d): %ls"}},
    {TextNetstatNoTable, {L"netstat printed no port table", L"netstat printed no port table"}},
    {TextNetstatUndecoded,
     {L"%d lines of netstat output could not be decoded: port table incomplete",
      L"%d lines of netstat output could not be decoded: port table incomplete"}},
};

// Catches a row added or dropped without the enum changing, or the reverse. It cannot catch two
// rows swapped in order, since the count stays TextCount. Only a check like TextKeyAt(i) == i for
// every i finds that.
static_assert(sizeof kTexts / sizeof kTexts[0] == TextCount, "one entry per key");

}  // namespace

// Looks up one text in an explicitly chosen language, whatever language the program is currently
// set to.
const wchar_t* TextIn(E_Text key, tarnel::E_Language language)
{
    // Out-of-range input yields an empty string rather than a read past the table. For example,
    // key == TextCount, a negative key made by casting an int, or a language value of
    // tarnel::LanguageCount all return L"". A caller printing the result then prints nothing.
    if (key < 0 || key >= TextCount || language < 0 || language >= tarnel::LanguageCount) return L"";
    // Relies on the row order checked nowhere but by TextKeyAt: kTexts[key] is assumed to be the
    // row of `key`.
    return kTexts[key].text[language];
}

// The language is asked for on every call, not cached, so a change of tarnel_Language takes effect
// from the next text fetched.
const wchar_t* Text(E_Text key) { return TextIn(key, tarnel::common::tarnel_Language()); }

// Gives the key stored in row `index`, or -1 outside 0..TextCount-1. For example,
// TextKeyAt(TextCount) is -1, and TextKeyAt(0) is TextUsage only while the usage row stays first.
int TextKeyAt(int index) { return index < 0 || index >= TextCount ? -1 : kTexts[index].key; }

namespace {

// The one piece of state shared by SayText and SayTextf, read through MessageStream on every
// write. It starts false, so messages go to stdout until SetMessagesToErrorStream(true) is called.
bool messagesToErrorStream = false;

}  // namespace

// Only redirects messages written after the call. Whatever SayText or SayTextf already wrote stays
// on the stream it went to.
void SetMessagesToErrorStream(bool toErrorStream) { messagesToErrorStream = toErrorStream; }

// Chosen afresh on each call, so the two writes of SayText follow the flag as it stands when each
// is made.
FILE* MessageStream() { return messagesToErrorStream ? stderr : stdout; }

// Prints a catalogue text followed by one line break, for texts that take no arguments. A
// %-conversion in such a text is not expanded, because the text is written as it is rather than
// formatted.
void SayText(E_Text key)
{
    // The text goes to the message stream in the current language. An out-of-range key writes the
    // empty string from TextIn, so only the line break below appears.
    tarnel::common::tarnel_WriteText(MessageStream(), Text(key));
    // The single "\n" (length 1) ends the line. Texts passed here should not end in "\n"
    // themselves, or an empty line follows them.
    tarnel::common::tarnel_WriteText(MessageStream(), L"\n", 1);
}

// Prints a catalogue text as a format, with the arguments after `key`, and adds no line break of
// its own. This is why the rows meant for it end in "\n". The arguments must match the conversions
// of the text in every language, since the same list serves whichever language is current.
void SayTextf(E_Text key, ...)
{
    // Holds the position in the variable arguments that follow `key`.
    va_list arguments;
    // Starts the list after `key`, the last named parameter.
    va_start(arguments, key);
    // The list is consumed by the formatting call. The text, and with it the conversions to be
    // read, depends on the language current at this moment.
    tarnel::common::tarnel_VPrintf(MessageStream(), Text(key), arguments);
    // Pairs with va_start above. It must be reached on every path after the list is started, which
    // is why nothing between them can return early.
    va_end(arguments);
}
