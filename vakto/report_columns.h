// The columns of a report, each declared once: the console text and the tables for scripts are
// two renderers of the same rows, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vakto/table_output.h"

// The key of a column the tables do not have.
const wchar_t* const kTextOnly = nullptr;
// A column's order in the text: kTablesOnly where the text does not show it. The text shows its
// columns by this number, ascending, and those of one number as they are declared: a report whose
// text keeps the tables' order gives each of its text columns kInText.
const int kTablesOnly = -1;
const int kInText = 0;

// One column of a report over rows of type `Row`.
template <class Row>
struct S_ReportColumn {
    const wchar_t* key;                                // the tables' key; kTextOnly
    int textOrder;                                     // kInText, a higher number, or kTablesOnly
    S_TableCell (*cell)(const Row& row);               // the tables' value; null for kTextOnly
    void (*text)(const Row& row, std::wstring* line);  // appends the text's form; null: the cell as it is
};

// A report's declared columns, in the tables' order.
template <class Row>
struct S_ReportColumns {
    const S_ReportColumn<Row>* columns;
    size_t count;
};

template <class Row, size_t N>
S_ReportColumns<Row> ReportColumnsOf(const S_ReportColumn<Row> (&columns)[N])
{
    S_ReportColumns<Row> report = {columns, N};
    return report;
}

// A cell as the text shows it where its column gives no form of its own: a number in decimal,
// a text as it is, null as nothing.
inline void AppendCellText(const S_TableCell& cell, std::wstring* line)
{
    if (cell.kind == CellText) {
        line->append(cell.text);
    } else if (cell.kind == CellBool) {
        line->append(cell.number ? L"true" : L"false");
    } else if (cell.kind == CellNumber) {
        // Built from the low digit up: the lowest value has no positive counterpart.
        wchar_t digits[24];
        size_t at = sizeof digits / sizeof digits[0];
        long long rest = cell.number;
        do {
            const int digit = static_cast<int>(rest % 10);
            digits[--at] = static_cast<wchar_t>(L'0' + (digit < 0 ? -digit : digit));
            rest /= 10;
        } while (rest != 0);
        if (cell.number < 0) digits[--at] = L'-';
        line->append(digits + at, sizeof digits / sizeof digits[0] - at);
    }
}

// ---- The tables' renderer ----

template <class Row>
std::vector<std::wstring> ReportKeys(const S_ReportColumns<Row>& report)
{
    std::vector<std::wstring> keys;
    for (size_t i = 0; i < report.count; ++i)
        if (report.columns[i].key != kTextOnly) keys.push_back(report.columns[i].key);
    return keys;
}

template <class Row>
std::vector<S_TableCell> ReportCells(const S_ReportColumns<Row>& report, const Row& row)
{
    std::vector<S_TableCell> cells;
    for (size_t i = 0; i < report.count; ++i)
        if (report.columns[i].key != kTextOnly) cells.push_back(report.columns[i].cell(row));
    return cells;
}

// The table of `rows`, one table row each, in their order.
template <class Row>
S_Table ReportTable(const S_ReportColumns<Row>& report, const std::vector<Row>& rows)
{
    S_Table table;
    table.keys = ReportKeys(report);
    for (size_t i = 0; i < rows.size(); ++i) table.rows.push_back(ReportCells(report, rows[i]));
    return table;
}

// ---- The text's renderer ----

// The least text order above `after`; kTablesOnly when there is none.
template <class Row>
int NextTextOrder(const S_ReportColumns<Row>& report, int after)
{
    int next = kTablesOnly;
    for (size_t i = 0; i < report.count; ++i) {
        const int order = report.columns[i].textOrder;
        if (order > after && (next == kTablesOnly || order < next)) next = order;
    }
    return next;
}

template <class Row>
void AppendColumnText(const S_ReportColumn<Row>& column, const Row& row, std::wstring* line)
{
    if (column.text)
        column.text(row, line);
    else
        AppendCellText(column.cell(row), line);
}

// Appends the row's text line, its columns separated by tabs, without a line end.
template <class Row>
void AppendReportText(const S_ReportColumns<Row>& report, const Row& row, std::wstring* line)
{
    bool first = true;
    for (int order = NextTextOrder(report, kTablesOnly); order != kTablesOnly; order = NextTextOrder(report, order)) {
        for (size_t i = 0; i < report.count; ++i) {
            if (report.columns[i].textOrder != order) continue;
            if (!first) line->push_back(L'\t');
            first = false;
            AppendColumnText(report.columns[i], row, line);
        }
    }
}
