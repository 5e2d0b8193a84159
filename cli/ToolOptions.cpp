/*
 * Turns the argument list into a ToolOptions, or into one line in its error field, without opening
 * a port. ParseToolOptions works in stages: a UTF-8 check, takeArguments to sort options from
 * positional arguments, takeOptions to check the option values, and takeCommand to check the
 * command and the numbers for set. A stage runs only while the error is still empty, and help or
 * version ends the parse before values are looked at. The raw strings travel between the stages in
 * GivenOptions, so the order of options and command on the line does not matter.
 */
#include "cli/ToolOptions.h"

#include "platform/TerminalText.h"
#include "platform/VersionText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace {

struct CommandName {
    const char* name;
    ToolCommand command;
};

// ToolCommand::None has no entry here: takeCommand reads it as "no name matched".
constexpr std::array<CommandName, 4> kCommands = {{
    {"list", ToolCommand::List},
    {"set", ToolCommand::Set},
    {"identify", ToolCommand::Identify},
    {"ports", ToolCommand::Ports},
}};

// The limits and names in this text are typed by hand, so a change to kCommands, kSpeeds, the
// option lists or kMsnMaxChars has to be repeated here.
const char* const kUsage =
    "Usage: vemtix-msn [OPTION]... COMMAND\n"
    "Reads and writes the subscriber numbers (MSN) of the ISDN terminal adapter,\n"
    "tells its identification, and shows which device each COM port name opens.\n"
    "\n"
    "Commands:\n"
    "  list              print the ten numbers, one line each: the digit, a tab, the\n"
    "                    number\n"
    "  set N=NUMBER...   store the numbers given (N from 0 to 9; at most 20 printable\n"
    "                    ASCII characters, no parentheses, no \"OK\" or \"ERROR\"); all\n"
    "                    ten are rewritten, the others as they were read; only when\n"
    "                    all ten were read, and read back afterwards\n"
    "  identify          print the adapter's identification lines (ATI1)\n"
    "  ports             print the device of each COM name and whether it can be used\n"
    "\n"
    "Options:\n"
    "  --port COMn=DEVICE  open DEVICE for the port COMn, n from 1 to 4 (may be given\n"
    "                      again)\n"
    "  --windir DIR        read Vemtix.INI and win.ini from DIR\n"
    "  --com N             use COMN (1 to 4), not the port of Vemtix.INI\n"
    "  --device PATH       open PATH for the port in use, not its mapped device\n"
    "  --baud SPEED        9600, 19200, 38400, 57600 or 115200, not the speed of\n"
    "                      Vemtix.INI\n"
    "  --json              print one JSON object\n"
    "  --status-text       identify prints the status bar's form of the answer\n"
    "  --verbose           show the number dialog's messages and every byte sent and\n"
    "                      received, with its time, on standard error\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when the adapter failed or refused, 2 for a bad\n"
    "command line, 3 when the port could not be opened (missing, busy, held by\n"
    "vemtix, no permission); 128+N when ended by signal N.\n";

// Pairs the spelling accepted after --baud with the index that goes into ToolOptions::speedIndex.
struct Speed {
    const char* text;
    int index;
};

constexpr std::array<Speed, 5> kSpeeds = {{{"9600", 0}, {"19200", 1}, {"38400", 2}, {"57600", 3}, {"115200", 4}}};

// The options that take a value; the others are switches.
constexpr std::array<const char*, 5> kValueOptions = {"port", "windir", "com", "device", "baud"};
// A name added here needs its own branch in keep(), whose last branch takes whatever is left as
// "version". The number of dashes is not recorded, so "-json" and "--h" work as well.
constexpr std::array<const char*, 6> kSwitches = {"json", "help", "version", "verbose", "status-text", "h"};

// The `auto` parameter lets the two lists, arrays of different sizes, share this search. The
// comparison is by content, as one side is a std::string.
bool listed(const auto& names, const std::string& name)
{
    for (const char* known : names) {
        if (name == known)
            return true;
    }
    return false;
}

// Only the shortest encoding of a scalar value counts, so that a number is written
// as it was given.
bool isUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8SequenceLength(text, i);
        // A length of 0 has to end the check here: added to `i`, it would keep the loop on the
        // same byte for ever.
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// What the options said, before their values are checked.
struct GivenOptions {
    // A list, because --port may be repeated and the order is kept. The single values below are
    // overwritten, so the last one given counts.
    std::vector<std::string> ports;
    // Optional rather than empty by default, so that "--device=" (given, but empty) can be told
    // from no --device at all.
    std::optional<std::string> windir;
    std::optional<std::string> com;
    std::optional<std::string> device;
    std::optional<std::string> baud;
    bool json = false;
    bool verbose = false;
    bool statusText = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> positional;
};

