/*
 * Makes text fit for a terminal in one pass: bytes below 0x80 are judged alone, the others by the
 * UTF-8 sequence they start, which is copied whole or replaced.
 */
#include "platform/TerminalText.h"

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at)
{
    // `at` must be below the text's size; it is not checked here.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned long value = 0;
    // C0 and C1 could start only overlong forms, so two-byte values need no check below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0;
    return length;
}

bool IsControlByte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

std::string TerminalText(std::string_view text, char replacement)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            shown += IsControlByte(byte) ? replacement : static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text, at);
        // U+0080 to U+009F: C2 80 to C2 9F.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (length == 0 || c1) {
            shown += replacement;
            // An invalid byte is skipped alone, so that what follows is still read: E2 41 gives
            // "?A". A C1 control's two bytes become one replacement.
            at += length == 0 ? 1 : length;
            continue;
        }
        shown.append(text.substr(at, length));
        at += length;
    }
    return shown;
}

std::string TerminalLine(std::string_view text)
{
    // Only one LF is dropped; "a\n\n" gives "a?".
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return TerminalText(text);
}
