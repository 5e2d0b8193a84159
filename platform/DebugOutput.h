#pragma once

// The debugger output channel: the Qt logging category "vemtix", off unless
// enabled (QT_LOGGING_RULES="vemtix.debug=true"). Tests capture it.
#include <string>
#include <vector>

void OutputDebugString(const char* text);

// While it lives, every text given to OutputDebugString is also kept here.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    const std::vector<std::string>& Texts() const { return m_texts; }
    // All texts joined, for searching.
    std::string Joined() const;

private:
    friend void OutputDebugString(const char* text);
    std::vector<std::string> m_texts;
    DebugOutputCapture* m_previous;
};
