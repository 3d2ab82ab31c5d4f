// Strict JSON and CSV readers for the tests of vakto's tables, and a run with its streams apart.
#include "tests/support/table_readers.h"

#include <windows.h>

#include "foundation/handle.h"
#include "tests/support/harness.h"

namespace testsupport {

namespace {

// The length of the UTF-8 sequence at `at`, 0 when it is not a valid one (overlong, surrogate,
// beyond U+10FFFF, cut short).
size_t Utf8Length(const std::string& s, size_t at)
{
    // The lead byte gives the sequence length, the first value bits and the smallest value allowed
    // for that length; E2 82 AC gives length 3 and value 0x20AC, which is at least 0x800, so it is
    // accepted. A stray continuation byte (0x80 to 0xBF) or a byte from F8 to FF falls to the
    // final `return 0`.
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c < 0x80) return 1;
    size_t length = 0;
    unsigned long cp = 0, least = 0;
    if ((c & 0xE0) == 0xC0)
        length = 2, cp = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0)
        length = 3, cp = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0)
        length = 4, cp = c & 0x07, least = 0x10000;
    else
        return 0;
    // A sequence that runs past the end of the string is cut short.
    if (at + length > s.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(s[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms fail the `least` check, so C0 80 decodes to 0, below 0x80, and is refused;
    // surrogate values and values above 0x10FFFF are refused too.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool ValidUtf8(const std::string& s)
{
    // An empty string is valid.
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8Length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Writes whatever value it is given, surrogates included; the callers pass at most 0xFFFF from one
// escape or at most 0x10FFFF from a pair.
void AppendUtf8(std::string* out, unsigned long cp)
{
    if (cp < 0x80) {
        *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (cp >> 18));
        *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A recursive-descent reader. m_at is the one cursor shared by all methods, and m_text is only
// referenced, so the text must outlive the reader. Every method returns false on failure and the
// false travels back up, so Fail reports the reason recorded first.
class JsonReader {
public:
    JsonReader(const std::string& text, bool loneSurrogates) : m_text(text), m_at(0), m_bLoneSurrogates(loneSurrogates)
    {}

    bool Document(JsonValue* value, std::string* error)
    {
        Blank();
        // The whole text must be exactly one value, with only blanks around it.
        if (!Value(value, 0)) return Fail(error);
        Blank();
        // Text after the value still leaves the reader at the right place for the error position.
        if (m_at != m_text.size()) m_why = "text after the value";
        return m_why.empty() || Fail(error);
    }

private:
    bool Fail(std::string* error)
    {
        if (error) *error = m_why + " at byte " + std::to_string(m_at);
        return false;
    }
    bool Stop(const char* why)
    {
        // Only the first reason is kept, so an error found deep in a nested value keeps its own
        // message.
        if (m_why.empty()) m_why = why;
        return false;
    }
    bool More() const { return m_at < m_text.size(); }
    // At the end of the text Peek gives '\0', which no case in Value matches; the end therefore
    // falls into Number and fails with "digit expected".
    char Peek() const { return More() ? m_text[m_at] : '\0'; }
    void Blank()
    {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++m_at;
    }
    bool Word(const char* word)
    {
        const std::string w(word);
        // compare clamps its count at the end of the text, so a word cut short such as "tru" fails
        // here.
        if (m_text.compare(m_at, w.size(), w) != 0) return Stop("unknown word");
        m_at += w.size();
        return true;
    }

    bool Value(JsonValue* value, int depth)
    {
        // The depth limit bounds the recursion through Object and Array.
        if (depth > 64) return Stop("nested too deep");
        switch (Peek()) {
        case '{':
            return Object(value, depth);
        case '[':
            return Array(value, depth);
        case '"':
            value->kind = JsonValue::String;
            return String(&value->text);
        case 't':
            value->kind = JsonValue::Bool;
            value->boolean = true;
            return Word("true");
        case 'f':
            value->kind = JsonValue::Bool;
            value->boolean = false;
            return Word("false");
        case 'n':
            value->kind = JsonValue::Null;
            return Word("null");
        default:
            // Any other first character is read as a number; 'x' or '+' fails inside Number with
            // "digit expected".
            value->kind = JsonValue::Number;
            return Number(&value->text);
        }
    }

    bool Digits()
    {
        const size_t from = m_at;
        while (More() && Peek() >= '0' && Peek() <= '9') ++m_at;
        // At least one digit is required.
        return m_at > from || Stop("digit expected");
    }

    // Follows the JSON number grammar and keeps the text as written, without converting it:
    // "-0.5e+3" is accepted, while "01" (leading zero), "1." and "1e" (no digits after) are
    // refused.
    bool Number(std::string* text)
    {
        const size_t from = m_at;
        if (Peek() == '-') ++m_at;
        if (Peek() == '0') {
            ++m_at;
            if (Peek() >= '0' && Peek() <= '9') return Stop("leading zero");
        } else if (!Digits()) {
            return false;
        }
        if (Peek() == '.') {
            ++m_at;
            if (!Digits()) return false;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_at;
            if (Peek() == '+' || Peek() == '-') ++m_at;
            if (!Digits()) return false;
        }
        *text = m_text.substr(from, m_at - from);
        return true;
    }

    bool Hex4(unsigned long* unit)
    {
        // The length is checked first, so the loop below never reads past the text.
        if (m_at + 4 > m_text.size()) return Stop("short \\u escape");
        *unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0) return Stop("bad \\u escape");
            *unit = *unit * 16 + static_cast<unsigned long>(digit);
        }
        return true;
    }

    bool Escape(std::string* out)
    {
        const char c = Peek();
        ++m_at;
        switch (c) {
        case '"':
            *out += '"';
            return true;
        case '\\':
            *out += '\\';
            return true;
        case '/':
            *out += '/';
            return true;
        case 'b':
            *out += '\b';
            return true;
        case 'f':
            *out += '\f';
            return true;
        case 'n':
            *out += '\n';
            return true;
        case 'r':
            *out += '\r';
            return true;
        case 't':
            *out += '\t';
            return true;
        case 'u':
            break;
        default:
            return Stop("unknown escape");
        }
        unsigned long unit = 0;
        if (!Hex4(&unit)) return false;
        // A low half without a high half before it.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return LoneSurrogate(out, unit, "lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A pair is two escapes; what follows the high half is read again when it is none.
            const size_t high = m_at;
            unsigned long low = 0;
            // compare at the end of the text simply fails, so a high half at the very end counts
            // as lone.
            if (m_text.compare(m_at, 2, "\\u") != 0) return LoneSurrogate(out, unit, "lone high surrogate");
            m_at += 2;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                // The cursor is rewound so that the second escape is read again as a character of
                // its own when lone surrogates are kept.
                m_at = high;
                return LoneSurrogate(out, unit, "lone high surrogate");
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, unit);
        return true;
    }

    // Refused, or where asked for kept as its three-byte form (as UTF-8 would write the unit).
    bool LoneSurrogate(std::string* out, unsigned long unit, const char* why)
    {
        if (!m_bLoneSurrogates) return Stop(why);
        AppendUtf8(out, unit);
        return true;
    }

    bool String(std::string* out)
    {
        // Callers call this only when Peek is '"'.
        ++m_at;  // the opening quote
        out->clear();
        for (;;) {
            if (!More()) return Stop("unclosed string");
            const unsigned char c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++m_at;
                return true;
            }
            // JSON requires bytes below 0x20 to be escaped.
            if (c < 0x20) return Stop("raw control character in a string");
            if (c == '\\') {
                ++m_at;
                if (!More()) return Stop("unclosed string");
                if (!Escape(out)) return false;
                continue;
            }
            // Raw bytes are copied one whole UTF-8 sequence at a time, after the sequence is
            // checked.
            const size_t n = Utf8Length(m_text, m_at);
            if (n == 0) return Stop("invalid UTF-8");
            out->append(m_text, m_at, n);
            m_at += n;
        }
    }

    bool Array(JsonValue* value, int depth)
    {
        value->kind = JsonValue::Array;
        ++m_at;
        Blank();
        // "[ ]" is an empty array; a trailing comma as in "[1,]" reaches Value on ']' and fails
        // there as a number.
        if (Peek() == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            Blank();
            JsonValue item;
            if (!Value(&item, depth + 1)) return false;
            value->items.push_back(item);
            Blank();
            if (Peek() == ']') {
                ++m_at;
                return true;
            }
            if (Peek() != ',') return Stop("',' or ']' expected");
            ++m_at;
        }
    }

    bool Object(JsonValue* value, int depth)
    {
        value->kind = JsonValue::Object;
        ++m_at;
        Blank();
        if (Peek() == '}') {
            ++m_at;
            return true;
        }
        for (;;) {
            Blank();
            if (Peek() != '"') return Stop("key expected");
            std::string key;
            if (!String(&key)) return false;
            // A repeated key is refused; Find searches linearly, so the check is quadratic in the
            // number of members.
            if (value->Find(key)) return Stop("repeated key");
            Blank();
            if (Peek() != ':') return Stop("':' expected");
            ++m_at;
            Blank();
            JsonValue member;
            if (!Value(&member, depth + 1)) return false;
            // Members are kept in text order.
            value->members.push_back(std::make_pair(key, member));
            Blank();
            if (Peek() == '}') {
                ++m_at;
                return true;
            }
            if (Peek() != ',') return Stop("',' or '}' expected");
            ++m_at;
        }
    }

    const std::string& m_text;
    size_t m_at;
    std::string m_why;
    bool m_bLoneSurrogates;  // an unpaired surrogate escape is kept, not refused
};

// Reads what a pipe holds now into `out`; false once it is broken and empty.
bool Drain(HANDLE pipe, std::string* out)
{
    DWORD avail = 0;
    // Once the child has closed its end and the pipe is empty, PeekNamedPipe fails; that is the
    // "broken" case.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
    char buf[8192];
    while (avail > 0) {
        DWORD n = 0;
        // Reading no more than PeekNamedPipe reported keeps ReadFile from blocking.
        if (!ReadFile(pipe, buf, avail < sizeof buf ? avail : sizeof buf, &n, nullptr) || n == 0) return false;
        out->append(buf, n);
        avail -= n;
    }
    return true;
}

}  // namespace

