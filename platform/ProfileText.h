#pragma once

// The text of a profile file as lines, with lookup and in-place edits. No I/O.
// Lines added to a file whose first line ends in CR LF end in CR LF too; otherwise
// in LF alone.
#include <optional>
#include <string>
#include <vector>

class ProfileText {
public:
    explicit ProfileText(const std::string& text = "");

    // The value of the first matching key of the first matching section.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Replaces the value in place, or adds the key (and its section). Line breaks in
    // the value become blanks. false, and no change, for a section name with ']' or a
    // key with '=', or a name with a line break, or a key that would read as a comment
    // or a section.
    bool Set(const std::string& section, const std::string& key, const std::string& value);
    std::string Text() const;

private:
    // The index of the first matching section line; the line count when there is none.
    std::size_t findSection(const std::string& name) const;
    void insertLine(std::size_t at, const std::string& line);
    void appendSection(const std::string& name, const std::string& keyLine);

    std::vector<std::string> m_lines;
    bool m_finalLineEnd;
    // Lines keep their CR; new ones get one when the file uses CR LF.
    bool m_crlf;
};
