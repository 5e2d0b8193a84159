/*
 * Turns the raw answer into one line of text: skips the echo, replaces line ends, then cuts the
 * tail.
 */
#include "service/Identification.h"

namespace {
constexpr int kEchoLength = 5;
constexpr std::size_t kResultTail = 4;

bool isLineEnd(BYTE byte)
{
    return byte == '\r' || byte == '\n';
}
} // namespace

std::string IdentificationText(const BYTE* answer, int length)
{
    std::string text;
    if (!answer || length <= kEchoLength)
        return text;
    int at = kEchoLength;
    while (at < length && isLineEnd(answer[at]))
        ++at;
    for (; at < length && answer[at] != 0 && text.size() < kIdentificationMax; ++at)
        text += isLineEnd(answer[at]) ? '\\' : static_cast<char>(answer[at]);
    if (text.size() > kResultTail)
        text.resize(text.size() - kResultTail);
    return text;
}