// A linear search returning the first match, or nullptr when the key is absent.
const JsonValue* JsonValue::Find(const std::string& key) const
{
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i].first == key) return &members[i].second;
    return nullptr;
}

bool ParseJson(const std::string& text, JsonValue* value, std::string* error)
{
    // The value is reset before reading; after a failure it holds whatever was read up to the
    // error.
    JsonReader reader(text, false);
    *value = JsonValue();
    return reader.Document(value, error);
}

bool ParseJsonWithLoneSurrogates(const std::string& text, JsonValue* value, std::string* error)
{
    JsonReader reader(text, true);
    *value = JsonValue();
    return reader.Document(value, error);
}

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* records, std::string* error)
{
    // Empty text gives no records and succeeds.
    records->clear();
    const auto fail = [&](const char* why, size_t at) {
        if (error) *error = std::string(why) + " at byte " + std::to_string(at);
        return false;
    };
    // The whole text is checked as UTF-8 up front, so the fields below can be copied byte by byte.
    if (!ValidUtf8(text)) return fail("invalid UTF-8", 0);
    std::vector<std::string> record;
    size_t at = 0;
    while (at < text.size()) {
        std::string field;
        if (text[at] == '"') {
            // Inside quotes a doubled quote stands for one quote, so "a""b" gives a"b; commas and
            // line breaks are kept as part of the field.
            for (++at;; ++at) {
                if (at >= text.size()) return fail("unclosed quote", at);
                if (text[at] != '"') {
                    field += text[at];
                } else if (at + 1 < text.size() && text[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
        } else {
            // An unquoted field ends at a comma, CR or LF, or at the end of the text.
            while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
                if (text[at] == '"') return fail("quote in an unquoted field", at);
                field += text[at++];
            }
        }
        record.push_back(field);
        // A last record without a closing CR LF still counts.
        if (at == text.size()) break;
        if (text[at] == ',') {
            ++at;
            // A comma at the very end still opens an empty last field.
            if (at == text.size()) record.push_back(std::string());
            continue;
        }
        // After a field only a comma or CR LF may follow; a lone LF, a lone CR, or text after a
        // closing quote fails.
        if (text.compare(at, 2, "\r\n") != 0)
            return fail(text[at] == '"' ? "text after a closing quote" : "bare CR or LF, or text after a quote", at);
        at += 2;
        records->push_back(record);
        record.clear();
    }
    // A text ending in CR LF adds no empty last record, since `record` is empty at that point.
    if (!record.empty()) records->push_back(record);
    // Every record must have as many fields as the first.
    for (size_t r = 1; r < records->size(); ++r)
        if ((*records)[r].size() != (*records)[0].size()) return fail("records of unequal length", r);
    return true;
}

SplitRun RunVaktoSplit(const std::wstring& arguments)
{
    SplitRun run;
    // The handles are made inheritable so the child can receive the write ends.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &sa, 0)) return run;
    tarnel::C_Handle outR(outRead), outW(outWrite);
    if (!CreatePipe(&errRead, &errWrite, &sa, 0)) return run;
    tarnel::C_Handle errR(errRead), errW(errWrite);
    // The read ends stay in this process only; the child inherits just the write ends.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring command = Quote(BinPath(L"vakto.exe")) + L" " + arguments;
    PROCESS_INFORMATION pi = {};
    // A failure leaves `started` unset and the outputs empty.
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return run;
    tarnel::S_ProcessInformation child;
    child.Take(pi);
    run.started = true;
    // Only the child holds the write ends now.
    outW.Close();
    errW.Close();
    // Both pipes are emptied in turn every 5 ms, so neither one fills up and blocks the child
    // while the other is being waited on.
    for (;;) {
        Drain(outRead, &run.out);
        Drain(errRead, &run.err);
        if (WaitForSingleObject(child.process.Get(), 5) != WAIT_OBJECT_0) continue;
        // What it wrote before it ended is still in the pipes.
        Drain(outRead, &run.out);
        Drain(errRead, &run.err);
        break;
    }
    DWORD code = 0;
    // The process has ended by now, so the code read here is its real exit code.
    GetExitCodeProcess(child.process.Get(), &code);
    run.exitCode = static_cast<int>(code);
    return run;
}

}  // namespace testsupport
