// The fuzzing harness's engine: inputs made from a reader's seeds by mutation with a fixed seed,
// each fed to the reader's driver under a clock, a hang watch, a crash catcher and a memory watch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// A small fast generator (xorshift64*): the same seed gives the same inputs on every machine.
class C_Random {
public:
    explicit C_Random(uint64_t seed);
    uint64_t Next();
    // 0 .. bound-1; 0 for a bound of 0.
    size_t Below(size_t bound);
    bool OneIn(size_t n) { return Below(n) == 0; }

private:
    uint64_t m_state;
};

// One reader under test: what it is fed and what must hold for every input.
struct S_Reader {
    const char* name;
    // The reader's driver: false with `why` when the input broke an invariant.
    bool (*drive)(const std::string& input, std::string* why);
    size_t maxBytes;                      // the reader's size limit: no input is longer
    std::vector<std::string> seeds;       // from tests/fuzz/corpus/NAME/, plus any made in code
    std::vector<std::string> dictionary;  // the reader's own words
};

// Time a driver spends checking (an oracle, a strict reader) rather than in the reader: not
// counted against the reader's 100 ms.
class C_Unclocked {
public:
    C_Unclocked();
    ~C_Unclocked();

private:
    C_Unclocked(const C_Unclocked&);
    C_Unclocked& operator=(const C_Unclocked&);
    long long m_start;
    double m_startCpu;
};

// Mutates a copy of a seed: byte flips, inserts, deletions, splices of two seeds, repeats up to
// the size limit, dictionary words, interesting numbers, small sums on binary words. Several
// steps per input; a quarter of the places are in the first 32 bytes, where binary inputs keep
// their headers.
std::string Mutate(const S_Reader& reader, C_Random& random);

// What a run of one reader gave.
struct S_RunResult {
    size_t inputs;
    size_t failures;
    double seconds;
};

// Feeds `count` inputs (the seeds first, as they are) to the reader and prints its line
// "NAME: N inputs, F failures, T s". A crash or a hang ends the program after saying which input
// it was (and saving it where VAKTO_FUZZ_FAILURES names a folder).
S_RunResult RunReader(const S_Reader& reader, size_t count, uint64_t seed);

// Where the report lines go (standard output unless set).
void SetReport(FILE* stream);

// The files of a folder (Windows path), each whole; none when the folder is missing.
std::vector<std::string> ReadFolder(const std::wstring& folder);
// The named files, each whole (a file that cannot be read is left out).
std::vector<std::string> ReadFiles(const std::vector<std::wstring>& paths);

// Input bytes as UTF-16 the way a driver of wide text wants them: UTF-8 where it is valid (a
// three-byte surrogate, as ED A0 80, gives that lone surrogate), and every other byte b as the
// lone surrogate U+DC00+b, so any byte string reaches the reader as some wide text.
std::wstring WideOf(const std::string& bytes);
// The input cut at each line feed (a CR before it stays).
std::vector<std::string> SplitLines(const std::string& bytes, size_t maxParts);

}  // namespace fuzz
