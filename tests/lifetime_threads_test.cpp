// The same host sequences while the engine's timer ticks on its own thread: the host follows the
// guide's locking rules (tree changes under the surface lock, engine calls outside it, the ticks
// stopped before a display manager goes). Meant for ThreadSanitizer; each seed is bounded in time.
#include "lifetime_world.h"

namespace {

constexpr int kOperations = 20000;
constexpr double kSeconds = 2.0;

class LifetimeThreads : public ::testing::TestWithParam<unsigned> {};

TEST_P(LifetimeThreads, TheTimerTicksWhileTheHostBuildsAndDeletes) {
    lifetime::World world(GetParam(), true);
    lifetime::Watchdog watchdog(world, GetParam(), kSeconds + 30);
    lifetime::ops::start_engine(world);
    world.run(lifetime::kOperations, lifetime::operation_count(kOperations), kSeconds);
    lifetime::teardown(world);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LifetimeThreads, ::testing::ValuesIn(lifetime::seeds({11, 12, 13})),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "seed_" + std::to_string(info.param);
                         });

} // namespace
