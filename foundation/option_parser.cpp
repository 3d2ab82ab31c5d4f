// The option parser C_GetOpt and the integer value C_Integer.
#include "foundation/option_parser.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "foundation/console_text.h"

namespace tarnel {

namespace {

// The library's own wording; a program with a catalogue hands its texts in (seterrortexts).
const wchar_t kInvalidOptionText[] = L"%lc%lc 無効なオプションです。\n";
// Both formats take the option character and then the offending unit, in the order _Complain
// passes them.
const wchar_t kMissingArgumentText[] = L"%lc%lc オプションに引数が必要です。\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// C_GetOpt

C_GetOpt::C_GetOpt()
    : m_pOptarg(nullptr), m_nNextIndex(1), m_nFirstNonOption(1), m_nOptind(1), m_nOpterr(1), m_cOptopt(0),
      m_cOptchar('/'), m_bPermutePending(true), m_pInvalidText(kInvalidOptionText),
      m_pMissingText(kMissingArgumentText), m_pErrorStream(stdout)
{}

// Copies share the text pointers and the stream with the source; neither object owns or frees
// them.
C_GetOpt::C_GetOpt(const C_GetOpt& other)
    : m_pOptarg(other.m_pOptarg), m_nNextIndex(other.m_nNextIndex), m_nFirstNonOption(other.m_nFirstNonOption),
      m_nOptind(other.m_nOptind), m_nOpterr(other.m_nOpterr), m_cOptopt(other.m_cOptopt), m_cOptchar(other.m_cOptchar),
      m_bPermutePending(other.m_bPermutePending), m_pInvalidText(other.m_pInvalidText),
      m_pMissingText(other.m_pMissingText), m_pErrorStream(other.m_pErrorStream)
{}

C_GetOpt& C_GetOpt::operator=(const C_GetOpt& other)
{
    m_pOptarg = other.m_pOptarg;
    m_nNextIndex = other.m_nNextIndex;
    m_nFirstNonOption = other.m_nFirstNonOption;
    m_nOptind = other.m_nOptind;
    m_nOpterr = other.m_nOpterr;
    m_cOptopt = other.m_cOptopt;
    m_cOptchar = other.m_cOptchar;
    m_bPermutePending = other.m_bPermutePending;
    m_pInvalidText = other.m_pInvalidText;
    m_pMissingText = other.m_pMissingText;
    m_pErrorStream = other.m_pErrorStream;
    return *this;
}

C_GetOpt::~C_GetOpt() {}

void C_GetOpt::setoptchar(char c) { m_cOptchar = c; }

char C_GetOpt::getoptchar() const { return m_cOptchar; }

void C_GetOpt::seterrortexts(const wchar_t* invalidOption, const wchar_t* missingArgument)
{
    // A null argument restores the built-in text for that message alone, so one text can be
    // replaced while the other is kept.
    m_pInvalidText = invalidOption ? invalidOption : kInvalidOptionText;
    m_pMissingText = missingArgument ? missingArgument : kMissingArgumentText;
}

void C_GetOpt::seterrorstream(FILE* stream) { m_pErrorStream = stream ? stream : stdout; }

void C_GetOpt::_Complain(const wchar_t* format, wchar_t letter) const
{
    wchar_t line[256];
    // The option character goes through unsigned char, so a byte above 0x7F widens to the matching
    // wchar_t (0xB0 to 0x00B0, not 0xFFB0). _TRUNCATE cuts a line longer than 255 units instead of
    // failing.
    _snwprintf_s(line, sizeof line / sizeof line[0], _TRUNCATE, format,
                 static_cast<wchar_t>(static_cast<unsigned char>(m_cOptchar)), letter);
    common::tarnel_WriteText(m_pErrorStream, line);
}

wchar_t*& C_GetOpt::optarg() { return m_pOptarg; }

// A reference to the reported index. The scan itself continues from m_nNextIndex, so writing
// through this does not move where the next getopt call reads.
int& C_GetOpt::optind() { return m_nOptind; }

int& C_GetOpt::opterr() { return m_nOpterr; }

char& C_GetOpt::optopt() { return m_cOptopt; }

bool C_GetOpt::_IsOptionWord(const wchar_t* word) const
{
    // Exactly two units: "/a" matches, while "/" and "/ab" do not. word[2] is read only after
    // word[1] was found non-zero.
    return word != nullptr && word[0] == static_cast<wchar_t>(static_cast<unsigned char>(m_cOptchar)) &&
           word[1] != L'\0' && word[2] == L'\0';
}

// The option last returned (one entry, two with its argument) lies behind gathered non-option
// words: rotate it in front of them so options stay before operands and keep their order.
void C_GetOpt::_MoveLastOptionForward(wchar_t** const argv)
{
    // An option with an argument occupies two entries. first is where the last returned option
    // starts, since m_nNextIndex still points just past it.
    const int count = m_pOptarg != nullptr ? 2 : 1;
    const int first = m_nNextIndex - count;
    for (int k = 0; k < count; ++k) {
        wchar_t* moved = argv[first + k];
        // Example: argv {prog, x, /a} with m_nFirstNonOption 1 and m_nNextIndex 3. /a shifts to
        // entry 1 and x to entry 2, the boundary and optind become 2, and the operand x then sits
        // at optind.
        for (int j = first + k; j > m_nFirstNonOption + k; --j) argv[j] = argv[j - 1];
        argv[m_nFirstNonOption + k] = moved;
    }
    m_nFirstNonOption += count;
    m_nOptind = m_nFirstNonOption;
    // Moved once: a call after the final -1 must not move it again.
    m_bPermutePending = false;
}

int C_GetOpt::_Unrecognised(int index, wchar_t unit, char letter)
{
    // The bad word is consumed like an option without argument, so the next call goes on with the
    // word after it.
    m_nNextIndex = index + 1;
    m_nOptind = index + 1;
    m_cOptopt = letter;
    m_pOptarg = nullptr;
    m_bPermutePending = true;
    // A bad word right after the options joins them and is not counted among the operands.
    // Otherwise the pending move carries it forward on the next call.
    if (index == m_nFirstNonOption) m_nFirstNonOption = index + 1;
    if (m_nOpterr != 0) _Complain(m_pInvalidText, unit);
    return '?';
}

int C_GetOpt::getopt(int argc, wchar_t** const argv, const char* optstring)
{
    if (argv == nullptr || optstring == nullptr) return -1;

    int index = -1;
    for (;;) {
        // A difference above 1 means non-option words lie between the boundary and the option
        // returned last. Right after an option that followed the others, the boundary equals
        // m_nNextIndex.
        if (m_bPermutePending && m_nNextIndex - m_nFirstNonOption > 1) _MoveLastOptionForward(argv);
        if (m_nNextIndex >= argc) return -1;
        if (_IsOptionWord(argv[m_nNextIndex])) {
            index = m_nNextIndex;
            break;
        }
        ++m_nNextIndex;
        // The move happens at most once per call. Once a word is skipped, m_nNextIndex no longer
        // points just past the last option, which _MoveLastOptionForward relies on.
        m_bPermutePending = false;
    }

    m_nOptind = index + 1;
    const bool followsOptions = index == m_nFirstNonOption;
    const wchar_t unit = argv[index][1];
    const char letter = static_cast<char>(unit & 0xFF);

    // Only the letter's own unit counts: a unit above 0xFF whose low byte happens to equal a
    // letter is not that option, and ':' only marks arguments in the option string.
    const char* found = nullptr;
    if (unit <= 0xFF && letter != ':') {
        // Searched from the end, so a letter listed twice follows its last listing: with "a:a",
        // the option /a takes no argument.
        for (const char* p = optstring + strlen(optstring); p != optstring;) {
            --p;
            if (*p == letter) {
                found = p;
                break;
            }
        }
    }
    if (found == nullptr) return _Unrecognised(index, unit, letter);

    if (found[1] == ':') {
        // index < argc, so index + 1 is at most argc and at worst reads the terminating null. The
        // next word is taken as the argument even if it looks like an option.
        m_pOptarg = argv[index + 1];
        // With a missing argument, both indexes end at argc + 1, so the following call returns -1
        // from its first bound check.
        m_nOptind = index + 2;
        m_nNextIndex = index + 2;
        if (m_pOptarg == nullptr) {
            // Nothing is moved after this: the caller stops here, and a further call ends with -1
            // instead of treating the vector's terminating null as a word.
            m_cOptopt = letter;
            m_bPermutePending = false;
            if (m_nOpterr != 0) _Complain(m_pMissingText, static_cast<wchar_t>(static_cast<unsigned char>(letter)));
            return '?';
        }
    } else {
        m_pOptarg = nullptr;
        m_nNextIndex = index + 1;
    }
    m_bPermutePending = true;
    // While no operand has been gathered yet, the boundary follows the option and its argument, so
    // nothing needs moving.
    if (followsOptions) m_nFirstNonOption = m_nNextIndex;
    // Through unsigned char, so a letter byte above 0x7F gives a positive value; 0xFF as a signed
    // char would equal the end marker -1.
    return static_cast<unsigned char>(letter);
}

// ---------------------------------------------------------------------------------------------
// C_Integer

namespace {

int Wrap(long long value)
{
    // Keeps the low 32 bits of the 64-bit result: INT_MAX + 1 is 0x80000000, which comes back as
    // INT_MIN.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

int Divide(int a, int b)
{
    if (b == 0) return 0;
    // Negation in 64 bits: INT_MIN gives 2147483648, which Wrap turns back into INT_MIN.
    if (b == -1) return Wrap(-static_cast<long long>(a));  // INT_MIN / -1 wraps instead of trapping
    return a / b;
}

int Remainder(int a, int b)
{
    // x % -1 is 0 for every x, and answering it directly avoids INT_MIN % -1, which traps like the
    // division.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

}  // namespace

C_Integer::C_Integer() : m_nValue(0) {}

C_Integer::C_Integer(int value) : m_nValue(value) {}

C_Integer::C_Integer(const C_Integer& other) : m_nValue(other.m_nValue) {}

C_Integer::~C_Integer() {}

int C_Integer::ParseInt(const C_WString& text) { return ParseIntW(text); }

int C_Integer::ParseIntW(const C_WString& text)
{
    if (text.Empty()) return -1;
    // Same reading as _wtoi, but wide enough to see a value that does not fit.
    const long long value = _wcstoi64(text.GetString(), nullptr, 10);
    if (value > INT_MAX || value < INT_MIN) return -1;
    return static_cast<int>(value);
}

int C_Integer::IsInt(const C_WString& text)
{
    if (text.Empty()) return 0;
    for (int i = 0; i < text.Length(); ++i) {
        const int unit = text.CharAt(i);
        // No sign and no blanks are accepted: "-5" and " 5" both give 0.
        if (unit < L'0' || unit > L'9') return 0;
    }
    return 1;
}

int C_Integer::ParseWholeNumber(const C_WString& text, unsigned int* value)
{
    int start = 0;
    int end = text.Length();
    while (start < end && (text.CharAt(start) == L' ' || text.CharAt(start) == L'\t')) ++start;
    while (end > start && (text.CharAt(end - 1) == L' ' || text.CharAt(end - 1) == L'\t')) --end;
    if (start == end) return 0;
    unsigned long long number = 0;
    for (int i = start; i < end; ++i) {
        const int unit = text.CharAt(i);
        if (unit < L'0' || unit > L'9') return 0;
        number = number * 10 + static_cast<unsigned>(unit - L'0');
        // Checked after each digit in 64 bits, where one step past UINT_MAX cannot overflow:
        // "4294967296" fails on its last digit.
        if (number > UINT_MAX) return 0;
    }
    // value may be null, which turns the call into a check alone.
    if (value) *value = static_cast<unsigned int>(number);
    return 1;
}

int C_Integer::IntValue() const { return m_nValue; }

C_Integer::operator int() const { return m_nValue; }

// The same bits read as unsigned: -1 gives 4294967295.
unsigned int C_Integer::UintValue() const { return static_cast<unsigned int>(m_nValue); }

C_Integer C_Integer::operator+(const C_Integer& other) const
{
    return C_Integer(Wrap(static_cast<long long>(m_nValue) + other.m_nValue));
}

C_Integer C_Integer::operator-(const C_Integer& other) const
{
    return C_Integer(Wrap(static_cast<long long>(m_nValue) - other.m_nValue));
}

C_Integer C_Integer::operator*(const C_Integer& other) const
{
    return C_Integer(Wrap(static_cast<long long>(m_nValue) * other.m_nValue));
}

C_Integer C_Integer::operator/(const C_Integer& other) const { return C_Integer(Divide(m_nValue, other.m_nValue)); }

C_Integer C_Integer::operator%(const C_Integer& other) const { return C_Integer(Remainder(m_nValue, other.m_nValue)); }

C_Integer C_Integer::operator&(const C_Integer& other) const { return C_Integer(m_nValue & other.m_nValue); }

C_Integer& C_Integer::operator=(const C_Integer& other)
{
    m_nValue = other.m_nValue;
    return *this;
}

C_Integer& C_Integer::operator+=(const C_Integer& other)
{
    // The compound forms go through the binary operators, so they wrap exactly as those do.
    m_nValue = (*this + other).m_nValue;
    return *this;
}

C_Integer& C_Integer::operator-=(const C_Integer& other)
{
    m_nValue = (*this - other).m_nValue;
    return *this;
}

C_Integer& C_Integer::operator*=(const C_Integer& other)
{
    m_nValue = (*this * other).m_nValue;
    return *this;
}

C_Integer& C_Integer::operator/=(const C_Integer& other)
{
    m_nValue = Divide(m_nValue, other.m_nValue);
    return *this;
}

C_Integer& C_Integer::operator%=(const C_Integer& other)
{
    m_nValue = Remainder(m_nValue, other.m_nValue);
    return *this;
}

C_Integer& C_Integer::operator&=(const C_Integer& other)
{
    m_nValue &= other.m_nValue;
    return *this;
}

C_Integer& C_Integer::operator++()
{
    m_nValue = Wrap(static_cast<long long>(m_nValue) + 1);
    return *this;
}

C_Integer& C_Integer::operator--()
{
    m_nValue = Wrap(static_cast<long long>(m_nValue) - 1);
    return *this;
}

C_Integer C_Integer::operator++(int)
{
    C_Integer old(*this);
    ++*this;
    return old;
}

C_Integer C_Integer::operator--(int)
{
    C_Integer old(*this);
    --*this;
    return old;
}

bool C_Integer::operator==(const C_Integer& other) const { return m_nValue == other.m_nValue; }

bool C_Integer::operator!=(const C_Integer& other) const { return m_nValue != other.m_nValue; }

// Comparisons are signed: -1 is below 0, although UintValue would rank it highest.
bool C_Integer::operator<(const C_Integer& other) const { return m_nValue < other.m_nValue; }

bool C_Integer::operator<=(const C_Integer& other) const { return m_nValue <= other.m_nValue; }

bool C_Integer::operator>(const C_Integer& other) const { return m_nValue > other.m_nValue; }

bool C_Integer::operator>=(const C_Integer& other) const { return m_nValue >= other.m_nValue; }

}  // namespace tarnel
