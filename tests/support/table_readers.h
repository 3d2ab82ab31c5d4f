// Strict readers of the tables vakto writes for scripts: RFC 8259 JSON and RFC 4180 CSV, both
// in UTF-8. Any malformed input is refused with a reason; nothing is guessed or repaired.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Null;
    bool boolean = false;
    std::string text;  // String: the decoded UTF-8; Number: the number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in their order; no key twice

    // The member `key` of an object; null when there is none.
    const JsonValue* Find(const std::string& key) const;
};

// One JSON text: a value with optional whitespace around it. False with `error` set on anything
// RFC 8259 does not allow: a trailing comma, a raw control character or invalid UTF-8 in a
// string, an unpaired surrogate escape, a number with a leading zero, a repeated key, text after
// the value.
bool ParseJson(const std::string& text, JsonValue* value, std::string* error);
// The same, but an unpaired surrogate escape (RFC 8259 lets a string hold one) is read into the
// string as the unit's three-byte form, so that a text that holds one can be compared unit for unit.
bool ParseJsonWithLoneSurrogates(const std::string& text, JsonValue* value, std::string* error);

// Records of RFC 4180 CSV: fields separated by commas, records ended by CR LF (the last one may
// lack it), a field with a comma, a quote, CR or LF quoted, its quotes doubled. False with
// `error` on a bare CR or LF, a quote inside an unquoted field, text after a closing quote, an
// unclosed quote, invalid UTF-8, or records of unequal length.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>* records, std::string* error);

// Standard output and the error stream of a program, caught apart.
struct SplitRun {
    bool started = false;
    int exitCode = 0;
    std::string out;
    std::string err;
};
// Runs vakto.exe from the build with `arguments`, its two streams on pipes of their own.
SplitRun RunVaktoSplit(const std::wstring& arguments);

}  // namespace testsupport
