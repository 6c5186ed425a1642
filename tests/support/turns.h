#pragma once

#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// How many turns run at once in a case that runs both ways (ShopDatabases::simultaneousTurns): one after the other on
// the shell's own thread and connections, or side by side, each turn on a thread and connections of its own.
inline const auto kTurnsBothWays = testing::Values(1, 2);

inline std::string turnsCaseName(const testing::TestParamInfo<int>& param)
{
    return param.param == 1 ? "OneTurnAtATime" : "TurnsSideBySide";
}

} // namespace testsupport
