// Tests of the option parser (reordering, results, messages) and of the integer class.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/option_parser.h"
#include "tests/support/harness.h"
#include "tests/support/stdout_capture_support.h"

using tarnel::C_GetOpt;
using tarnel::C_Integer;
using tarnel::C_WString;
using testsupport::CaptureStdout;
using testsupport::FromCodePage;

namespace {

// Letters followed by ':' take an argument (n, p, t, c, l, i, o) and the rest are flags.
// ReferenceParse reads the table the same way, through pos[1] == ':', and treats the ':' itself as
// no letter.
const char kOptions[] = "n:p:t:c:awl:hi:?o:f";

// An argument vector the parser may reorder: the words live here, argv points at them and ends
// with the terminating null entry.
class Argv {
public:
    // The words are copied and never resized afterwards, so the pointers kept in m_argv stay valid
    // for the object's life. The parser reorders only those pointers.
    explicit Argv(const std::vector<std::wstring>& words) : m_words(words)
    {
        // The program name goes in first so the words start at index 1, where optind begins. The
        // pointers are taken only after this insert, because the insert may reallocate and move
        // the strings.
        m_words.insert(m_words.begin(), L"prog");
        for (auto& w : m_words) m_argv.push_back(&w[0]);
        // Like a C argv, the array ends with a null entry; TerminatorIntact later checks that
        // reordering left it in place.
        m_argv.push_back(nullptr);
    }
    // The count includes "prog", so an empty word list gives argc 1.
    int argc() const { return static_cast<int>(m_words.size()); }
    wchar_t** argv() { return m_argv.data(); }
    std::vector<std::wstring> Current() const
    {
        std::vector<std::wstring> out;
        // Reads through m_argv rather than m_words, so the result shows the order the parser left
        // behind.
        for (int i = 0; i < argc(); ++i) out.push_back(m_argv[i]);
        return out;
    }
    // Index m_words.size() equals argc, the slot just past the last word.
    bool TerminatorIntact() const { return m_argv[m_words.size()] == nullptr; }

private:
    std::vector<std::wstring> m_words;
    std::vector<wchar_t*> m_argv;
};

// One result of getopt, written as the letter and its argument ("p=1234", "a", "?").
std::wstring Step(int letter, const wchar_t* arg)
{
    // The letter alone, so a '?' result becomes "?"; an argument is added after "=" only when
    // optarg is non-null.
    std::wstring s(1, static_cast<wchar_t>(letter));
    if (arg) s += L"=" + std::wstring(arg);
    return s;
}

// Calls getopt until -1 (or until the first '?' of a missing argument, as callers stop there).
std::vector<std::wstring> ParseAll(C_GetOpt& parser, Argv& args, int limit = 64)
{
    std::vector<std::wstring> steps;
    int c;
    // The limit is tested first, so getopt is not called again once 64 calls are spent; it only
    // stops a parser that never returns -1.
    while (limit-- > 0 && (c = parser.getopt(args.argc(), args.argv(), kOptions)) != -1) {
        // optarg is read at once, because the next call may change it.
        steps.push_back(Step(c, parser.optarg()));
    }
    return steps;
}

struct GetOptCase {
    const char* name;
    std::vector<std::wstring> words;
    std::vector<std::wstring> steps;      // results up to -1
    std::vector<std::wstring> reordered;  // argv after -1, without the program name
    // optind expected after -1, counting "prog".
    int optind;
};

}  // namespace

TEST(GetOpt, StartsWithTheClassicInitialState)
{
    C_GetOpt parser;
    EXPECT_EQ(nullptr, parser.optarg());
    EXPECT_EQ(1, parser.optind());
    EXPECT_EQ(1, parser.opterr());
    EXPECT_EQ(0, parser.optopt());
    // The default option character is '/', not '-'.
    EXPECT_EQ('/', parser.getoptchar());
    parser.setoptchar('-');
    EXPECT_EQ('-', parser.getoptchar());
}

