#include "adapter/TableLayout.h"

#include <algorithm>

namespace {

// A layout text of blanks and tabs, "\t" written for a tab; false for anything else.
bool spacing(const std::string& text, std::string& value)
{
    value.clear();
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\\t") == 0) {
            value += '\t';
            ++at;
        } else if (text[at] == ' ' || text[at] == '\t') {
            value += text[at];
        } else {
            return false;
        }
    }
    return true;
}

bool digit(const std::string& text, int& value)
{
    if (text.size() != 1 || text[0] < '0' || text[0] > '9')
        return false;
    value = text[0] - '0';
    return true;
}

bool printable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

bool ParseTableLayout(const std::string& text, TableLayout& layout, std::string& why)
{
    const std::size_t equals = text.find('=');
    const std::string key = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    why.clear();
    int n = 0;
    if (equals == std::string::npos)
        why = "--table wants KEY=VALUE, not '" + text + "'";
    else if (key == "order") {
        if (value == "usual")
            layout.order = TableLayout::Order::Usual;
        else if (value == "reverse")
            layout.order = TableLayout::Order::Reverse;
        else if (value == "shuffled")
            layout.order = TableLayout::Order::Shuffled;
        else
            why = "--table order is usual, reverse or shuffled, not '" + value + "'";
    } else if (key == "per-line") {
        if (value == "10")
            layout.perLine = 10;
        else if (digit(value, n) && n >= 1)
            layout.perLine = n;
        else
            why = "--table per-line is 1 to 10, not '" + value + "'";
    } else if (key == "gap" || key == "indent" || key == "pad-before" || key == "pad-after") {
        std::string& target = key == "gap"      ? layout.gap
                              : key == "indent" ? layout.indent
                              : key == "pad-before" ? layout.padBefore
                                                    : layout.padAfter;
        if (!spacing(value, target))
            why = "--table " + key + " takes blanks and tabs only, not '" + value + "'";
        else if (key == "gap" && target.empty())
            why = "--table gap needs a blank or a tab";
    } else if (key == "heading") {
        if (printable(value))
            layout.heading = value;
        else
            why = "--table heading takes printable ASCII only";
    } else if (key == "omit" || key == "drop") {
        if (digit(value, n))
            (key == "omit" ? layout.omitted : layout.dropped)[static_cast<std::size_t>(n)] = true;
        else
            why = "--table " + key + " takes a digit, not '" + value + "'";
    } else {
        why = "unknown --table key '" + key + "'";
    }
    return why.empty();
}

std::array<int, 10> EntryOrder(TableLayout::Order order)
{
    switch (order) {
    case TableLayout::Order::Reverse:
        return {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    case TableLayout::Order::Shuffled:
        // Fixed, so that runs repeat.
        return {3, 0, 7, 5, 1, 8, 2, 6, 9, 4};
    case TableLayout::Order::Usual:
        break;
    }
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}
