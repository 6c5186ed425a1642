#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

// The name a parameterised test's case gets in GoogleTest and CTest, made from the text that describes it: letters
// and digits stay, an '=' reads "_eq_", every other run of characters becomes one '_' (GoogleTest allows no more).
inline std::string caseName(std::string_view text)
{
    std::string name;
    auto separate = [&name] {
        if (!name.empty() && name.back() != '_')
            name += '_';
    };
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (c == '=') {
            separate();
            name += "eq_";
        } else {
            separate();
        }
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? std::string("none") : name;
}

// For INSTANTIATE_TEST_SUITE_P: each case named after its member `name`.
struct CaseNamedByName {
    template <typename Case> std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return caseName(info.param.name);
    }
};

} // namespace testsupport
