#include "msn/NumberTable.h"

#include <algorithm>

namespace {

constexpr std::size_t kFirstNumberLine = 2; // line 3, counted from 0

// Whether `close` comes after `open`, so that there is a text between them.
bool inOrder(std::size_t open, std::size_t close)
{
    return open != std::string::npos && close != std::string::npos && close > open;
}

// The text between `open` and `close`; empty when `close` does not come after
// `open`, as there is then nothing between them to take.
std::string between(const std::string& line, std::size_t open, std::size_t close)
{
    if (!inOrder(open, close))
        return {};
    return line.substr(open + 1, close - open - 1);
}

std::string entryText(int n)
{
    return std::to_string(n) + ".(";
}

// Where the entry begins the line or follows a blank, as an adapter lays its
// entries out; npos when it does neither.
std::size_t entryPosition(const std::string& line, const std::string& entry)
{
    for (std::size_t at = line.find(entry); at != std::string::npos; at = line.find(entry, at + 1)) {
        if (at == 0 || line[at - 1] == ' ')
            return at;
    }
    return std::string::npos;
}

// Line 7 ends the table and no entry stands on a line other than the one counted
// for it: the counting then reads each entry from its own line. An entry elsewhere
// would give its number to another one, or leave it empty.
bool usualShape(const std::vector<std::string>& lines)
{
    if (lines.size() < kUsualLastEntryLine || lines[kUsualLastEntryLine - 1].find(" 9.(") == std::string::npos)
        return false;
    for (int n = 0; n < kMsnCount; ++n) {
        const std::size_t counted = kFirstNumberLine + static_cast<std::size_t>(n / 2);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != counted && entryPosition(lines[i], entryText(n)) != std::string::npos)
                return false;
        }
    }
    return true;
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
    MsnRead read{};
    for (int n = 0; n < kMsnCount; ++n) {
        const std::string entry = entryText(n);
        for (const std::string& line : lines) {
            const std::size_t at = entryPosition(line, entry);
            if (at == std::string::npos)
                continue;
            const std::size_t open = at + entry.size() - 1;
            const std::size_t close = line.find(')', open);
            numbers[n] = between(line, open, close);
            read[n] = inOrder(open, close);
            break;
        }
    }
    return read;
}

} // namespace

MsnRead TakeNumbers(const std::vector<std::string>& lines, MsnNumbers& numbers)
{
    return usualShape(lines) ? takeByLineCount(lines, numbers) : takeByEntry(lines, numbers);
}

bool AllRead(const MsnRead& read)
{
    return std::all_of(read.begin(), read.end(), [](bool entry) { return entry; });
}

std::string MsnWriteCommand(int n, const std::string& number)
{
    return "AT&Z" + std::to_string(n) + "=" + number + "\r";
}
