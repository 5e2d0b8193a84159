#include "app/CommandLine.h"

#include "platform/VersionText.h"

#include <QCommandLineParser>

#include <cctype>

namespace {

// Latin-1 turns each byte into one character and back, so a path in any encoding
// (or in none) comes through unchanged; the options' names are plain ASCII.
QString text(const std::string& value) { return QString::fromLatin1(value.data(), qsizetype(value.size())); }
std::string bytes(const QString& value) { return value.toLatin1().toStdString(); }

// The option as the user typed it, without its value: "--x" for "--x=1".
std::string typedOption(const std::string& name, const std::vector<std::string>& arguments)
{
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        const std::string word = argument.substr(0, argument.find('='));
        const std::size_t start = word.find_first_not_of('-');
        if (start != 0 && start != std::string::npos && word.substr(start) == name)
            return word;
    }
    return "--" + name;
}

// In the words GNU programs use, naming the option as it was typed.
std::string errorOf(const QCommandLineParser& parser, const std::vector<std::string>& arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return "unknown option '" + typedOption(bytes(unknown.front()), arguments) + "'";
    std::string error = bytes(parser.errorText());
    if (!error.empty() && error.back() == '.')
        error.pop_back();
    if (!error.empty())
        error[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(error[0])));
    return error;
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    // Single-dash words are long options, as Qt's own are ("-platform xcb"), so that
    // none of them is taken apart into letters such as -h.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({"h", "help"}, {});
    const QCommandLineOption version("version", {});
    const QCommandLineOption headless("headless", {});
    const QCommandLineOption driver("driver", {}, "PATH");
    const QCommandLineOption port("port", {}, "COMn=DEVICE");
    const QCommandLineOption windir("windir", {}, "DIR");
    const QCommandLineOption driveRoot("drive-root", {}, "DIR");
    const QCommandLineOption serialLog("serial-log", {}, "FILE");
    parser.addOptions({help, version, headless, driver, port, windir, driveRoot, serialLog});

    // The parser wants the program's name first.
    QStringList words{QStringLiteral("vemtix")};
    for (const std::string& argument : arguments)
        words << text(argument);

    CommandLine line;
    if (!parser.parse(words))
        line.error = errorOf(parser, arguments);
    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.headless = parser.isSet(headless);
    line.driverPath = bytes(parser.value(driver));
    for (const QString& value : parser.values(port))
        line.ports.push_back(bytes(value));
    line.windowsDirectory = bytes(parser.value(windir));
    line.driveRoot = bytes(parser.value(driveRoot));
    line.serialLog = bytes(parser.value(serialLog));
    line.remainingText = bytes(parser.positionalArguments().join(' '));
    return line;
}

std::string UsageText(const std::string& programName)
{
    return "Usage: " + programName + " [options] [text]\n"
           "Hosts a CAPI 1.1 ISDN driver: serves its requests, brings the terminal adapter\n"
           "on the serial port up and down, shows and logs its trace lines.\n"
           "Any text after the options starts the main window minimised.\n"
           "\n"
           "Options:\n"
           "  -h, --help           show this text and exit\n"
           "  --version            show the version and exit\n"
           "  --driver PATH        load the driver from the shared library PATH\n"
           "                       instead of the built-in stand-in driver\n"
           "  --port COMn=DEVICE   open DEVICE for port COMn, n from 1 to 4 (may be\n"
           "                       repeated); default COM1..COM4 = /dev/ttyS0../dev/ttyS3\n"
           "  --windir DIR         folder of the settings files\n"
           "                       (default $XDG_CONFIG_HOME/vemtix)\n"
           "  --drive-root DIR     folder of the trace log Vemtix.LOG\n"
           "                       (default $XDG_STATE_HOME/vemtix)\n"
           "  --serial-log FILE    write every byte of the serial ports, each way, with\n"
           "                       its time, to FILE (the format ta-sim --replay plays)\n"
           "  --headless           run without a window on screen; also the default\n"
           "                       when there is no display\n"
           "Options take their value as --name VALUE or --name=VALUE; a single dash works\n"
           "as well as two. Qt's own options (such as -platform) are accepted too, and\n"
           "-- ends the options.\n"
           "\n"
           "Logging (QT_LOGGING_RULES, Qt's logging category vemtix):\n"
           "  vemtix.debug=true    the debugger output, off by default\n"
           "  vemtix.warning=false no warnings of failures otherwise handled without a\n"
           "                       word (on by default, on standard error)\n";
}

std::string VersionText(const std::string& programName, const std::string& version)
{
    return ProgramVersionText(programName, version);
}
