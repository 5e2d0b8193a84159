/*
 * Turns one direction of a transcript file back into raw bytes. Both public readers go through
 * Direction(), which checks each line's prefix, picks the lines of the wanted direction and joins
 * their unescaped text without separators.
 */
#include "tests/support/Transcript.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // No digit has a negative value, so callers can test for a valid digit with >= 0.
    return -1;
}

std::string Unescape(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // A backslash at the very end gives '\0' here, which matches no escape and ends up as a
        // broken one.
        const char kind = i + 1 < text.size() ? text[i + 1] : '\0';
        if (kind == 'r' || kind == 'n' || kind == '\\') {
            bytes += kind == 'r' ? '\r' : kind == 'n' ? '\n' : '\\';
            ++i;
        } else if (kind == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0
                   && HexDigit(text[i + 3]) >= 0) {
            // For "\x4F" this is 4 * 16 + 15 = 79, the letter O. The loop's own step covers the
            // fourth character.
            bytes += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
            i += 3;
        } else {
            ADD_FAILURE() << "broken escape in transcript line: " << text;
            // Decoding stops at the broken escape; the bytes before it are still returned.
            return bytes;
        }
    }
    return bytes;
}

std::string Direction(const std::string& path, char direction)
{
    std::istringstream lines(ReadFileText(path));
    std::string line;
    std::string bytes;
    while (std::getline(lines, line)) {
        if (line.size() < 2 || (line[0] != '<' && line[0] != '>') || line[1] != ' ') {
            ADD_FAILURE() << "not a transcript line: " << line;
            continue;
        }
        // Only lines of the wanted direction are unescaped, so a broken escape in the other
        // direction is not reported by this call.
        if (line[0] == direction)
            bytes += Unescape(line.substr(2));
    }
    return bytes;
}

} // namespace

std::string TranscriptReceived(const std::string& path)
{
    return Direction(path, '<');
}

std::string TranscriptSent(const std::string& path)
{
    return Direction(path, '>');
}
