// The option parser C_GetOpt (classic getopt over a wide argument vector) and the integer value C_Integer.
#pragma once

#include <cstdio>

#include "foundation/wide_string.h"

namespace tarnel {

class C_String;

// Parses one-letter options that start with the option character ('/' unless changed). Option words
// are exactly two units long; a letter followed by ':' in the option string takes the next word as its
// argument. Non-option words are moved behind the options, so after the last call (-1) the operands
// start at optind().
class C_GetOpt {
public:
    C_GetOpt();
    C_GetOpt(const C_GetOpt& other);
    C_GetOpt& operator=(const C_GetOpt& other);
    virtual ~C_GetOpt();

    void setoptchar(char c);
    char getoptchar() const;
    // The formats of the two error lines, each taking the option character and the letter (%lc
    // twice); nullptr keeps the library's own.
    void seterrortexts(const wchar_t* invalidOption, const wchar_t* missingArgument);
    // Where the error lines go: standard output (the default) or the error stream.
    void seterrorstream(FILE* stream);

    // The option letter, '?' for an unrecognised option or a missing argument, -1 when no option is
    // left. May reorder argv; never reads beyond argv[argc], the vector's terminating null.
    int getopt(int argc, wchar_t** const argv, const char* optstring);

    wchar_t*& optarg();
    int& optind();
    int& opterr();
    char& optopt();

private:
    bool _IsOptionWord(const wchar_t* word) const;
    void _MoveLastOptionForward(wchar_t** const argv);
    int _Unrecognised(int index, wchar_t unit, char letter);
    void _Complain(const wchar_t* format, wchar_t letter) const;

    wchar_t* m_pOptarg;
    int m_nNextIndex;
    int m_nFirstNonOption;
    int m_nOptind;
    int m_nOpterr;
    char m_cOptopt;
    char m_cOptchar;
    bool m_bPermutePending;
    const wchar_t* m_pInvalidText;
    const wchar_t* m_pMissingText;
    FILE* m_pErrorStream;
};

// One signed 32-bit value with wrapping arithmetic, and the library's text/number conversions.
class C_Integer {
public:
    C_Integer();
    C_Integer(int value);
    C_Integer(const C_Integer& other);
    virtual ~C_Integer();

    // Decimal text as _wtoi reads it (leading white space, one sign, digits up to the first other
    // unit; no digits give 0). The empty text gives -1, and so does a number outside the signed
    // 32-bit range, which no caller could use.
    static int ParseInt(const C_WString& text);
    static int ParseIntW(const C_WString& text);
    // 1 when the text is not empty and holds only the digits 0 to 9; 0 otherwise.
    static int IsInt(const C_WString& text);
    // A whole number and nothing else: the digits 0 to 9, with blanks and tabs around them allowed,
    // no sign, at most 4294967295. 1 with `*value` set; 0 for any other text (`*value` untouched).
    static int ParseWholeNumber(const C_WString& text, unsigned int* value);

    // Narrow forms; defined with the narrow string.
    static int ParseIntA(const C_String& text);
    static int IsInt(const C_String& text);
    static C_String ToString(int value);
    static C_String ToString(unsigned int value);
    static C_String ToHexString(int value);

    int IntValue() const;
    operator int() const;
    unsigned int UintValue() const;

    // Division and remainder by zero give 0: the conversions never produce a zero divisor, and a
    // neutral result is better than a crash.
    C_Integer operator+(const C_Integer& other) const;
    C_Integer operator-(const C_Integer& other) const;
    C_Integer operator*(const C_Integer& other) const;
    C_Integer operator/(const C_Integer& other) const;
    C_Integer operator%(const C_Integer& other) const;
    C_Integer operator&(const C_Integer& other) const;

    C_Integer& operator=(const C_Integer& other);
    C_Integer& operator+=(const C_Integer& other);
    C_Integer& operator-=(const C_Integer& other);
    C_Integer& operator*=(const C_Integer& other);
    C_Integer& operator/=(const C_Integer& other);
    C_Integer& operator%=(const C_Integer& other);
    C_Integer& operator&=(const C_Integer& other);

    C_Integer& operator++();
    C_Integer& operator--();
    C_Integer operator++(int);
    C_Integer operator--(int);

    bool operator==(const C_Integer& other) const;
    bool operator!=(const C_Integer& other) const;
    bool operator<(const C_Integer& other) const;
    bool operator<=(const C_Integer& other) const;
    bool operator>(const C_Integer& other) const;
    bool operator>=(const C_Integer& other) const;

private:
    int m_nValue;
};

}  // namespace tarnel
