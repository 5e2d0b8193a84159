#include "adapter/CommandInterpreter.h"

#include "adapter/NumberStore.h"
#include "adapter/Options.h"

#include <algorithm>
#include <cctype>

namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

std::string Information(const std::string& text)
{
    return "\r\n" + text + "\r\n";
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsPrintable(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

} // namespace

InterpreterSettings InterpreterSettingsFor(const Options& options)
{
    return {options.ident,   !options.echoOff, options.errorCommands, options.extraLine, options.lfOnly,
            options.longTable, options.table,  options.trailers};
}

CommandInterpreter::CommandInterpreter(NumberStore& numbers, InterpreterSettings settings)
    : m_numbers(numbers), m_settings(std::move(settings)), m_echo(m_settings.echo)
{
    for (std::string& command : m_settings.errorCommands)
        command = Upper(command);
}

CommandInterpreter::Reply CommandInterpreter::Feed(char byte, std::string& out)
{
    return m_capiMode ? FeedCapiMode(byte, out) : FeedCommandMode(byte, out);
}

CommandInterpreter::Reply CommandInterpreter::FeedCommandMode(char byte, std::string& out)
{
    if (byte == '\n')
        return Reply::None;
    if (m_echo)
        out += byte;
    if (byte != '\r') {
        if (m_line.size() < kMaxLineLength)
            m_line += byte;
        else
            m_lineTooLong = true;
        return Reply::None;
    }
    const std::string line = std::move(m_line);
    const bool tooLong = m_lineTooLong;
    m_line.clear();
    m_lineTooLong = false;
    if (line.empty())
        return Reply::None;
    std::string answer = tooLong ? kError : Answer(line);
    for (const std::string& trailer : m_settings.trailers)
        answer += Information(trailer);
    out += LineEnds(answer);
    return Reply::Answer;
}

CommandInterpreter::Reply CommandInterpreter::FeedCapiMode(char byte, std::string& out)
{
    switch (m_capi.Feed(byte)) {
    case CapiSession::Event::None:
        return Reply::None;
    case CapiSession::Event::Message:
        return Reply::Message;
    case CapiSession::Event::Escape:
        break;
    }
    if (IsErrorCommand("ATCM0")) {
        out += LineEnds(kError);
    } else {
        m_capiMode = false;
        out += LineEnds(kOk);
    }
    return Reply::Answer;
}

void CommandInterpreter::LeaveCapiMode()
{
    m_capiMode = false;
    m_capi.Reset();
}

bool CommandInterpreter::IsErrorCommand(const std::string& line) const
{
    const std::string upper = Upper(line);
    return std::any_of(m_settings.errorCommands.begin(), m_settings.errorCommands.end(),
                       [&](const std::string& command) {
                           if (command.empty() || command.back() != '*')
                               return command == upper;
                           return upper.compare(0, command.size() - 1, command, 0, command.size() - 1) == 0;
                       });
}

std::string CommandInterpreter::Answer(const std::string& line)
{
    if (IsErrorCommand(line))
        return kError;
    // As on Hayes-style adapters, the prefix is "AT" or "at"; "At" and "aT" are not.
    if (line.rfind("AT", 0) != 0 && line.rfind("at", 0) != 0)
        return kError;
    if (!IsPrintable(line))
        return kError;
    return AnswerAtCommand(line);
}

std::string CommandInterpreter::AnswerAtCommand(const std::string& line)
{
    const std::string command = Upper(line.substr(2));
    if (command == "E0" || command == "E1") {
        m_echo = command == "E1";
        return kOk;
    }
    if (command == "I1")
        return Information(m_settings.ident) + kOk;
    if (command == "CM2") {
        m_capiMode = true;
        m_capi.Reset();
        return kOk;
    }
    if (command.rfind("&Z", 0) == 0)
        return AnswerNumberCommand(line);
    // "CM0" lands here too: command mode already, so plain OK. Other commands a real
    // adapter knows ("Z", "&F", "S0=0", ...) change nothing here.
    return kOk;
}

// "AT&Z?" lists the numbers; "AT&Zn=text" stores number n (text may be empty).
std::string CommandInterpreter::AnswerNumberCommand(const std::string& line)
{
    const std::string rest = line.substr(4);
    if (rest == "?")
        return NumberTable() + kOk;
    if (rest.size() < 2 || !std::isdigit(static_cast<unsigned char>(rest[0])) || rest[1] != '=')
        return kError;
    return m_numbers.Set(rest[0] - '0', rest.substr(2)) ? kOk : kError;
}

// The answer to "AT&Z?", before its OK: six lines of information text,
//
//   \r\n
//   Subscriber numbers:\r\n
//   0.(N0) 1.(N1)\r\n
//   2.(N2) 3.(N3)\r\n
//   4.(N4) 5.(N5)\r\n
//   6.(N6) 7.(N7)\r\n
//   8.(N8) 9.(N9)\r\n
//
// with one blank between the two entries of a line. A reader that skips empty lines
// and counts the echo "AT&Z?" as line 1 finds the header on line 2 and numbers 2k and
// 2k+1 on line 3+k. The table layout changes the heading and the rows.
std::string CommandInterpreter::NumberTable() const
{
    std::string text = m_settings.extraLine ? "\r\nNumbers stored in this adapter\r\n" : "\r\n";
    text += m_settings.table.heading.value_or("Subscriber numbers:") + "\r\n";
    if (m_settings.longTable) {
        // Wider than any 99-byte line buffer, whatever the numbers.
        constexpr std::size_t kColumn = 24;
        for (int i = 0; i < NumberStore::kCount; ++i) {
            std::string entry = std::to_string(i) + ".(" + m_numbers.Get(i) + ")";
            if (i + 1 < NumberStore::kCount)
                entry.resize(std::max(entry.size() + 1, kColumn), ' ');
            text += entry;
        }
        return text + "\r\n";
    }
    return text + TableRows();
}

// The entries in the layout's order, its number to a row; an omitted entry leaves
// its place in the row empty, a dropped one none.
std::string CommandInterpreter::TableRows() const
{
    const TableLayout& layout = m_settings.table;
    std::string rows;
    std::string row;
    int placed = 0;
    const auto endRow = [&] {
        if (!row.empty())
            rows += layout.indent + row + "\r\n";
        row.clear();
    };
    for (const int n : EntryOrder(layout.order)) {
        if (layout.dropped[static_cast<std::size_t>(n)])
            continue;
        if (!layout.omitted[static_cast<std::size_t>(n)]) {
            row += (row.empty() ? "" : layout.gap) + std::to_string(n) + ".(" + layout.padBefore +
                   m_numbers.Get(n) + layout.padAfter + ")";
        }
        if (++placed % layout.perLine == 0)
            endRow();
    }
    endRow();
    return rows;
}

std::string CommandInterpreter::LineEnds(std::string text) const
{
    if (!m_settings.lfOnly)
        return text;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}
