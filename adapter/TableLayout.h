#pragma once

// How ta-sim lays out its answer to "AT&Z?", for the layouts that adapters other
// than the usual one give: the entries in another order, one to ten to a line,
// blanks or tabs between them and before each row, padding inside the
// parentheses, a heading of its own, entries left out.
#include <array>
#include <optional>
#include <string>

struct TableLayout {
    enum class Order { Usual, Reverse, Shuffled };

    Order order = Order::Usual;
    int perLine = 2;
    std::string gap = " ";  // between the entries of a row
    std::string indent;     // before each row
    std::string padBefore;  // inside the parentheses, before the number
    std::string padAfter;   // and after it
    // In place of the line "Subscriber numbers:".
    std::optional<std::string> heading;
    // Entries left out where they stand, their row holding one entry less.
    std::array<bool, 10> omitted{};
    // Entries left out with the rows closing up behind them.
    std::array<bool, 10> dropped{};
};

// Takes one "KEY=VALUE" of --table into `layout`: order=usual|reverse|shuffled,
// per-line=1..10, gap=, indent=, pad-before=, pad-after= (blanks and tabs, "\t"
// standing for a tab), heading=TEXT (printable ASCII), omit=DIGIT, drop=DIGIT.
// false with the reason in `why`.
bool ParseTableLayout(const std::string& text, TableLayout& layout, std::string& why);

// The order of the entries as the layout prints them.
std::array<int, 10> EntryOrder(TableLayout::Order order);
