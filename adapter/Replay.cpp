/*
 * Turns the text of a recorded session into pairs of command and answer and plays them back byte
 * by byte. LoadReplay reads the file and hands its text to ParseReplay, which unescapes the lines
 * and cuts the received bytes into commands at each CR. ReplaySession::Feed collects bytes up to a
 * CR and searches forward from the exchange it answered last, so the order of the recording
 * counts.
 */
#include "adapter/Replay.h"

#include "adapter/Transcript.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper >= 'A' && upper <= 'F' ? upper - 'A' + 10 : -1;
}

bool unescape(const std::string& text, std::string& bytes)
{
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        if (text[i] == 'r') {
            bytes += '\r';
        } else if (text[i] == 'n') {
            bytes += '\n';
        } else if (text[i] == '\\') {
            bytes += '\\';
        } else if (text[i] == 'x' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // `\x0D` gives 0 * 16 + 13 = 13, a CR. The length is tested before the digits are
            // looked at, so a text ending in `\x0` is refused, not read past its end.
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// The direction ("<" to the adapter, ">" from it) and the bytes of a line; the
// fields before the direction hold no blank.
bool parseLine(const std::string& line, bool& toAdapter, std::string& bytes)
{
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        const std::string field = line.substr(start, end - start);
        if (field == "<" || field == ">") {
            toAdapter = field == "<";
            // Everything after the one blank belongs to the bytes, further blanks included. A
            // direction that ends the line gives no bytes and is still valid.
            return unescape(end < line.size() ? line.substr(end + 1) : "", bytes);
        }
        start = end + 1;
    }
    return false;
}

} // namespace

// On failure `exchanges` keeps what was parsed before the bad line.
bool ParseReplay(const std::string& text, std::vector<ReplayExchange>& exchanges, std::string& error)
{
    exchanges.clear();
    std::istringstream lines(text);
    std::string line;
    // Kept across lines, since a command may arrive in several chunks: `< AT` and then `< Z\r`
    // make the one command ATZ. Bytes without a closing CR give no exchange.
    std::string received;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // vemtix-msn --verbose writes its messages into the same stream.
        if (line.empty() || line[0] == '#' || line.rfind("vemtix-msn: ", 0) == 0)
            continue;
        bool toAdapter = false;
        std::string bytes;
        if (!parseLine(line, toAdapter, bytes)) {
            error = "line " + std::to_string(number) + " is not \"[TIME [PORT]] < BYTES\" or \"... > BYTES\"";
            return false;
        }
        if (!toAdapter) {
            // Bytes before the first command are nobody's answer.
            if (!exchanges.empty())
                exchanges.back().answer += bytes;
            continue;
        }
        // `A\rB\r` on one line opens two exchanges; the answer that follows goes to B, and A's
        // stays empty. LF is dropped here as in Feed, so that both compare alike.
        for (const char byte : bytes) {
            if (byte == '\r') {
                exchanges.push_back({received, {}});
                received.clear();
            } else if (byte != '\n') {
                received += byte;
            }
        }
    }
    return true;
}

bool LoadReplay(const std::string& path, std::vector<ReplayExchange>& exchanges, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the replay " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!ParseReplay(text.str(), exchanges, error)) {
        error = "the replay " + path + ": " + error;
        return false;
    }
    return true;
}

bool ReplaySession::Feed(char byte, std::string& out)
{
    if (byte == '\n')
        return false;
    if (byte != '\r') {
        m_line += byte;
        return false;
    }
    const std::string line = std::move(m_line);
    // A moved-from string has no guaranteed content, and the next command must start empty.
    m_line.clear();
    // With A, B and C recorded, A and then C leave m_next at 3, so a later B is no longer found.
    for (std::size_t i = m_next; i < m_exchanges.size(); ++i) {
        if (m_exchanges[i].command == line) {
            out += m_exchanges[i].answer;
            m_next = i + 1;
            return true;
        }
    }
    // m_next stays put, so an unknown command uses up no recorded answer.
    std::fprintf(stderr, "ta-sim: the replay holds no answer to \"%s\" here; answering ERROR\n",
                 Transcript::Escape(line).c_str());
    out += "\r\nERROR\r\n";
    return true;
}