TEST(GetOpt, ReturnsOptionsInOrderAndMovesOperandsBehindThem)
{
    // Worked example, "operands between options": x /a y /w gives a, w. The options move ahead of
    // the operands, each group keeping its order, so argv becomes /a /w x y. optind is 3, the
    // first operand after prog, /a, /w. In "no option at all", "/pp", "/aw" and "/p123" count as
    // operands: only a word of exactly the option character and one letter is an option.
    const GetOptCase cases[] = {
        {"option with argument, then flag", {L"/p", L"1234", L"/a"}, {L"p=1234", L"a"}, {L"/p", L"1234", L"/a"}, 4},
        {"operands between options", {L"x", L"/a", L"y", L"/w"}, {L"a", L"w"}, {L"/a", L"/w", L"x", L"y"}, 3},
        {"option and argument move as a pair", {L"x", L"/p", L"5", L"y"}, {L"p=5"}, {L"/p", L"5", L"x", L"y"}, 3},
        {"argument may look like an option", {L"/p", L"/a"}, {L"p=/a"}, {L"/p", L"/a"}, 3},
        {"no option at all",
         {L"-p", L"5", L"/pp", L"/", L"/aw", L"/p123"},
         {},
         {L"-p", L"5", L"/pp", L"/", L"/aw", L"/p123"},
         1},
        {"empty vector", {}, {}, {}, 1},
        {"operands only at the end",
         {L"/a", L"/n", L"abc", L"x", L"y"},
         {L"a", L"n=abc"},
         {L"/a", L"/n", L"abc", L"x", L"y"},
         4},
        {"several blocks of operands",
         {L"a1", L"a2", L"/c", L"kill", L"b1", L"/a", L"b2", L"b3", L"/l", L"10", L"c1"},
         {L"c=kill", L"a", L"l=10"},
         {L"/c", L"kill", L"/a", L"/l", L"10", L"a1", L"a2", L"b1", L"b2", L"b3", L"c1"},
         6},
        {"unrecognised option is moved like any option",
         {L"x", L"/x", L"y", L"/a"},
         {L"?", L"a"},
         {L"/x", L"/a", L"x", L"y"},
         3},
        {"/? is a known letter", {L"/?"}, {L"?"}, {L"/?"}, 2},
        {"later option overrides nothing here, all are returned",
         {L"/n", L"a", L"/n", L"b"},
         {L"n=a", L"n=b"},
         {L"/n", L"a", L"/n", L"b"},
         5},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Argv args(tc.words);
        C_GetOpt parser;
        // Silences the messages of the "?" cases, such as /x.
        parser.opterr() = 0;
        EXPECT_EQ(tc.steps, ParseAll(parser, args));
        std::vector<std::wstring> expected = tc.reordered;
        // The cases list words without the program name, which Argv inserts.
        expected.insert(expected.begin(), L"prog");
        EXPECT_EQ(expected, args.Current());
        EXPECT_EQ(tc.optind, parser.optind());
        EXPECT_TRUE(args.TerminatorIntact());
        // Once finished it stays finished.
        EXPECT_EQ(-1, parser.getopt(args.argc(), args.argv(), kOptions));
        EXPECT_EQ(expected, args.Current());
    }
}

TEST(GetOpt, ProblemsReturnQuestionMarkSetOptoptAndPrintTheirMessage)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> words;
        char optchar;
        char optopt;
        const wchar_t* message;  // console text, or empty when nothing is printed
    };
    // The message starts with the option character in use, as "-z" shows. "known question mark is
    // silent" returns '?' like an error but leaves optopt at 0 and prints nothing, which is how a
    // caller tells a listed /? from a problem.
    const Case cases[] = {
        {"unrecognised letter", {L"/x"}, '/', 'x', L"/x 無効なオプションです。\r\n"},
        {"missing argument", {L"/p"}, '/', 'p', L"/p オプションに引数が必要です。\r\n"},
        {"missing argument after operands", {L"a", L"b", L"/c"}, '/', 'c', L"/c オプションに引数が必要です。\r\n"},
        {"other option character", {L"-z"}, '-', 'z', L"-z 無効なオプションです。\r\n"},
        {"colon only marks arguments", {L"/:"}, '/', ':', L"/: 無効なオプションです。\r\n"},
        // The low byte of U+3070 is 'p': it must not be taken for /p.
        {"unit above 0xFF", {L"/\x3070", L"12"}, '/', 0x70, L"/\x3070 無効なオプションです。\r\n"},
        {"known question mark is silent", {L"/?"}, '/', 0, L""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Each case runs with messages off and on; the text is expected only when opterr is 1,
        // read from captured standard output and decoded with FromCodePage.
        for (int opterr = 0; opterr <= 1; ++opterr) {
            Argv args(tc.words);
            C_GetOpt parser;
            parser.setoptchar(tc.optchar);
            parser.opterr() = opterr;
            int first = 0;
            // first is set inside the lambda, because CaptureStdout returns only what was written.
            std::string out = CaptureStdout([&] { first = parser.getopt(args.argc(), args.argv(), kOptions); });
            EXPECT_EQ('?', first);
            EXPECT_EQ(tc.optopt, parser.optopt());
            EXPECT_EQ(opterr ? std::wstring(tc.message) : std::wstring(), FromCodePage(out));
        }
    }
}

