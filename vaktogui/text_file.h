// Small text files the GUI reads that an editor may have saved: their bytes (held files waited out
// for a moment, long ones read in their first part) and their text, in whichever encoding Notepad
// writes. The settings file and the journal read through here alike.
#pragma once

#include <windows.h>

#include <string>

#include "foundation/wide_string.h"

namespace tarnel {

// How much of a file was read.
enum E_FileRead {
    FileUnreadable = 0,  // there, but it could not be opened (held by another program) or read
    FileMissing = 1,     // no such file (or no such folder)
    FileWhole = 2,       // every byte
    FileStart = 3,       // its first bytes only: it is longer than the reader's cap
};

// Reads at most `cap` bytes of the file. A file that another program holds without letting it be
// read is tried again for up to `holdWaitMs`.
E_FileRead tarnel_ReadFileBytes(const C_WString& path, const DWORD& cap, const DWORD& holdWaitMs, std::string* bytes);

namespace common {

// The text of a file's bytes: UTF-8 with or without its BOM, UTF-16 LE with its BOM (both as
// Notepad writes them), else the system's code page. 0 (and no text) for UTF-16 BE, UTF-16 without
// a BOM, a UTF-16 text cut in a character or a text that says it is UTF-8 and is not.
int tarnel_DecodeText(const std::string& bytes, std::wstring* text);
// The bytes up to the end of their last whole line (a UTF-16 LE text's line too): what is left of
// a file read in its first part once a line cut by the cap is taken off.
std::string tarnel_WholeLines(const std::string& bytes);

}  // namespace common
}  // namespace tarnel
