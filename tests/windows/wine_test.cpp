#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/windows/wine.h"

namespace quorl {
namespace {

// Wine hands its own settings, WINEPREFIX among them, on to the programs it runs; Windows
// knows no such variable.
TEST(WineTest, TellsWineFromWindows) {
    EXPECT_EQ(running_under_wine(), environment_variable("WINEPREFIX").has_value());
}

} // namespace
} // namespace quorl