// Expects a name already found in kValueOptions or kSwitches. For a switch the value is ignored.
void keep(GivenOptions& given, const std::string& name, const std::string& value)
{
    if (name == "port")
        given.ports.push_back(value);
    else if (name == "windir")
        given.windir = value;
    else if (name == "com")
        given.com = value;
    else if (name == "device")
        given.device = value;
    else if (name == "baud")
        given.baud = value;
    else if (name == "json")
        given.json = true;
    else if (name == "verbose")
        given.verbose = true;
    else if (name == "status-text")
        given.statusText = true;
    else if (name == "help" || name == "h")
        given.help = true;
    else
        given.version = true;
}

// "--name", "--name=value", "-name" and "-name=value"; a value may also be the next
// argument, whatever it is. Options may come after the command; "--" ends them, and
// "-" alone is an argument. The first error of a value wins over unknown options,
// of which the first is named. false with the reason in `error`.
bool takeArguments(const std::vector<std::string>& arguments, GivenOptions& given, std::string& error)
{
    // Collected rather than reported at once, because a value error further along the line takes
    // precedence.
    std::vector<std::string> unknown;
    bool onlyPositional = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (onlyPositional || argument.size() < 2 || argument[0] != '-') {
            given.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            onlyPositional = true;
            continue;
        }
        const std::size_t dashes = argument[1] == '-' ? 2 : 1;
        const std::size_t equals = argument.find('=');
        // For "--baud=9600", dashes is 2 and equals is 6, so the name is the 4 characters "baud"
        // and the value starts at position 7.
        const std::string name = argument.substr(dashes, equals == std::string::npos ? std::string::npos : equals - dashes);
        if (listed(kValueOptions, name)) {
            if (equals != std::string::npos) {
                keep(given, name, argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // The next argument is consumed even when it begins with a dash: "--com --json"
                // gives --com the value "--json", which takeCom then refuses.
                keep(given, name, arguments[++i]);
            } else if (error.empty()) {
                // Only the first error is kept, but the loop runs on to the end of the line.
                error = "missing value after '" + TerminalText(argument) + "'";
            }
        } else if (listed(kSwitches, name)) {
            if (equals == std::string::npos)
                keep(given, name, "");
            else if (error.empty())
                error = "unexpected value after '" + TerminalText(argument.substr(0, equals)) + "'";
        } else {
            // Without "=", `equals` is npos and the whole argument is taken; "--foo=1" is named as
            // "--foo".
            unknown.push_back(TerminalText(argument.substr(0, equals)));
        }
    }
    if (error.empty() && !unknown.empty())
        error = "unknown option '" + unknown.front() + "'";
    return error.empty();
}

// A decimal number with an optional sign and white space around it, as "02" or " 3".
bool takeCom(const std::string& value, ToolOptions& options)
{
    const auto first = value.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos)
        return false;
    // At least one character is not white space here, so `digits` cannot be empty and digits[0]
    // may be read. " +02 " becomes "+02", then "02", then "2".
    std::string digits = value.substr(first, value.find_last_not_of(" \t\n\v\f\r") - first + 1);
    if (digits[0] == '+')
        digits.erase(0, 1);
    // Empty when the value was a lone "+". A minus sign fails the digit test.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Drops leading zeros but leaves one digit: "002" becomes "2", while for "00" the search finds
    // nothing and the minimum is 1, which leaves "0" for the range test to refuse.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    // Comparing the text instead of converting it means that a very long number cannot overflow.
    if (digits.size() != 1 || digits[0] < '1' || digits[0] > '4')
        return false;
    options.com = digits[0] - '0';
    return true;
}

// Each failed check overwrites the error, so with several bad values the last one checked is
// named: --baud before --device, --device before --com.
void takeOptions(const GivenOptions& given, ToolOptions& options)
{
    options.portMaps = given.ports;
    if (given.windir)
        options.windowsDirectory = *given.windir;
    if (given.com && !takeCom(*given.com, options))
        options.error = "--com wants a port number from 1 to 4, not \"" + TerminalText(*given.com) + "\"";
    options.json = given.json;
    options.verbose = given.verbose;
    options.statusText = given.statusText;
    if (given.device) {
        // An empty ToolOptions::device means "use the mapped device", so an empty path has to be
        // refused here or it would be silently ignored.
        if (given.device->empty())
            options.error = "--device wants the path of a device";
        options.device = *given.device;
    }
    if (given.baud) {
        // The text must match exactly: "09600" is refused, although --com accepts leading zeros.
        for (const Speed& speed : kSpeeds) {
            if (*given.baud == speed.text)
                options.speedIndex = speed.index;
        }
        // speedIndex is still at its default of -1 when no speed matched.
        if (options.speedIndex < 0)
            options.error = "--baud wants 9600, 19200, 38400, 57600 or 115200, not \"" + TerminalText(*given.baud) + "\"";
    }
}

