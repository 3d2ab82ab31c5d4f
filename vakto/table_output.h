// Tables for scripts: a report's rows as RFC 4180 CSV or as one JSON array of objects, UTF-8
// whatever the console's code page, and which of the forms a command line asks for.
#pragma once

#include <string>
#include <vector>

#include "foundation/wide_string.h"

// The form of a report: the text of the console, or a table for scripts.
enum E_TableFormat { TableText = 0, TableCsv = 1, TableJson = 2 };

// Whether an /o item names a table form ("csv", "json").
bool IsTableFormatWord(const tarnel::C_WString& item);

// What one cell holds. A number or text that a row does not have is null (CSV: an empty field).
enum E_CellKind { CellNull = 0, CellNumber = 1, CellText = 2, CellBool = 3 };

struct S_TableCell {
    S_TableCell() : kind(CellNull), number(0) {}
    static S_TableCell Number(long long value);
    static S_TableCell Text(const std::wstring& value);
    static S_TableCell Bool(bool value);

    E_CellKind kind;
    long long number;  // CellNumber; CellBool: 1 true, 0 false
    std::wstring text;
};

// Named columns and rows of cells in their order; a row has one cell per key.
struct S_Table {
    std::vector<std::wstring> keys;
    std::vector<std::vector<S_TableCell>> rows;
};

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD (CSV has no escape for it).
std::string Utf8Of(const std::wstring& text);

// The header row, then one row per table row, each ended by CR LF; a field holding a comma, a
// quote, CR or LF is quoted, its quotes doubled.
std::string FormatCsv(const S_Table& table);
// "[", one object per row (keys in column order), "]": quotes, backslashes, control characters
// and lone surrogates escaped, everything else as its UTF-8 bytes.
std::string FormatJson(const S_Table& table);
// FormatCsv or FormatJson by `format`; empty for TableText.
std::string FormatTable(const S_Table& table, E_TableFormat format);

// Writes the bytes to standard output as they are (no code-page conversion); false when they
// could not all be written.
bool WriteTableBytes(const std::string& bytes);
// A line saying what a table lacks goes to the error stream, so that standard output stays one
// table a reader can take whole.
void PrintTableNote(const wchar_t* line);
