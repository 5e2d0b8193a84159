/*
 * Writes the serial traffic as text while a SerialTranscript lives: its constructor installs a
 * recorder that escapes each block and prefixes time, port and direction, and its destructor
 * removes it.
 */
#include "platform/SerialTranscript.h"

#include "platform/Clock.h"
#include "platform/Comm.h"


std::string EscapeLineBytes(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    // Unsigned, so that a byte above 127 shifts to an index from 0 to 15.
    for (const unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\\')
            text += "\\\\";
        else if (c >= 0x20 && c <= 0x7E)
            text += static_cast<char>(c);
        else
            text += {'\\', 'x', hex[c >> 4], hex[c & 0x0F]};
    }
    return text;
}

SerialTranscript::SerialTranscript(std::FILE* out) : m_out(out), m_start(GetTickCount())
{
    SetCommRecorder([this](std::int16_t id, bool toDevice, const char* bytes, int count) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps.
        const DWORD ms = GetTickCount() - m_start;
        const std::string line = std::to_string(ms) + " " + CommPortLabel(id) + (toDevice ? " < " : " > ") +
                                 EscapeLineBytes(std::string_view(bytes, static_cast<std::size_t>(count))) + "\n";
        std::fputs(line.c_str(), m_out);
        std::fflush(m_out);
    });
}

SerialTranscript::~SerialTranscript()
{
    // The recorder holds `this`, so it must not outlive the object.
    SetCommRecorder({});
}