// A program whose standard output holds a table sends the error lines to the error stream.
TEST(GetOpt, ErrorLinesSentToTheErrorStreamLeaveStandardOutputEmpty)
{
    // One unknown letter and one missing argument, the two paths that print.
    for (const std::vector<std::wstring>& words :
         {std::vector<std::wstring>{L"/x"}, std::vector<std::wstring>{L"/p"}}) {
        Argv args(words);
        C_GetOpt original;
        original.seterrorstream(stderr);
        // A copy keeps the stream.
        C_GetOpt parser(original);
        int first = 0;
        EXPECT_EQ("", CaptureStdout([&] { first = parser.getopt(args.argc(), args.argv(), kOptions); }));
        EXPECT_EQ('?', first);
        // A nonzero optopt shows that the '?' was an error and not the listed /?.
        EXPECT_NE(0, parser.optopt());
    }
}

TEST(GetOpt, CallAfterMissingArgumentEndsWithoutTouchingTheVector)
{
    // a is returned and moved ahead of x; then /p, the last word, has no argument and yields '?'.
    Argv args({L"x", L"/a", L"y", L"/p"});
    C_GetOpt parser;
    parser.opterr() = 0;
    EXPECT_EQ('a', parser.getopt(args.argc(), args.argv(), kOptions));
    EXPECT_EQ('?', parser.getopt(args.argc(), args.argv(), kOptions));
    EXPECT_EQ(nullptr, parser.optarg());
    std::vector<std::wstring> before = args.Current();
    EXPECT_EQ(-1, parser.getopt(args.argc(), args.argv(), kOptions));
    EXPECT_EQ(-1, parser.getopt(args.argc(), args.argv(), kOptions));
    EXPECT_EQ(before, args.Current());
    EXPECT_TRUE(args.TerminatorIntact());
}

// With '-' as the option character, "/a" becomes an operand and moves behind. optind is 4: prog,
// -a, -p, 7.
TEST(GetOpt, OptionCharacterDecidesWhatIsAnOption)
{
    Argv args({L"/a", L"-a", L"-p", L"7"});
    C_GetOpt parser;
    parser.setoptchar('-');
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"p=7"}), ParseAll(parser, args));
    EXPECT_EQ((std::vector<std::wstring>{L"prog", L"-a", L"-p", L"7", L"/a"}), args.Current());
    EXPECT_EQ(4, parser.optind());
}

