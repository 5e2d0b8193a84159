#pragma once

// The ten subscriber numbers of the adapter, kept in a state file when one is given.
//
// The file holds one line per number, "n=text" (n 0..9). Lines that do not have that
// form are skipped on loading, so a damaged file loses only its damaged lines.
#include <array>
#include <string>

class NumberStore {
public:
    static constexpr int kCount = 10;
    static constexpr std::size_t kMaxLength = 40;

    // An empty path keeps the numbers in memory only.
    explicit NumberStore(std::string path = {});

    // A missing file means ten empty numbers. false, with `error` set, only when the
    // file exists but cannot be read, so that a later save does not overwrite it.
    bool Load(std::string& error);

    // Stores the number and writes the file at once. false when the text is not a valid
    // number or the file could not be written; the number is then left as it was.
    bool Set(int index, const std::string& text);

    const std::string& Get(int index) const { return m_numbers.at(index); }

    static bool IsValidNumber(const std::string& text);

private:
    bool Save() const;

    std::string m_path;
    std::array<std::string, kCount> m_numbers;
};
