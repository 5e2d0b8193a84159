#pragma once

// Adapters that answer unlike the usual one, as ta-sim plays them: the one table of
// layouts that the reading of the numbers, vemtix-msn's list and set and the
// Phone Numbers dialog are each run through. Before every row the adapter holds
// kLayoutNumbers; the user changes number kChangedDigit to kChangedNumber, and
// afterwards the adapter holds what it held, that number changed unless its write
// was refused.
#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

struct AdapterLayout {
    const char* name;
    std::vector<std::string> args; // ta-sim's
    std::vector<int> missing = {}; // the entries its table lacks
    int refused = -1;              // the number whose write it answers ERROR
};

inline void PrintTo(const AdapterLayout& row, std::ostream* out) { *out << row.name; }

// Empty numbers, a blank inside one, the longest a user may type.
inline const std::array<std::string, 10> kLayoutNumbers = {
    "0301", "", "4711 22", "33", "", "55", "", "7", "12345678901234567890", "999999"};
constexpr int kChangedDigit = 1;
inline const std::string kChangedNumber = "4242";

// The numbers as ta-sim's state file holds them.
inline std::string LayoutState(const std::array<std::string, 10>& numbers)
{
    std::string text;
    for (int n = 0; n < 10; ++n)
        text += std::to_string(n) + "=" + numbers[static_cast<std::size_t>(n)] + "\n";
    return text;
}

// What the adapter holds after the user's change went through as the row allows.
inline std::array<std::string, 10> LayoutHeldAfterChange(const AdapterLayout& row)
{
    std::array<std::string, 10> held = kLayoutNumbers;
    if (row.refused != kChangedDigit)
        held[kChangedDigit] = kChangedNumber;
    return held;
}

inline bool LayoutLacks(const AdapterLayout& row, int n)
{
    return std::find(row.missing.begin(), row.missing.end(), n) != row.missing.end();
}

inline const std::vector<AdapterLayout> kAdapterLayouts = {
    {"AsUsual", {}},
    {"EchoOff", {"--echo-off"}},
    {"AHeadingLineBeforeTheTable", {"--extra-line"}},
    {"LineFeedsAlone", {"--lf-only"}},
    {"ATableLineLongerThan99Bytes", {"--long-table"}},
    {"AllOfThoseAtOnce", {"--echo-off", "--extra-line", "--lf-only", "--long-table"}},
    // Order and entries per line.
    {"NineToZeroOneALine", {"--table", "order=reverse", "--table", "per-line=1"}},
    {"ShuffledThreeALine", {"--table", "order=shuffled", "--table", "per-line=3"}},
    {"TenOnOneLine", {"--table", "per-line=10"}},
    // A blank before each row puts " 9.(" on the first one.
    {"NineToZeroIndented", {"--table", "order=reverse", "--table", "indent= "}},
    // Separators and padding.
    {"TabsBetweenAndBefore", {"--table", "gap=\\t", "--table", "indent=\\t"}},
    {"BlanksInsideTheParentheses", {"--table", "pad-before= ", "--table", "pad-after=  "}},
    {"ATabEachSideShuffled", {"--table", "pad-before=\\t", "--table", "pad-after=\\t", "--table", "order=shuffled"}},
    // A heading that holds entry-like text.
    {"AHeadingWithAnEntry", {"--table", "heading=MSN 0.(default) 1.(none)"}},
    {"AHeadingWithAnEntryOneLineLower", {"--extra-line", "--table", "heading=MSN 0.(default)"}},
    {"AHeadingWithAnEntryNoEcho", {"--echo-off", "--table", "heading=MSN 0.(default)", "--table", "gap=\\t"}},
    // Missing entries.
    {"OneMissingFromItsRow", {"--table", "omit=3"}, {3}},
    {"OneMissingRowsMovedUp", {"--table", "drop=3"}, {3}},
    {"TwoMissingNineToZero", {"--table", "order=reverse", "--table", "drop=0", "--table", "omit=7"}, {0, 7}},
    // Late answers and extra lines.
    {"AnExtraOkAndRingAfterEachAnswer", {"--trailer", "OK", "--trailer", "RING"}},
    {"SlowBytesAndAnExtraOk", {"--byte-delay", "2", "--trailer", "OK"}},
    {"AnExtraOkWithoutEcho", {"--echo-off", "--trailer", "OK", "--lf-only"}},
    // ERROR to any one of the writes, amid extra lines too.
    {"TheFirstWriteRefused", {"--error", "AT&Z0=*"}, {}, 0},
    // The table's OK and an extra one come after the first write has gone out.
    {"TheFirstWriteRefusedAfterALateOk", {"--byte-delay", "2", "--trailer", "OK", "--error", "AT&Z0=*"}, {}, 0},
    {"TheChangedOneRefused", {"--error", "AT&Z1=*"}, {}, 1},
    {"AMiddleOneRefusedAmidExtraOks", {"--trailer", "OK", "--error", "AT&Z5=*"}, {}, 5},
    {"TheLastOneRefusedWithoutEcho", {"--echo-off", "--error", "AT&Z9=*"}, {}, 9},
};