// Letters from 0x80 up come back as their unsigned byte value (0x80 to 0xFF), never negative:
// as a signed char 0xFF would read as -1, "no option left", and end the caller's loop early.
TEST(GetOpt, HighLettersComeBackAsUnsignedByteValues)
{
    struct Case {
        wchar_t unit;
        int expected;
    };
    // 0x1FF is above 0xFF and gives '?', even though its low byte 0xFF is listed. The 'w' that
    // follows shows parsing goes on after each letter.
    const Case cases[] = {{L'\x80', 0x80}, {L'\xE9', 0xE9}, {L'\xFF', 0xFF}, {L'\x1FF', '?'}, {L'a', 'a'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        Argv args({std::wstring(L"/") + c.unit, L"/w"});
        C_GetOpt parser;
        parser.opterr() = 0;
        // The option string holds bytes 0x80, 0xE9 and 0xFF as plain char; the expected results
        // are their unsigned values.
        EXPECT_EQ(c.expected, parser.getopt(args.argc(), args.argv(), "a\x80\xE9\xFFw"));
        EXPECT_EQ('w', parser.getopt(args.argc(), args.argv(), "a\x80\xE9\xFFw"));
        EXPECT_EQ(-1, parser.getopt(args.argc(), args.argv(), "a\x80\xE9\xFFw"));
    }
}

TEST(GetOpt, CopyCarriesTheWholeParseState)
{
    const std::vector<std::wstring> words = {L"x", L"/p", L"1", L"y", L"/a", L"z", L"/w"};
    Argv original(words);
    C_GetOpt parser;
    // After these two calls the parser is partway through: x has been passed and the vector partly
    // reordered.
    ASSERT_EQ('p', parser.getopt(original.argc(), original.argv(), kOptions));
    ASSERT_EQ('a', parser.getopt(original.argc(), original.argv(), kOptions));

    // Continue on an identical vector with a copy and with an assigned parser.
    Argv copyArgs(words);
    Argv assignedArgs(words);
    // Fresh parsers make the same two calls on the other vectors and are then dropped; only the
    // vectors are kept, now in the same partial order as the original.
    for (Argv* a : {&copyArgs, &assignedArgs}) {
        C_GetOpt replay;
        replay.getopt(a->argc(), a->argv(), kOptions);
        replay.getopt(a->argc(), a->argv(), kOptions);
    }
    C_GetOpt copy(parser);
    C_GetOpt assigned;
    assigned = parser;
    // Each copy continues on its own vector, brought to the same state as the original's.
    const std::vector<std::wstring> rest = ParseAll(parser, original);
    EXPECT_EQ(rest, ParseAll(copy, copyArgs));
    EXPECT_EQ(rest, ParseAll(assigned, assignedArgs));
    EXPECT_EQ(original.Current(), copyArgs.Current());
    EXPECT_EQ(original.Current(), assignedArgs.Current());
    EXPECT_EQ(parser.optind(), copy.optind());
    EXPECT_EQ(parser.optind(), assigned.optind());
}

namespace {

// A plainly written permuting getopt: options (with their arguments) in order, then the other words
// in order. Stops at a missing argument.
struct Reference {
    std::vector<std::wstring> steps;
    std::vector<std::wstring> argv;
    int optind = 1;
    // Set when the parse ends at an option with no argument. Then argv and optind are left
    // unmodelled.
    bool stoppedAtMissing = false;
};

Reference ReferenceParse(const std::vector<std::wstring>& words)
{
    Reference r;
    std::vector<std::wstring> options;
    std::vector<std::wstring> operands;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::wstring& w = words[i];
        // Only a word of exactly '/' plus one unit can be an option; "-a", "/pp", "/" and
        // serial-numbered words are operands.
        if (w.size() != 2 || w[0] != L'/') {
            operands.push_back(w);
            continue;
        }
        const wchar_t unit = w[1];
        // Units from 0x80 up and ':' count as unknown; without the ':' check, strchr would find
        // the separator in kOptions and report ':' as a letter.
        const char* pos = (unit < 0x80 && unit != L':') ? std::strchr(kOptions, static_cast<char>(unit)) : nullptr;
        options.push_back(w);
        if (pos == nullptr) {
            r.steps.push_back(L"?");
        } else if (pos[1] == ':') {
            // An argument-taking option as the last word yields '?' and ends the model.
            if (i + 1 == words.size()) {
                r.steps.push_back(L"?");
                r.stoppedAtMissing = true;
                return r;
            }
            // The argument moves with its option as a pair, so it counts toward optind.
            options.push_back(words[i + 1]);
            r.steps.push_back(std::wstring(1, unit) + L"=" + words[i + 1]);
            ++i;
        } else {
            r.steps.push_back(std::wstring(1, unit));
        }
    }
    r.argv.push_back(L"prog");
    r.argv.insert(r.argv.end(), options.begin(), options.end());
    r.argv.insert(r.argv.end(), operands.begin(), operands.end());
    // optind is 1 for prog plus every option word and argument, so it points at the first operand.
    r.optind = 1 + static_cast<int>(options.size());
    return r;
}

}  // namespace