// Relies on takeOptions having filled in the options, since it also checks which of them go with
// the command.
void takeCommand(const std::vector<std::string>& positional, ToolOptions& options)
{
    if (positional.empty()) {
        options.error = "no command given";
        return;
    }
    const std::string& name = positional.front();
    for (const CommandName& command : kCommands) {
        if (name == command.name)
            options.command = command.command;
    }
    if (options.command == ToolCommand::None) {
        options.error = "unknown command \"" + TerminalText(name) + "\"";
        return;
    }
    // Everything but set ends in this block; what follows it is for set alone.
    if (options.command != ToolCommand::Set) {
        if (positional.size() > 1)
            options.error = name + " takes no arguments";
        else if (options.statusText && options.command != ToolCommand::Identify)
            options.error = "--status-text applies to identify only";
        else if (options.json && options.statusText)
            options.error = "--json and --status-text do not go together";
        else if (options.command == ToolCommand::Ports && (!options.device.empty() || options.speedIndex >= 0))
            options.error = "ports opens no port: --device and --baud do not apply";
        return;
    }
    if (options.statusText) {
        options.error = "--status-text applies to identify only";
        return;
    }
    if (positional.size() == 1) {
        options.error = "set wants at least one N=NUMBER";
        return;
    }
    // One flag per digit. ParseNumberChange has limited the digit to 0 to 9 by the time it is used
    // as an index.
    std::array<bool, 10> given{};
    for (std::size_t i = 1; i < positional.size(); ++i) {
        NumberChange change;
        std::string why;
        if (!ParseNumberChange(positional[i], change, why)) {
            options.error = why;
            return;
        }
        // With "set 3=1 3=2" the first change is already in options.changes when the second is
        // refused, so callers must look at the error before the changes.
        if (given[static_cast<std::size_t>(change.digit)]) {
            options.error = "number " + std::to_string(change.digit) + " is given twice";
            return;
        }
        given[static_cast<std::size_t>(change.digit)] = true;
        options.changes.push_back(change);
    }
}

} // namespace

// `change` is written only on success. "3=" is accepted and gives digit 3 with an empty number.
bool ParseNumberChange(const std::string& text, NumberChange& change, std::string& why)
{
    // The size test comes first so that text[1] exists. "12=5" fails because its second character
    // is not "=".
    if (text.size() < 2 || text[0] < '0' || text[0] > '9' || text[1] != '=') {
        why = "\"" + TerminalText(text) + "\" is not N=NUMBER with a digit N from 0 to 9";
        return false;
    }
    const std::string number = text.substr(2);
    const std::string which = "number " + text.substr(0, 1);
    for (const char c : number) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and slip past
        // the comparison with 0x80.
        const auto byte = static_cast<unsigned char>(c);
        if (IsControlByte(byte)) {
            why = which + " holds a control character, which the adapter would take as a command";
            return false;
        }
        if (byte >= 0x80) {
            why = which + " holds a character that is not ASCII, which the adapter does not store as it is";
            return false;
        }
        // The adapter lists its numbers in parentheses: one more would cut the list
        // short or move the others, and the next set would write them back wrong.
        if (c == '(' || c == ')') {
            why = which + " holds a parenthesis, which would break the adapter's list of numbers";
            return false;
        }
    }
    // Echoed back by the adapter, it would read as the answer to the command.
    if (number.find("OK") != std::string::npos || number.find("ERROR") != std::string::npos) {
        why = which + " holds \"OK\" or \"ERROR\", which would read as the adapter's answer";
        return false;
    }
    // Non-ASCII bytes were refused above, so the byte count is also the character count.
    if (number.size() > static_cast<std::size_t>(kMsnMaxChars)) {
        why = "number " + text.substr(0, 1) + ": Please enter no more than " + std::to_string(kMsnMaxChars) +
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
    // Refused rather than taken as bytes: what is no UTF-8 would reach the adapter
    // as the terminal cannot show it.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!isUtf8(arguments[i])) {
            options.error = "\"" + TerminalText(arguments[i]) + "\" is not UTF-8 text";
            return options;
        }
    }
    GivenOptions given;
    if (!takeArguments(arguments, given, options.error))
        return options;
    // Help and version win over bad option values and a missing command, but not over what
    // takeArguments refuses: "--help --foo" is an error.
    options.help = given.help;
    options.version = given.version;
    if (options.help || options.version)
        return options;
    takeOptions(given, options);
    // Skipped after a bad option value, so that takeCommand does not replace that error with one
    // of its own.
    if (options.error.empty())
        takeCommand(given.positional, options);
    return options;
}

std::string ToolUsageText()
{
    return kUsage;
}

std::string ToolVersionText(const char* version)
{
    return ProgramVersionText("vemtix-msn", version);
}
