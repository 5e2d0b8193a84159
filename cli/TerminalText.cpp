/*
 * Replaces each control byte with one "?", so the length stays; bytes from 0x80 up pass unchanged.
 */
#include "cli/TerminalText.h"

bool IsControlByte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

std::string TerminalText(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        if (IsControlByte(static_cast<unsigned char>(c)))
            c = '?';
    }
    return shown;
}
