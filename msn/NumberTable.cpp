#include "msn/NumberTable.h"

namespace {

constexpr std::size_t kFirstNumberLine = 2; // line 3, counted from 0

// The text between `open` and `close`; empty when `close` does not come after
// `open`, as there is then nothing between them to take.
std::string between(const std::string& line, std::size_t open, std::size_t close)
{
    if (open == std::string::npos || close == std::string::npos || close <= open)
        return {};
    return line.substr(open + 1, close - open - 1);
}

} // namespace

void TakeNumbers(const std::vector<std::string>& lines, MsnNumbers& numbers)
{
    for (int n = 0; n < kMsnCount; ++n) {
        const std::size_t index = kFirstNumberLine + static_cast<std::size_t>(n / 2);
        if (index >= lines.size())
            break;
        const std::string& line = lines[index];
        const std::string entry = std::to_string(n) + ".(";
        if (line.find(entry) == std::string::npos)
            continue;
        const bool first = n % 2 == 0;
        numbers[n] = first ? between(line, line.find('('), line.find(')'))
                           : between(line, line.rfind('('), line.rfind(')'));
    }
}

std::string MsnWriteCommand(int n, const std::string& number)
{
    return "AT&Z" + std::to_string(n) + "=" + number + "\r";
}
