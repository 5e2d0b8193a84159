#include "cli/ToolOptions.h"

#include "cli/TerminalText.h"

#include <QCommandLineParser>
#include <QStringList>

#include <array>

namespace {

struct CommandName {
    const char* name;
    ToolCommand command;
};

constexpr std::array<CommandName, 4> kCommands = {{
    {"list", ToolCommand::List},
    {"set", ToolCommand::Set},
    {"identify", ToolCommand::Identify},
    {"ports", ToolCommand::Ports},
}};

const char* const kUsage =
    "Usage: vemtix-msn [--port COMn=DEVICE]... [--windir DIR] [--com N] [--json] COMMAND\n"
    "Reads and writes the subscriber numbers (MSN) of the ISDN terminal adapter, tells\n"
    "its identification, and shows which device each COM port name opens.\n"
    "\n"
    "Commands:\n"
    "  list              print the ten numbers, one line each: the digit, a tab, the\n"
    "                    number\n"
    "  set N=NUMBER...   store the numbers given (N from 0 to 9, at most 20 characters);\n"
    "                    the others are written back as they were read\n"
    "  identify          print the adapter's answer to ATI1 as the status bar shows it\n"
    "  ports             print the device of each COM name and whether it can be used\n"
    "\n"
    "Options:\n"
    "  --port COMn=DEVICE  open DEVICE for the port COMn (may be given again)\n"
    "  --windir DIR        read vemtix.ini and win.ini from DIR\n"
    "  --com N             use COMN (1 to 4), not the port of vemtix.ini\n"
    "  --json              list and set print one JSON object\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the adapter or the port failed, 2 for a bad\n"
    "command line.\n";

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption port{"port", "", "COMn=DEVICE"};
    QCommandLineOption windir{"windir", "", "DIR"};
    QCommandLineOption com{"com", "", "N"};
    QCommandLineOption json{"json"};
    QCommandLineOption help{"help"};
    QCommandLineOption version{"version"};

    Parser()
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({port, windir, com, json, help, version});
    }
};

bool takeCom(const QString& value, ToolOptions& options)
{
    bool number = false;
    const int com = value.toInt(&number);
    if (!number || com < 1 || com > 4)
        return false;
    options.com = com;
    return true;
}

void takeOptions(const Parser& p, ToolOptions& options)
{
    for (const QString& map : p.parser.values(p.port))
        options.portMaps.push_back(map.toStdString());
    if (p.parser.isSet(p.windir))
        options.windowsDirectory = p.parser.value(p.windir).toStdString();
    if (p.parser.isSet(p.com) && !takeCom(p.parser.value(p.com), options))
        options.error = "--com wants a port number from 1 to 4, not \"" + TerminalText(p.parser.value(p.com).toStdString()) + "\"";
    options.json = p.parser.isSet(p.json);
}

void takeCommand(const QStringList& positional, ToolOptions& options)
{
    if (positional.isEmpty()) {
        options.error = "no command given";
        return;
    }
    const std::string name = positional.front().toStdString();
    for (const CommandName& command : kCommands) {
        if (name == command.name)
            options.command = command.command;
    }
    if (options.command == ToolCommand::None) {
        options.error = "unknown command \"" + TerminalText(name) + "\"";
        return;
    }
    if (options.command != ToolCommand::Set) {
        if (positional.size() > 1)
            options.error = name + " takes no arguments";
        return;
    }
    if (positional.size() == 1) {
        options.error = "set wants at least one N=NUMBER";
        return;
    }
    std::array<bool, 10> given{};
    for (qsizetype i = 1; i < positional.size(); ++i) {
        NumberChange change;
        std::string why;
        if (!ParseNumberChange(positional[i].toStdString(), change, why)) {
            options.error = why;
            return;
        }
        if (given[static_cast<std::size_t>(change.digit)]) {
            options.error = "number " + std::to_string(change.digit) + " is given twice";
            return;
        }
        given[static_cast<std::size_t>(change.digit)] = true;
        options.changes.push_back(change);
    }
}

} // namespace

bool ParseNumberChange(const std::string& text, NumberChange& change, std::string& why)
{
    if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] != '=') {
        why = "\"" + TerminalText(text) + "\" is not N=NUMBER with a digit N from 0 to 9";
        return false;
    }
    const std::string number = text.substr(2);
    for (const char c : number) {
        if (IsControlByte(static_cast<unsigned char>(c))) {
            why = "number " + text.substr(0, 1) + " holds a control character, which the adapter would take as a command";
            return false;
        }
    }
    if (number.size() > kMsnMaxLength) {
        why = "number " + text.substr(0, 1) + ": Please enter no more than " + std::to_string(kMsnMaxLength) +
              " characters.";
        return false;
    }
    change.digit = text[0] - '0';
    change.number = number;
    return true;
}

ToolOptions ParseToolOptions(const std::vector<std::string>& arguments)
{
    ToolOptions options;
    Parser p;
    QStringList list;
    for (const std::string& argument : arguments) {
        list << QString::fromStdString(argument);
        // The parser works on Unicode text: bytes that are no UTF-8 would come back
        // changed, and a number would be written other than it was given.
        if (list.size() > 1 && list.back().toStdString() != argument) {
            options.error = "\"" + TerminalText(argument) + "\" is not UTF-8 text";
            return options;
        }
    }
    if (!p.parser.parse(list)) {
        options.error = p.parser.errorText().toStdString();
        return options;
    }
    options.help = p.parser.isSet(p.help);
    options.version = p.parser.isSet(p.version);
    if (options.help || options.version)
        return options;
    takeOptions(p, options);
    if (options.error.empty())
        takeCommand(p.parser.positionalArguments(), options);
    return options;
}

std::string ToolUsageText()
{
    return kUsage;
}
