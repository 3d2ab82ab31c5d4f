// The GUI's control ids and layout figures (pixels at 96 DPI, scaled to the window's DPI), shared by
// the program and its tests.
#pragma once

#include "vaktogui/gui_texts.h"

namespace tarnel {
namespace gui {

enum E_ControlId { ID_STOP = 9999, ID_START = 10000, ID_LIST = 10001 };

struct tag_Box {
    int x, y, width, height;
};

const int kClientWidth = 200;
const int kClientHeight = 100;
const tag_Box kStopBox = {1, 10, 40, 26};
const tag_Box kStartBox = {1, 60, 40, 26};
const tag_Box kListBox = {50, 1, 148, 90};

// The buttons, in tab order. A new button is a row here and a case in C_App::OnCommand.
struct tag_ButtonRow {
    E_ControlId id;
    E_GuiText label;  // in the process's language
    tag_Box box;
};
const tag_ButtonRow kButtons[] = {
    {ID_STOP, GuiTextStopButton, kStopBox},
    {ID_START, GuiTextStartButton, kStartBox},
};
const int kButtonCount = static_cast<int>(sizeof kButtons / sizeof kButtons[0]);
const int kListFontHeight = 12;
// The pid column is never narrower than this id needs: Windows ids mostly have 4 or 5 digits.
const wchar_t kWidestUsualPid[] = L"99999";
// What the list view puts around a column's text (its margins on both sides) and a little more.
const int kColumnTextPadding = 16;
const int kMinTitleWidth = 20;
const int kBaseDpi = 96;

// A figure of the layout at `dpi` (rounded to the nearest pixel); at 96 DPI every figure is itself.
inline int tarnel_Scale(const int& value, const int& dpi) { return (value * dpi + kBaseDpi / 2) / kBaseDpi; }

inline tag_Box tarnel_ScaleBox(const tag_Box& box, const int& dpi)
{
    tag_Box scaled = {tarnel_Scale(box.x, dpi), tarnel_Scale(box.y, dpi), tarnel_Scale(box.width, dpi),
                      tarnel_Scale(box.height, dpi)};
    return scaled;
}

}  // namespace gui
}  // namespace tarnel
