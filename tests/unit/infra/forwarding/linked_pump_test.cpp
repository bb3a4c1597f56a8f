// A test executable of the relay links one engine library among several that
// define the relay; this one must run the pump it was built for.
#include <gtest/gtest.h>

#include <string>

#include "infra/forwarding/relay.h"

TEST(LinkedPump, IsTheOneThisTestWasBuiltFor) {
  EXPECT_EQ(std::string(ostrel::infra::forwarding::relayPumpName()), OSTREL_TEST_PUMP);
}
