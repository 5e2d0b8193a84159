#include "cli/CapiToolOptions.h"

#include "platform/TerminalText.h"
#include "platform/VersionText.h"

#include <vemtix/capi-gateway.h>

#include <cctype>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool ParseNumbers(const std::string& text, std::uint16_t (&numbers)[4])
{
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? text.find(',', at) : text.size();
        if (end == std::string::npos || end == at || end - at > 5)
            return false;
        unsigned long value = 0;
        for (std::size_t c = at; c < end; ++c) {
            if (!std::isdigit(static_cast<unsigned char>(text[c])))
                return false;
            value = value * 10 + static_cast<unsigned long>(text[c] - '0');
        }
        if (value > 0xFFFF || (i == 0 && value == 0))
            return false;
        numbers[i] = static_cast<std::uint16_t>(value);
        at = end + 1;
    }
    return true;
}

bool ParseWait(const std::string& text, int& ms)
{
    if (text.empty() || text.size() > 7)
        return false;
    int value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    ms = value;
    return true;
}

bool IsNumber(const std::string& text)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

bool ParseHexMessage(const std::string& text, std::string& message, std::string& why)
{
    message.clear();
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == ':') {
            if (high >= 0) {
                why = "a byte has one hex digit only";
                return false;
            }
            continue;
        }
        const int value = HexValue(c);
        if (value < 0) {
            why = "it holds a character that is no hex digit";
            return false;
        }
        if (high < 0) {
            high = value;
        } else {
            message += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    if (high >= 0) {
        why = "it ends in half a byte";
        return false;
    }
    if (message.size() < VEMTIX_CAPI_MESSAGE_MIN || message.size() > VEMTIX_CAPI_MESSAGE_MAX) {
        why = "a message has 8 to 180 bytes, this one " + std::to_string(message.size());
        return false;
    }
    const unsigned length = static_cast<unsigned char>(message[0]) | (static_cast<unsigned char>(message[1]) << 8);
    if (length != message.size()) {
        why = "its length word says " + std::to_string(length) + " but it has " + std::to_string(message.size()) +
              " bytes";
        return false;
    }
    return true;
}

