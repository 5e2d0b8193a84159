#include "app/CommandLine.h"

#include <cstring>

namespace {

// Options that take a value, as "--name VALUE" or "--name=VALUE".
bool takeValue(const std::vector<std::string>& arguments, std::size_t& index,
               const std::string& name, std::string& value, std::string& error)
{
    const std::string& argument = arguments[index];
    if (argument == name) {
        if (index + 1 >= arguments.size()) {
            error = "option " + name + " needs a value";
            return true;
        }
        value = arguments[++index];
        return true;
    }
    if (argument.rfind(name + "=", 0) == 0) {
        value = argument.substr(name.size() + 1);
        return true;
    }
    return false;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    std::vector<std::string> rest;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && line.error.empty(); ++i) {
        const std::string& argument = arguments[i];
        std::string value;
        if (optionsEnded || argument.rfind("--", 0) != 0) {
            rest.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--headless") {
            line.headless = true;
        } else if (takeValue(arguments, i, "--driver", value, line.error)) {
            line.driverPath = value;
        } else if (takeValue(arguments, i, "--port", value, line.error)) {
            line.ports.push_back(value);
        } else if (takeValue(arguments, i, "--windir", value, line.error)) {
            line.windowsDirectory = value;
        } else if (takeValue(arguments, i, "--drive-root", value, line.error)) {
            line.driveRoot = value;
        } else {
            line.error = "unknown option " + argument;
        }
    }
    for (const std::string& word : rest) {
        if (!line.remainingText.empty())
            line.remainingText += ' ';
        line.remainingText += word;
    }
    return line;
}

bool WantsHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

std::string UsageText(const std::string& programName)
{
    return "Usage: " + programName + " [options] [text]\n"
           "Hosts a CAPI 1.1 ISDN driver: serves its requests, brings the terminal adapter\n"
           "on the serial port up and down, shows and logs its trace lines.\n"
           "Any text after the options starts the main window minimised.\n"
           "\n"
           "Options:\n"
           "  --help               show this text and exit\n"
           "  --version            show the version and exit\n"
           "  --driver PATH        load the driver from the shared library PATH\n"
           "                       instead of the built-in stand-in driver\n"
           "  --port COMn=DEVICE   open DEVICE for port COMn (may be repeated);\n"
           "                       default COM1..COM4 = /dev/ttyS0../dev/ttyS3\n"
           "  --windir DIR         folder of the settings files\n"
           "                       (default $XDG_CONFIG_HOME/vemtix)\n"
           "  --drive-root DIR     folder of the trace log Vemtix.LOG\n"
           "                       (default $XDG_STATE_HOME/vemtix)\n"
           "  --headless           run without a window on screen; also the default\n"
           "                       when there is no display\n"
           "Qt's own options (such as -platform) are accepted too.\n"
           "\n"
           "Logging (QT_LOGGING_RULES, Qt's logging category vemtix):\n"
           "  vemtix.debug=true    the debugger output, off by default\n"
           "  vemtix.warning=false no warnings of failures otherwise handled without a\n"
           "                       word (on by default, on standard error)\n";
}
