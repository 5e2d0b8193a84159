#pragma once

// Names each case of a parameterised test after its row's `name` (or `what`, with
// each character that a test name cannot hold as "_"), so that a filter and a
// failure name the case, not its index. A row without either keeps its index; its
// PrintTo still shows it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct CaseName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        if constexpr (requires { std::string(info.param.name); })
            return Cleaned(info.param.name);
        else if constexpr (requires { std::string(info.param.what); })
            return Cleaned(info.param.what);
        else
            return std::to_string(info.index);
    }

    static std::string Cleaned(std::string text)
    {
        for (char& c : text)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return text;
    }
};
