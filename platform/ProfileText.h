#pragma once

// The text of a profile file as lines, with lookup and in-place edits. No I/O.
#include <optional>
#include <string>
#include <vector>

class ProfileText {
public:
    explicit ProfileText(const std::string& text = "");

    // The value of the first matching key of the first matching section.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    void Set(const std::string& section, const std::string& key, const std::string& value);
    std::string Text() const;

private:
    std::vector<std::string> m_lines;
    bool m_finalLineEnd;
};