CapiToolOptions ParseCapiToolOptions(const std::vector<std::string>& arguments)
{
    CapiToolOptions options;
    std::vector<std::string> words;
    bool dataGiven = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto value = [&](const std::string& name, std::string& into) {
            if (argument.rfind(name + "=", 0) == 0) {
                into = argument.substr(name.size() + 1);
                return true;
            }
            if (argument == name && i + 1 < arguments.size()) {
                into = arguments[++i];
                return true;
            }
            if (argument == name)
                options.error = "missing value after '" + name + "'";
            return false;
        };
        // The option as typed, without a value, safe to show on a terminal.
        const std::string typed = TerminalText(argument.substr(0, argument.find('=')));
        std::string text;
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--json") {
            options.json = true;
        } else if (value("--register", text)) {
            if (!ParseNumbers(text, options.registerNumbers)) {
                options.error = "--register wants B,M,L,S: four numbers up to 65535, the buffer size B not 0";
                return options;
            }
        } else if (value("--wait", text)) {
            if (!ParseWait(text, options.waitMs)) {
                options.error = "--wait wants milliseconds, up to 9999999";
                return options;
            }
            options.waitGiven = true;
        } else if (value("--data", options.data)) {
            dataGiven = true;
        } else if (value("--file", options.dataFile)) {
            if (options.dataFile.empty()) {
                options.error = "--file wants a file's name";
                return options;
            }
        } else if (argument == "--echo") {
            options.echo = true;
        } else if (argument == "--") {
            words.insert(words.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        } else if (!options.error.empty()) {
            return options;
        } else if (typed == "--help" || typed == "-h" || typed == "--version" || typed == "--json" ||
                   typed == "--echo") {
            options.error = "unexpected value after '" + typed + "'";
            return options;
        } else if (argument.size() > 1 && argument[0] == '-' && HexValue(argument[1]) < 0) {
            options.error = "unknown option '" + typed + "'";
            return options;
        } else {
            words.push_back(argument);
        }
    }
    if (options.help || options.version)
        return options;
    if (words.empty()) {
        options.error = "no command: info, send, monitor, call or answer";
        return options;
    }
    const std::string& command = words[0];
    if (command == "info")
        options.command = CapiToolCommand::Info;
    else if (command == "send")
        options.command = CapiToolCommand::Send;
    else if (command == "monitor")
        options.command = CapiToolCommand::Monitor;
    else if (command == "call")
        options.command = CapiToolCommand::Call;
    else if (command == "answer")
        options.command = CapiToolCommand::Answer;
    else {
        options.error = "unknown command " + TerminalText(command);
        return options;
    }
    if ((dataGiven || !options.dataFile.empty()) && options.command != CapiToolCommand::Call) {
        options.error = "--data and --file go with call only";
        return options;
    }
    if (dataGiven && !options.dataFile.empty()) {
        options.error = "call takes --data or --file, not both";
        return options;
    }
    if (options.echo && options.command != CapiToolCommand::Answer) {
        options.error = "--echo goes with answer only";
        return options;
    }
    if (options.command == CapiToolCommand::Call) {
        if (words.size() != 2 || !IsNumber(words[1])) {
            options.error = "call wants one number of 1 to 20 digits";
            return options;
        }
        options.number = words[1];
        return options;
    }
    if (options.command != CapiToolCommand::Send && words.size() > 1) {
        options.error = command + " takes no arguments";
        return options;
    }
    if (options.command == CapiToolCommand::Send && words.size() == 1) {
        options.error = "send wants at least one message in hex";
        return options;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string message;
        std::string why;
        if (!ParseHexMessage(words[i], message, why)) {
            options.error = "message " + std::to_string(i) + " is not one: " + why;
            return options;
        }
        options.messages.push_back(message);
    }
    return options;
}

std::string CapiToolUsageText()
{
    return "Usage: vemtix-capi [--json] info\n"
           "       vemtix-capi [--json] [--register B,M,L,S] [--wait MS] send HEX...\n"
           "       vemtix-capi [--json] [--register B,M,L,S] monitor\n"
           "       vemtix-capi [--json] [--register B,M,L,S] [--wait MS] call NUMBER\n"
           "                   [--data TEXT | --file F]\n"
           "       vemtix-capi [--json] [--register B,M,L,S] [--wait MS] answer [--echo]\n"
           "A CAPI 1.1 application from the shell, through the running vemtix.\n"
           "\n"
           "  info       whether the driver is installed, its manufacturer, version,\n"
           "             serial number and what it offers\n"
           "  send       register, put each message (hex bytes, for example\n"
           "             0c000000050002010000000f), print what comes back until every\n"
           "             request is confirmed or MS milliseconds (default 5000) pass,\n"
           "             release; an application id of 0 in a message becomes the\n"
           "             registered one\n"
           "  monitor    register and print incoming messages until Ctrl+C\n"
           "  call       call NUMBER, bring the B3 connection up, send the data (in\n"
           "             blocks of the registered length), print what comes back on\n"
           "             standard output and disconnect; waits MS for the answer and\n"
           "             for the data\n"
           "  answer     listen on every MSN, take the next call (waiting MS at most,\n"
           "             if given), print its data on standard output until the far\n"
           "             end hangs up; --echo sends each block back\n"
           "  --register the message buffer size, most logical connections, most B3\n"
           "             data blocks and their most length (default 1024,2,7,2048)\n"
           "  --json     one JSON object a line\n"
           "  --help, --version\n"
           "\n"
           "Exit status: 0 done, 1 vemtix or the driver refused or did not answer,\n"
           "2 a bad command line, 3 the number was busy, 4 no answer (call) or no\n"
           "call (answer) within MS, 5 the network rejected or cleared the call.\n";
}

std::string CapiToolVersionText(const char* version)
{
    return ProgramVersionText("vemtix-capi", version);
}
