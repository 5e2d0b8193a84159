#pragma once

// The one name generator of the parameterised tests: each case is named after its
// row's `name` (or `what`), so that a filter, a failure and the ctest list name the
// case in a few readable words, not by its index or by its whole value. The words
// of the text (its runs of letters and digits) are joined in CamelCase and cut at
// kMaxLength characters (kMaxDerivedLength for a name taken from a value).
//
// A row that is a plain number is named by `describe` when one is given
// (CaseName(SignalName) for a table of signals). Any other row is named after its
// PrintTo, and that name ends in "_" and the row's index, since two values can
// read alike ("COM2 " and "COM2:"). Names must be unique in their table:
// GoogleTest refuses a table with two cases of one name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

struct CaseName {
    static constexpr std::size_t kMaxLength = 48;
    // A value is only a hint at the case: its first words are enough.
    static constexpr std::size_t kMaxDerivedLength = 24;

    CaseName() = default;
    // Names rows that are plain numbers (signals, say) by `describe`.
    explicit CaseName(std::function<std::string(long long)> describe) : m_describe(std::move(describe)) {}

    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        if constexpr (requires { std::string(info.param.name); })
            return Words(info.param.name);
        else if constexpr (requires { std::string(info.param.what); })
            return Words(info.param.what);
        else if constexpr (std::is_integral_v<Row> || std::is_enum_v<Row>)
            return m_describe ? Words(m_describe(static_cast<long long>(info.param)))
                              : Derived(testing::PrintToString(info.param), info.index);
        else
            return Derived(testing::PrintToString(info.param), info.index);
    }

    // The words of `text` in CamelCase, at most kMaxLength characters.
    static std::string Words(const std::string& text)
    {
        std::string name;
        bool wordStart = true;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (!std::isalnum(byte)) {
                wordStart = true;
                continue;
            }
            if (name.size() == kMaxLength)
                break;
            name += wordStart ? static_cast<char>(std::toupper(byte)) : c;
            wordStart = false;
        }
        return name;
    }

private:
    static std::string Derived(const std::string& text, std::size_t index)
    {
        const std::string words = Words(text).substr(0, kMaxDerivedLength);
        return (words.empty() ? std::string("Case") : words) + "_" + std::to_string(index);
    }

    std::function<std::string(long long)> m_describe;
};

// A signal's abbreviation ("TERM"), for CaseName(SignalName).
inline std::string SignalName(long long signal)
{
    const char* abbreviation = sigabbrev_np(static_cast<int>(signal));
    return abbreviation ? abbreviation : std::to_string(signal);
}