TEST(GetOpt, AgreesWithAPlainPermutingParserOnGeneratedVectors)
{
    // "/x" and "/:" are unknown letters; "-a", "/pp", "/" and "op" are operands.
    const std::vector<std::wstring> pool = {L"/a", L"/w", L"/f", L"/h", L"/?",  L"/p", L"/n",
                                            L"/l", L"/x", L"/:", L"-a", L"/pp", L"/",  L"op"};
    // A fixed seed makes each run draw the same 3000 vectors.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::wstring> words;
        // Up to 8 words, so at most 8 steps; the cap of 20 below only stops a runaway loop.
        const int count = static_cast<int>(random() % 9);
        for (int i = 0; i < count; ++i) {
            std::wstring w = pool[random() % pool.size()];
            // Non-option words get a serial number so their order can be checked.
            if (w == L"op" || w == L"-a" || w == L"/pp") w += std::to_wstring(i);
            words.push_back(w);
        }
        Reference expected = ReferenceParse(words);
        Argv args(words);
        C_GetOpt parser;
        parser.opterr() = 0;
        std::vector<std::wstring> steps;
        int c;
        while ((c = parser.getopt(args.argc(), args.argv(), kOptions)) != -1 && steps.size() < 20)
            steps.push_back(Step(c, parser.optarg()));
        std::wstring shown;
        for (const auto& w : words) shown += w + L" ";
        SCOPED_TRACE(testsupport::ToUtf8(shown));
        ASSERT_EQ(expected.steps, steps);
        ASSERT_TRUE(args.TerminatorIntact());
        // After a missing argument the model does not say how the vector is ordered, so only the
        // results and the terminator are checked.
        if (!expected.stoppedAtMissing) {
            ASSERT_EQ(expected.argv, args.Current());
            ASSERT_EQ(expected.optind, parser.optind());
        }
    }
}

TEST(IntegerValue, ParseIntReadsLikeWtoiAndRefusesWhatDoesNotFit)
{
    struct Case {
        const wchar_t* text;
        int expected;
    };
    // -1 marks empty text and values outside int; otherwise reading stops at the first unit that
    // cannot continue the number, so "1.5" gives 1 and "- 3" gives 0.
    const Case cases[] = {
        {L"", -1},
        {L" 42x", 42},
        {L"x", 0},
        {L"-7", -7},
        {L"+5", 5},
        {L"\t\n 12", 12},
        {L"1.5", 1},
        {L"0012", 12},
        {L"-", 0},
        {L"- 3", 0},
        {L"2147483647", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"2147483648", -1},
        {L"-2147483649", -1},
        {L"4294967296", -1},
        {L"99999999999999999999999", -1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(tc.text));
        EXPECT_EQ(tc.expected, C_Integer::ParseInt(C_WString(tc.text)));
        // The narrow and wide entry points are expected to agree on every case.
        EXPECT_EQ(tc.expected, C_Integer::ParseIntW(C_WString(tc.text)));
    }
}

TEST(IntegerValue, IsIntAcceptsOnlyPlainDigits)
{
    struct Case {
        const wchar_t* text;
        int expected;
    };
    // Only units '0' to '9' pass; a sign, a blank, empty text or a full-width digit gives 0.
    const Case cases[] = {
        {L"123", 1}, {L"0", 1},  {L"-1", 0}, {L"+1", 0},     {L"", 0},
        {L"12a", 0}, {L" 1", 0}, {L"1 ", 0}, {L"\xFF11", 0},  // full-width digit one
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(tc.text));
        EXPECT_EQ(tc.expected, C_Integer::IsInt(C_WString(tc.text)));
    }
}

// The strict reader of a process id: a whole number and nothing else, unlike ParseInt, which
// reads "384abc" as 384.
TEST(IntegerValue, ParseWholeNumberAcceptsOnlyAWholeNumberWithBlanksAround)
{
    struct Case {
        const wchar_t* text;
        int accepted;
        unsigned int value;
    };
    // Spaces and tabs around the digits are accepted, but "\n384" is refused. 4294967295, the
    // largest unsigned 32-bit value, is accepted; one more is refused.
    const Case cases[] = {
        {L"384", 1, 384},
        {L" 384 ", 1, 384},
        {L"\t384\t", 1, 384},
        {L"0", 1, 0},
        {L"0012", 1, 12},
        {L"4294967295", 1, 4294967295u},
        {L"4294967296", 0, 0},
        {L"99999999999999999999999", 0, 0},
        {L"384abc", 0, 0},
        {L"384,999", 0, 0},
        {L"384.9", 0, 0},
        {L"12O4", 0, 0},  // a letter O among the digits
        {L"384 999", 0, 0},
        {L"abc", 0, 0},
        {L"-384", 0, 0},
        {L"+384", 0, 0},
        {L"0x10", 0, 0},
        {L"", 0, 0},
        {L"  ", 0, 0},
        {L"\n384", 0, 0},
        {L"\xFF13\xFF18\xFF14", 0, 0},  // full-width digits
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(tc.text));
        // 77 is a marker: a refused text must leave the output untouched.
        unsigned int value = 77;
        EXPECT_EQ(tc.accepted, C_Integer::ParseWholeNumber(C_WString(tc.text), &value));
        EXPECT_EQ(tc.accepted ? tc.value : 77u, value);
    }
}

