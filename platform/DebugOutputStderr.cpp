// The debugger output of programs without Qt: standard error, "PROGRAM: TEXT", with
// the category's levels as QT_LOGGING_RULES sets them, so that the switches users
// know from the program work here too. Of Qt's rule syntax it takes what names this
// one category: "CATEGORY[.LEVEL]=true|false" separated by ';' or new lines, a '*'
// at either end of CATEGORY, the later rule winning. Qt's configuration files are
// not read.
#include "platform/DebugOutput.h"

#include "platform/TerminalText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kCategory = "vemtix";

struct Levels {
    bool debug = false;
    bool warning = true;
};

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool categoryMatches(std::string_view pattern)
{
    const bool anyStart = !pattern.empty() && pattern.front() == '*';
    if (anyStart)
        pattern.remove_prefix(1);
    const bool anyEnd = !pattern.empty() && pattern.back() == '*';
    if (anyEnd)
        pattern.remove_suffix(1);
    if (anyStart && anyEnd)
        return kCategory.find(pattern) != std::string_view::npos;
    if (anyStart)
        return kCategory.ends_with(pattern);
    if (anyEnd)
        return kCategory.starts_with(pattern);
    return kCategory == pattern;
}

void applyRule(std::string_view rule, Levels& levels)
{
    const auto equals = rule.find('=');
    if (equals == std::string_view::npos)
        return;
    std::string_view pattern = trimmed(rule.substr(0, equals));
    const std::string_view value = trimmed(rule.substr(equals + 1));
    if (value != "true" && value != "false")
        return;
    const bool on = value == "true";
    std::string_view level;
    for (const std::string_view known : {"debug", "info", "warning", "critical"}) {
        if (pattern.size() > known.size() && pattern.ends_with(known) &&
            pattern[pattern.size() - known.size() - 1] == '.') {
            level = known;
            pattern.remove_suffix(known.size() + 1);
            break;
        }
    }
    if (!categoryMatches(pattern))
        return;
    if (level.empty() || level == "debug")
        levels.debug = on;
    if (level.empty() || level == "warning")
        levels.warning = on;
}

Levels readLevels()
{
    Levels levels;
    const char* rules = std::getenv("QT_LOGGING_RULES");
    std::string_view left = rules ? rules : "";
    while (!left.empty()) {
        const auto end = left.find_first_of(";\n");
        applyRule(left.substr(0, end), levels);
        left = end == std::string_view::npos ? std::string_view{} : left.substr(end + 1);
    }
    return levels;
}

// Read once, as Qt does.
const Levels& levels()
{
    static const Levels read = readLevels();
    return read;
}

void writeLine(std::string_view text)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, TerminalLine(text).c_str());
}

} // namespace

void StderrDebugText(const char* text)
{
    if (levels().debug)
        writeLine(text);
}

void StderrWarningText(const std::string& text)
{
    if (levels().warning)
        writeLine(text);
}

