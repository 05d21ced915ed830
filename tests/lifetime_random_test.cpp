// Seeded random sequences of a host's calls, stepped with VyAnimateTick: each seed its own case,
// so a failure names the seed to replay (see lifetime_world.h for the replay switches).
#include "lifetime_world.h"

namespace {

constexpr int kOperations = 4000;

class LifetimeRandom : public ::testing::TestWithParam<unsigned> {};

TEST_P(LifetimeRandom, NothingTheHostDeletedIsReadAgain) {
    lifetime::World world(GetParam(), false);
    world.run(lifetime::kOperations, lifetime::operation_count(kOperations));
    lifetime::teardown(world);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifetimeRandom,
                         ::testing::ValuesIn(lifetime::seeds({1, 2, 3, 4, 5, 6})),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "seed_" + std::to_string(info.param);
                         });

} // namespace
