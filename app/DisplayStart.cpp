#include "app/DisplayStart.h"

#include "platform/TerminalText.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <regex>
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

// The Debian package that installs each of Qt's platform plugins.
const char* packageOf(const std::string& plugin)
{
    struct Row {
        const char* plugin;
        const char* package;
    };
    static const Row rows[] = {
        {"wayland", "qt6-wayland"},      {"wayland-egl", "qt6-wayland"}, {"xcb", "libqt6gui6"},
        {"offscreen", "libqt6gui6"},     {"minimal", "libqt6gui6"},      {"linuxfb", "libqt6gui6"},
        {"vkkhrdisplay", "libqt6gui6"},  {"eglfs", "libqt6opengl6"},     {"minimalegl", "libqt6opengl6"},
        {"vnc", "qt6-qpa-plugins"},
    };
    for (const Row& row : rows)
        if (plugin == row.plugin)
            return row.package;
    return nullptr;
}

// The display that `platform` connects to, as the environment names it.
std::string displayOf(const std::string& platform, const DisplayNames& displays)
{
    if (platform == "xcb")
        return displays.x11;
    if (platform.rfind("wayland", 0) == 0)
        return displays.wayland;
    return "";
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\n");
    const auto last = text.find_last_not_of(" \t\n");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        g_held.push_back({type, context.category ? context.category : "", text});
        return;
    }
    std::vector<QtStartMessage> said;
    for (const HeldMessage& message : g_held)
        if (message.type == QtWarningMsg || message.type == QtCriticalMsg || message.type == QtInfoMsg)
            said.push_back({message.category, message.text.toStdString()});
    const std::string line =
        UnreachableDisplayText(said, text.toStdString(), {environment("DISPLAY"), environment("WAYLAND_DISPLAY")}) +
        "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // Qt is half made: no exit handler may run over it, and no core is wanted.
    _exit(1);
}

} // namespace

std::string UnreachableDisplayText(const std::vector<QtStartMessage>& said, const std::string& fatal,
                                   const DisplayNames& displays)
{
    // Qt tries its platforms in turn; for each, it says that the plugin is not there,
    // or why it failed and then that the plugin could not be loaded.
    static const std::regex missing(R"re(Could not find the Qt platform plugin "([^"]*)")re");
    static const std::regex failed(R"re(Could not load the Qt platform plugin "([^"]*)")re");
    std::vector<std::string> clauses;
    std::vector<std::string> reasons;
    for (const QtStartMessage& message : said) {
        std::smatch match;
        if (std::regex_search(message.text, match, missing)) {
            std::string clause = "the Qt platform plugin '" + match[1].str() + "' is not installed";
            if (const char* package = packageOf(match[1]))
                clause += std::string(" (Debian's package ") + package + " has it)";
            clauses.push_back(clause);
            reasons.clear();
        } else if (std::regex_search(message.text, match, failed)) {
            const std::string display = displayOf(match[1], displays);
            std::string clause = "the Qt platform '" + match[1].str() + "' cannot open the display";
            if (!display.empty())
                clause += " '" + display + "'";
            for (std::size_t i = 0; i < reasons.size(); ++i)
                clause += (i == 0 ? ": " : ", ") + reasons[i];
            clauses.push_back(clause);
            reasons.clear();
        } else if (const std::string reason = trimmed(message.text); !reason.empty()) {
            reasons.push_back(reason);
        }
    }
    if (clauses.empty())
        clauses.push_back("Qt cannot start: " + trimmed(fatal.substr(0, fatal.find('\n'))));
    std::string text = "vemtix: ";
    for (std::size_t i = 0; i < clauses.size(); ++i)
        text += (i == 0 ? "" : "; ") + clauses[i];
    // Qt's own words and the environment's names may hold anything.
    return TerminalText(text + "; run with --headless to run without a display");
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
