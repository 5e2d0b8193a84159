#include "msn/NumberTable.h"

#include <algorithm>

namespace {

constexpr std::size_t kFirstNumberLine = 2; // line 3, counted from 0

bool isGap(char c)
{
    return c == ' ' || c == '\t';
}

// Whether `close` comes after `open`, so that there is a text between them.
bool inOrder(std::size_t open, std::size_t close)
{
    return open != std::string::npos && close != std::string::npos && close > open;
}

// The text between `open` and `close` without the blanks and tabs at either end;
// empty when `close` does not come after `open`, as there is then nothing between
// them to take.
std::string between(const std::string& line, std::size_t open, std::size_t close)
{
    if (!inOrder(open, close))
        return {};
    std::size_t first = open + 1;
    std::size_t last = close;
    while (first < last && isGap(line[first]))
        ++first;
    while (last > first && isGap(line[last - 1]))
        --last;
    return line.substr(first, last - first);
}

std::string entryText(int n)
{
    return std::to_string(n) + ".(";
}

// One entry "n.(...)" of a line: where it begins, its "(" and its ")" (npos when
// the line has none after the "(").
struct Entry {
    int n = 0;
    std::size_t at = 0;
    std::size_t open = 0;
    std::size_t close = std::string::npos;
};

// The entries of a line, each at the line's start or after a blank or a tab, as
// adapters lay them out; a text such as "10.(" or "x5.(" is none. `row` tells
// whether the line holds nothing else but blanks and tabs.
std::vector<Entry> entriesOf(const std::string& line, bool* row = nullptr)
{
    std::vector<Entry> entries;
    bool onlyEntries = true;
    std::size_t at = 0;
    while (at < line.size()) {
        const bool starts = at + 2 < line.size() && line[at] >= '0' && line[at] <= '9' && line[at + 1] == '.' &&
                            line[at + 2] == '(' && (at == 0 || isGap(line[at - 1]));
        if (!starts) {
            onlyEntries = onlyEntries && isGap(line[at]);
            ++at;
            continue;
        }
        Entry entry{line[at] - '0', at, at + 2, line.find(')', at + 3)};
        entries.push_back(entry);
        // Entries do not nest: what stands inside the parentheses is the number.
        onlyEntries = onlyEntries && entry.close != std::string::npos;
        at = entry.close != std::string::npos ? entry.close + 1 : entry.open + 1;
    }
    if (row)
        *row = onlyEntries && !entries.empty();
    return entries;
}

MsnRead takeByLineCount(const std::vector<std::string>& lines, MsnNumbers& numbers)
{
    MsnRead read{};
    for (int n = 0; n < kMsnCount; ++n) {
        const std::string& line = lines[kFirstNumberLine + static_cast<std::size_t>(n / 2)];
        if (line.find(entryText(n)) == std::string::npos)
            continue;
        const bool first = n % 2 == 0;
        const std::size_t open = first ? line.find('(') : line.rfind('(');
        const std::size_t close = first ? line.find(')') : line.rfind(')');
        numbers[n] = between(line, open, close);
        read[n] = inOrder(open, close);
    }
    return read;
}

MsnRead takeByEntry(const std::vector<std::string>& lines, MsnNumbers& numbers)
{
    // For each number, the entry of the last row that holds it, else of the last
    // line that does.
    struct Found {
        const std::string* line = nullptr;
        Entry entry;
        bool inRow = false;
    };
    std::array<Found, kMsnCount> found{};
    for (const std::string& line : lines) {
        bool row = false;
        for (const Entry& entry : entriesOf(line, &row)) {
            Found& best = found[static_cast<std::size_t>(entry.n)];
            if (row || !best.inRow)
                best = {&line, entry, row};
        }
    }
    MsnRead read{};
    for (int n = 0; n < kMsnCount; ++n) {
        const Found& best = found[static_cast<std::size_t>(n)];
        if (!best.line)
            continue;
        numbers[n] = between(*best.line, best.entry.open, best.entry.close);
        read[n] = inOrder(best.entry.open, best.entry.close);
    }
    return read;
}

} // namespace

bool UsualTableShape(const std::vector<std::string>& lines)
{
    if (lines.size() < kUsualLastEntryLine || lines[kUsualLastEntryLine - 1].find(" 9.(") == std::string::npos)
        return false;
    // Lines 1 and 2 are the echo and a heading, whatever they hold.
    for (std::size_t i = kFirstNumberLine; i < lines.size(); ++i) {
        for (const Entry& entry : entriesOf(lines[i])) {
            if (kFirstNumberLine + static_cast<std::size_t>(entry.n / 2) != i)
                return false;
        }
    }
    return true;
}

bool AllEntriesInRows(const std::vector<std::string>& lines)
{
    MsnRead seen{};
    for (const std::string& line : lines) {
        bool row = false;
        const std::vector<Entry> entries = entriesOf(line, &row);
        for (const Entry& entry : entries)
            seen[static_cast<std::size_t>(entry.n)] = seen[static_cast<std::size_t>(entry.n)] || row;
    }
    return AllRead(seen);
}

bool HoldsEntry(const std::string& line)
{
    return !entriesOf(line).empty();
}

MsnRead TakeNumbers(const std::vector<std::string>& lines, MsnNumbers& numbers)
{
    return UsualTableShape(lines) ? takeByLineCount(lines, numbers) : takeByEntry(lines, numbers);
}

bool AllRead(const MsnRead& read)
{
    return std::all_of(read.begin(), read.end(), [](bool entry) { return entry; });
}

bool IsSendableNumber(const std::string& number)
{
    return std::all_of(number.begin(), number.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E && c != '(' && c != ')';
    });
}

std::string MsnWriteCommand(int n, const std::string& number)
{
    return "AT&Z" + std::to_string(n) + "=" + number + "\r";
}

std::string NumberList(const std::vector<int>& numbers, const std::string& prefix)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + prefix + std::to_string(numbers[i]);
    return text;
}
