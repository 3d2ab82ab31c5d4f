// Tables for scripts: CSV and JSON writers over rows, and their bytes written unconverted.
#include "foundation/console_text.h"

#include "vakto/table_output.h"
#include "vakto/texts.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

using tarnel::C_WString;

bool IsTableFormatWord(const C_WString& item)
{
    // Surrounding spaces and case are ignored, so " JSON " counts as a table form.
    const C_WString word = item.Trim().ToLower();
    return word.Equals(C_WString(L"csv")) || word.Equals(C_WString(L"json"));
}

S_TableCell S_TableCell::Number(long long value)
{
    // Only `kind` and `number` are set; `text` stays empty.
    S_TableCell cell;
    cell.kind = CellNumber;
    cell.number = value;
    return cell;
}

S_TableCell S_TableCell::Text(const std::wstring& value)
{
    S_TableCell cell;
    cell.kind = CellText;
    cell.text = value;
    return cell;
}

S_TableCell S_TableCell::Bool(bool value)
{
    // The value is stored in `number` as 1 or 0, and PlainCell writes it as true or false.
    S_TableCell cell;
    cell.kind = CellBool;
    cell.number = value ? 1 : 0;
    return cell;
}

namespace {

void AppendCodePoint(std::string* out, unsigned long cp)
{
    // Encodes one code point as one to four UTF-8 bytes, chosen by its range. Example: U+00E9
    // becomes 0xC3 0xA9, from 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F). Utf8Of passes no
    // surrogate here and nothing above 0x10FFFF.
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Units 0xD800 to 0xDBFF lead a surrogate pair, and 0xDC00 to 0xDFFF end one.
bool IsHigh(unsigned long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(unsigned long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string NumberText(long long value)
{
    // 32 chars hold any long long, which takes 20 characters at most with its sign.
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", value);
    return digits;
}

// The cell as CSV and JSON both write it where no quoting applies.
std::string PlainCell(const S_TableCell& cell)
{
    // Text and null cells both give an empty string: callers quote text themselves, and CSV writes
    // null as an empty field.
    if (cell.kind == CellNumber) return NumberText(cell.number);
    if (cell.kind == CellBool) return cell.number ? "true" : "false";
    return std::string();
}

std::string CsvField(const std::string& text)
{
    // Example: a"b,c becomes "a""b,c"; a field with no comma, quote, CR or LF goes out unquoted.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted += '"';
        quoted += text[i];
    }
    return quoted + "\"";
}

// The UTF-8 text escaped for a JSON string, without its quotes.
std::string JsonEscaped(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // The input is read byte by byte; bytes of 0x80 and up pass unchanged, so multibyte UTF-8
        // sequences stay whole.
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// A JSON string of the text. A lone surrogate (a command line may hold one) has no UTF-8 form:
// it is written as its escape, so that a reader gets the text back unit for unit.
std::string JsonString(const std::wstring& text)
{
    std::string out = "\"";
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // The mask keeps the unit within 16 bits where wchar_t is wider.
        const unsigned long unit = static_cast<unsigned long>(text[i]) & 0xFFFF;
        // A valid pair is stepped over and stays inside the run, so Utf8Of writes it as four
        // bytes.
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(static_cast<unsigned long>(text[i + 1]) & 0xFFFF)) {
            ++i;
            continue;
        }
        if (!IsHigh(unit) && !IsLow(unit)) continue;
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\u%04lx", unit);
        out += JsonEscaped(Utf8Of(text.substr(start, i - start))) + escaped;
        start = i + 1;
    }
    return out + JsonEscaped(Utf8Of(text.substr(start))) + "\"";
}

std::string JsonValue(const S_TableCell& cell)
{
    if (cell.kind == CellNull) return "null";
    if (cell.kind == CellText) return JsonString(cell.text);
    return PlainCell(cell);
}

}  // namespace

std::string Utf8Of(const std::wstring& text)
{
    std::string out;
    // One byte per unit is only a lower bound: ASCII takes one byte, anything else takes more.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned long unit = static_cast<unsigned long>(text[i]) & 0xFFFF;
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(static_cast<unsigned long>(text[i + 1]) & 0xFFFF)) {
            const unsigned long low = static_cast<unsigned long>(text[++i]) & 0xFFFF;
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendCodePoint(&out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHigh(unit) || IsLow(unit)) {
            // UTF-8 has no form for a lone surrogate, so it becomes U+FFFD.
            AppendCodePoint(&out, 0xFFFD);
        } else {
            AppendCodePoint(&out, unit);
        }
    }
    return out;
}

std::string FormatCsv(const S_Table& table)
{
    std::string out;
    // The header row is written even when there are no rows.
    for (size_t k = 0; k < table.keys.size(); ++k) {
        if (k > 0) out += ',';
        out += CsvField(Utf8Of(table.keys[k]));
    }
    out += "\r\n";
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<S_TableCell>& row = table.rows[r];
        for (size_t k = 0; k < table.keys.size(); ++k) {
            if (k > 0) out += ',';
            // A row shorter than the keys still gets its commas: cells a and b under three keys
            // give "a,b,". Cells past the last key are dropped.
            if (k >= row.size()) continue;
            out += row[k].kind == CellText ? CsvField(Utf8Of(row[k].text)) : PlainCell(row[k]);
        }
        out += "\r\n";
    }
    return out;
}

std::string FormatJson(const S_Table& table)
{
    // An empty table is "[]" alone, with no keys written.
    if (table.rows.empty()) return "[]\r\n";
    std::string out = "[\r\n";
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<S_TableCell>& row = table.rows[r];
        out += '{';
        for (size_t k = 0; k < table.keys.size(); ++k) {
            if (k > 0) out += ',';
            out += JsonString(table.keys[k]);
            out += ':';
            // A missing cell is written as null, so each object has every key.
            out += k < row.size() ? JsonValue(row[k]) : std::string("null");
        }
        // Every object except the last is followed by a comma.
        out += r + 1 < table.rows.size() ? "},\r\n" : "}\r\n";
    }
    return out + "]\r\n";
}

std::string FormatTable(const S_Table& table, E_TableFormat format)
{
    if (format == TableCsv) return FormatCsv(table);
    if (format == TableJson) return FormatJson(table);
    // TableText and any other value give no bytes.
    return std::string();
}

bool WriteTableBytes(const std::string& bytes)
{
    // Text mode would turn each LF into CR LF once more; the bytes go out as they are.
    fflush(stdout);
    // Flushing first sends text already buffered in the old mode, before the switch.
    const int mode = _setmode(_fileno(stdout), _O_BINARY);
    // Empty bytes write nothing and report success.
    const size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
    // The previous mode is restored only when the switch succeeded, so later console text is
    // converted as before.
    if (mode != -1) _setmode(_fileno(stdout), mode);
    return written == bytes.size();
}

void PrintTableNote(const wchar_t* line)
{
    // A null line writes nothing.
    if (!line) return;
    // Standard output is flushed first so that, on one console, the table bytes come before the
    // note.
    fflush(stdout);
    tarnel::common::tarnel_PutErrorLine(line);
    fflush(stderr);
}
