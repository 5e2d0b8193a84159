#pragma once

// The debugger output channel: the Qt logging category "vemtix", off unless
// enabled (QT_LOGGING_RULES="vemtix.debug=true"). Tests capture it.
//
// Warnings go to the same category's warning level, on by default (standard error;
// off with QT_LOGGING_RULES="vemtix.warning=false"): one line for each failure that
// the program otherwise handles without a word, naming the path and the reason.
//
// A program without Qt (vemtix-msn) writes both to standard error itself, as
// "PROGRAM: TEXT", and honours the same rules (DebugOutputStderr.cpp); programs
// with Qt hand in the logging category (BindPlatformToQt, QtBinding.h).
#include <string>
#include <vector>

void OutputDebugString(const char* text);
void OutputWarning(const std::string& text);

// Where the texts go besides the captures.
struct DebugOutputSink {
    void (*debug)(const char* text);
    void (*warning)(const std::string& text);
};
void SetDebugOutputSink(const DebugOutputSink& sink);
// The sink of programs without Qt, and so the one in use until another is set.
void StderrDebugText(const char* text);
void StderrWarningText(const std::string& text);

// While it lives, every warning is also kept here.
class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    friend void OutputWarning(const std::string& text);
    std::vector<std::string> m_texts;
    WarningCapture* m_previous;
};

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
