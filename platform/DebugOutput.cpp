/*
 * Hands each text first to the innermost living capture and then to the sink, so capturing does
 * not silence the output. Captures of one kind form a stack through m_previous: a nested one hides
 * the outer one until it goes, so they must be destroyed in reverse order of creation.
 */
#include "platform/DebugOutput.h"

namespace {
DebugOutputCapture* g_capture = nullptr;
WarningCapture* g_warnings = nullptr;
// Constant, so that output during static initialisation finds it in place.
DebugOutputSink g_sink{&StderrDebugText, &StderrWarningText};
}

void SetDebugOutputSink(const DebugOutputSink& sink)
{
    // Both functions are called unchecked, so neither may be null.
    g_sink = sink;
}

void OutputDebugString(const char* text)
{
    if (!text)
        return;
    if (g_capture)
        g_capture->m_texts.emplace_back(text);
    g_sink.debug(text);
}

DebugOutputCapture::DebugOutputCapture() : m_previous(g_capture)
{
    g_capture = this;
}

DebugOutputCapture::~DebugOutputCapture()
{
    g_capture = m_previous;
}

std::string DebugOutputCapture::Joined() const
{
    std::string joined;
    for (const std::string& text : m_texts)
        joined += text;
    return joined;
}

void OutputWarning(const std::string& text)
{
    if (g_warnings)
        g_warnings->m_texts.push_back(text);
    g_sink.warning(text);
}

WarningCapture::WarningCapture() : m_previous(g_warnings)
{
    g_warnings = this;
}

WarningCapture::~WarningCapture()
{
    g_warnings = m_previous;
}