TEST(IntegerValue, ArithmeticWrapsLikeSigned32BitValues)
{
    struct Case {
        int a;
        char op;
        int b;
        int expected;
    };
    // 65536 * 65536 = 2^32 wraps to 0. Division truncates toward zero (-7 / 2 = -3, -7 % 3 = -1).
    // INT_MIN / -1 gives INT_MIN, and a zero divisor gives 0 for both / and %.
    const Case cases[] = {
        {2, '+', 3, 5},   {INT_MAX, '+', 1, INT_MIN}, {INT_MIN, '-', 1, INT_MAX},
        {7, '-', 10, -3}, {65536, '*', 65536, 0},     {-4, '*', 5, -20},
        {7, '/', 2, 3},   {-7, '/', 2, -3},           {INT_MIN, '/', -1, INT_MIN},
        {5, '/', 0, 0},   {-7, '%', 3, -1},           {INT_MIN, '%', -1, 0},
        {5, '%', 0, 0},   {0xF0, '&', 0x3C, 0x30},    {-1, '&', 0x7F, 0x7F},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.a) + " " + tc.op + " " + std::to_string(tc.b));
        const C_Integer a(tc.a);
        const C_Integer b(tc.b);
        C_Integer result;
        // Starts from a copy of a so the compound operator can be checked next to the binary one.
        C_Integer compound(tc.a);
        switch (tc.op) {
        case '+':
            result = a + b;
            compound += b;
            break;
        case '-':
            result = a - b;
            compound -= b;
            break;
        case '*':
            result = a * b;
            compound *= b;
            break;
        case '/':
            result = a / b;
            compound /= b;
            break;
        case '%':
            result = a % b;
            compound %= b;
            break;
        case '&':
            result = a & b;
            compound &= b;
            break;
        }
        EXPECT_EQ(tc.expected, result.IntValue());
        EXPECT_EQ(tc.expected, compound.IntValue());
        EXPECT_EQ(tc.a, a.IntValue());  // the binary forms leave their operands alone
    }
}

TEST(IntegerValue, IncrementsComparisonsAndViews)
{
    C_Integer v(INT_MAX);
    // The postfix form returns the old value, then INT_MAX wraps to INT_MIN.
    C_Integer old = v++;
    EXPECT_EQ(INT_MAX, old.IntValue());
    EXPECT_EQ(INT_MIN, v.IntValue());
    EXPECT_EQ(INT_MAX, (--v).IntValue());
    C_Integer w(0);
    EXPECT_EQ(0, (w--).IntValue());
    EXPECT_EQ(-1, w.IntValue());
    // Two prefix increments from -1 give 1.
    EXPECT_EQ(1, (++ ++w).IntValue());

    // The unsigned view of -1 is all 32 bits set.
    EXPECT_EQ(0xFFFFFFFFu, C_Integer(-1).UintValue());
    EXPECT_EQ(-1, static_cast<int>(C_Integer(-1)));
    EXPECT_EQ(0, C_Integer().IntValue());
    EXPECT_EQ(9, C_Integer(C_Integer(9)).IntValue());

    // Signed ordering: -1 is below 1 even though its unsigned view is larger.
    const C_Integer minus(-1), one(1), alsoOne(1);
    EXPECT_TRUE(minus < one);
    EXPECT_TRUE(minus <= one);
    EXPECT_FALSE(minus > one);
    EXPECT_FALSE(minus >= one);
    EXPECT_TRUE(one >= alsoOne);
    EXPECT_TRUE(one <= alsoOne);
    EXPECT_TRUE(one == alsoOne);
    EXPECT_FALSE(one != alsoOne);
    EXPECT_TRUE(minus != one);
}
