// The debugger output of programs with Qt: the logging category "vemtix", so that
// Qt's rules, configuration files and message handlers all apply.
#include "platform/QtBinding.h"

#include "platform/DebugOutput.h"
#include "platform/TerminalText.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(vemtixDebug, "vemtix", QtWarningMsg)

namespace {

// A driver's lines and device paths from a settings file reach a terminal here.
void debugText(const char* text)
{
    qCDebug(vemtixDebug, "%s", TerminalLine(text).c_str());
}

void warningText(const std::string& text)
{
    qCWarning(vemtixDebug, "%s", TerminalLine(text).c_str());
}

} // namespace

void UseQtLogging()
{
    SetDebugOutputSink(DebugOutputSink{&debugText, &warningText});
}
