#include "platform/ProfileText.h"

#include <string_view>

namespace {

// CR counts as a blank so that the lines of a CRLF file read like any others.
constexpr std::string_view kBlanks = " \t\r\v\f";

enum class LineKind { Blank, Comment, Section, Key, Garbage };

struct ParsedLine {
    LineKind kind = LineKind::Garbage;
    std::string name;         // of the section or the key, blanks dropped
    std::size_t equals = 0;   // key lines: where the '=' is
};

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// A line that starts with '[' but has no ']' is garbage, not a section: it neither
// ends the section it is in nor opens one.
ParsedLine parseLine(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {LineKind::Blank, {}, 0};
    if (line[first] == ';' || line[first] == '#')
        return {LineKind::Comment, {}, 0};
    if (line[first] == '[') {
        const std::size_t close = line.find(']', first + 1);
        if (close == std::string_view::npos)
            return {LineKind::Garbage, {}, 0};
        return {LineKind::Section, trimmed(line.substr(first + 1, close - first - 1)), 0};
    }
    const std::size_t equals = line.find('=', first);
    if (equals == std::string_view::npos)
        return {LineKind::Garbage, {}, 0};
    return {LineKind::Key, trimmed(line.substr(first, equals - first)), equals};
}

bool hasLineBreakOrNul(std::string_view name)
{
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name is written only when the line it makes reads back as that name.
bool writableSection(std::string_view name)
{
    return !hasLineBreakOrNul(name) && name.find(']') == std::string_view::npos;
}

bool writableKey(std::string_view name)
{
    if (hasLineBreakOrNul(name) || name.find('=') != std::string_view::npos)
        return false;
    return name.empty() || (name[0] != '[' && name[0] != ';' && name[0] != '#');
}

// A value is one line whatever the caller passes, so that it cannot add lines.
std::string oneLine(std::string value)
{
    for (char& c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return value;
}

// The line's own key spelling and blanks up to the value stay; so does the CR of a
// CRLF line, so that the file keeps its line ends.
std::string withValue(const std::string& line, std::size_t equals, const std::string& value)
{
    std::size_t valueStart = line.find_first_not_of(" \t", equals + 1);
    if (valueStart == std::string::npos)
        valueStart = line.size();
    const bool crlf = !line.empty() && line.back() == '\r';
    return line.substr(0, valueStart) + value + (crlf ? "\r" : "");
}

} // namespace

ProfileText::ProfileText(const std::string& text)
    : m_finalLineEnd(true), m_crlf(false)
{
    const std::size_t firstEnd = text.find('\n');
    m_crlf = firstEnd != std::string::npos && firstEnd > 0 && text[firstEnd - 1] == '\r';
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            m_lines.push_back(text.substr(start));
            m_finalLineEnd = false;
            break;
        }
        m_lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<std::string> ProfileText::Get(const std::string& section,
                                            const std::string& key) const
{
    const std::size_t header = findSection(trimmed(section));
    if (header == m_lines.size())
        return std::nullopt;
    const std::string keyName = trimmed(key);
    for (std::size_t i = header + 1; i < m_lines.size(); ++i) {
        const ParsedLine parsed = parseLine(m_lines[i]);
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind == LineKind::Key && sameName(parsed.name, keyName))
            return trimmed(std::string_view(m_lines[i]).substr(parsed.equals + 1));
    }
    return std::nullopt;
}

bool ProfileText::Set(const std::string& section, const std::string& key,
                      const std::string& value)
{
    const std::string sectionName = trimmed(section);
    const std::string keyName = trimmed(key);
    if (!writableSection(sectionName) || !writableKey(keyName))
        return false;
    const std::string safeValue = oneLine(value);
    const std::size_t header = findSection(sectionName);
    if (header == m_lines.size()) {
        appendSection(sectionName, keyName + "=" + safeValue);
        return true;
    }
    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < m_lines.size(); ++i) {
        const ParsedLine parsed = parseLine(m_lines[i]);
        if (parsed.kind == LineKind::Section)
            break;
        if (parsed.kind != LineKind::Key)
            continue;
        if (sameName(parsed.name, keyName)) {
            m_lines[i] = withValue(m_lines[i], parsed.equals, safeValue);
            return true;
        }
        lastKey = i;
    }
    insertLine(lastKey + 1, keyName + "=" + safeValue);
    return true;
}

std::string ProfileText::Text() const
{
    std::string text;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += m_lines[i];
    }
    if (!m_lines.empty() && m_finalLineEnd)
        text += '\n';
    return text;
}

std::size_t ProfileText::findSection(const std::string& name) const
{
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const ParsedLine parsed = parseLine(m_lines[i]);
        if (parsed.kind == LineKind::Section && sameName(parsed.name, name))
            return i;
    }
    return m_lines.size();
}

void ProfileText::insertLine(std::size_t at, const std::string& line)
{
    // A last line without line end that a new line follows gets the file's line end.
    const bool afterUnendedLast = at == m_lines.size() && !m_finalLineEnd;
    if (afterUnendedLast && m_crlf && !m_lines.back().empty() && m_lines.back().back() != '\r')
        m_lines.back() += '\r';
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), m_crlf ? line + '\r' : line);
    if (at + 1 == m_lines.size())
        m_finalLineEnd = true;
}

void ProfileText::appendSection(const std::string& name, const std::string& keyLine)
{
    if (!m_lines.empty() && parseLine(m_lines.back()).kind != LineKind::Blank)
        insertLine(m_lines.size(), "");
    insertLine(m_lines.size(), "[" + name + "]");
    insertLine(m_lines.size(), keyLine);
}
