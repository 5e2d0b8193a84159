#include "app/DisplayStart.h"

#include "platform/TerminalText.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler g_previous = nullptr;
std::vector<HeldMessage> g_held;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        g_held.push_back({type, context.category ? context.category : "", text});
        return;
    }
    std::string display = environment("DISPLAY");
    if (display.empty())
        display = environment("WAYLAND_DISPLAY");
    const std::string line = UnreachableDisplayText(display, environment("QT_QPA_PLATFORM")) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Qt is half made: no exit handler may run over it, and no core is wanted.
    _exit(1);
}

} // namespace

std::string UnreachableDisplayText(const std::string& display, const std::string& platform)
{
    std::string text = "vemtix: cannot open the display";
    if (!display.empty())
        text += " '" + TerminalText(display) + "'";
    if (!platform.empty())
        text += " with the Qt platform '" + TerminalText(platform) + "'";
    return text + "; run with --headless to run without one";
}

DisplayStart::DisplayStart()
{
    g_held.clear();
    g_previous = qInstallMessageHandler(holdMessage);
}

DisplayStart::~DisplayStart()
{
    qInstallMessageHandler(g_previous);
    for (const HeldMessage& message : g_held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        if (g_previous)
            g_previous(message.type, context, message.text);
        else
            qt_message_output(message.type, context, message.text);
    }
    g_held.clear();
}
