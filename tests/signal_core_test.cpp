/*
 * Checks what a signal promises when its slots change it in the middle of an emission, when a
 * connection or the signal itself ends, and when several threads emit at once. The first part is a
 * table: three slots each get an act, append a letter to a shared log when they run, and perform
 * the act only when the emitted value is 1. A first emission of 1 shows the effect on the slots
 * still to run, and a second of 3 shows what stayed connected. The plain tests after it cover
 * tokens, lifetimes and threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vyrel/signal.h"

namespace {

// What a slot does the first time it runs, while the signal is emitting.
enum class Act { None, DropSelf, DropNext, DropFirst, DropAll, Connect, Destroy, EmitAgain };

// In the logs a, b and c are the three slots, '-' follows a slot that disconnected itself, '!' one
// that destroyed the signal, and n is a slot connected during the emission.
struct ScriptCase {
    const char* name;
    Act a, b, c;       // the three slots, connected in this order
    const char* first; // who ran in the first emission
    const char* then;  // and in a second one
};

// The slots capture this, so a Script must stay where it was built while its signal lives.
class Script {
  public:
    explicit Script(const ScriptCase& c) : m_acts{c.a, c.b, c.c} {
        for (int i = 0; i < 3; ++i)
            m_tokens[i] = m_pSignal->Connect([this, i](int v) { Run(i, v); });
    }
    std::string Emit(int v) {
        log.clear();
        // Null once a slot has destroyed the signal; the log then stays empty, as
        // destroyed_by_slot expects.
        if (m_pSignal)
            m_pSignal->Emit(v);
        return log;
    }
    std::string log;

  private:
    void Run(int i, int v) {
        log += char('a' + i);
        if (v != 1)
            return; // acts only in the first emission
        switch (m_acts[i]) {
        case Act::None:
            break;
        case Act::DropSelf:
            EXPECT_TRUE(m_pSignal->Disconnect(m_tokens[i]));
            log += '-'; // the slot runs on after disconnecting itself
            break;
        case Act::DropNext:
            EXPECT_TRUE(m_pSignal->Disconnect(m_tokens[(i + 1) % 3]));
            break;
        case Act::DropFirst:
            EXPECT_TRUE(m_pSignal->Disconnect(m_tokens[0]));
            break;
        case Act::DropAll:
            m_pSignal->DisconnectAll();
            break;
        case Act::Connect:
            // Connected while the emission runs, so it first logs in the next one: "abc", then
            // "abcn".
            m_pSignal->Connect([this](int) { log += 'n'; });
            break;
        case Act::Destroy:
            m_pSignal.reset(); // the slot's own captures live on until it returns
            log += '!';
            break;
        case Act::EmitAgain:
            // The value 2 keeps the nested run from acting again, which would recurse without end.
            // The outer run logs ab, the nested one abc, then the outer one finishes with c:
            // "ababcc".
            m_pSignal->Emit(2);
            break;
        }
    }
    std::unique_ptr<vyrel::Signal<int>> m_pSignal = std::make_unique<vyrel::Signal<int>>();
    Act m_acts[3];
    vyrel::SignalToken m_tokens[3] = {};
};

class SignalScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SignalScript, SlotsChangingTheSignalWhileItEmits) {
    Script script(GetParam());
    EXPECT_EQ(script.Emit(1), GetParam().first);
    EXPECT_EQ(script.Emit(3), GetParam().then);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalScript,
    ::testing::Values(
        ScriptCase{"plain", Act::None, Act::None, Act::None, "abc", "abc"},
        ScriptCase{"drop_self", Act::None, Act::DropSelf, Act::None, "ab-c", "ac"},
        ScriptCase{"drop_next_unrun", Act::DropNext, Act::None, Act::None, "ac", "ac"},
        ScriptCase{"drop_run_one", Act::None, Act::None, Act::DropFirst, "abc", "bc"},
        ScriptCase{"drop_all", Act::DropAll, Act::None, Act::None, "a", ""},
        ScriptCase{"connect_waits", Act::Connect, Act::None, Act::None, "abc", "abcn"},
        ScriptCase{"destroyed_by_slot", Act::None, Act::Destroy, Act::None, "ab!", ""},
        ScriptCase{"reentered", Act::None, Act::EmitAgain, Act::None, "ababcc", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Signal, TokensNameOneConnectionOfOneSignal) {
    vyrel::Signal<> one, two;
    int calls = 0;
    const vyrel::SignalToken a = one.Connect([&] { ++calls; });
    const vyrel::SignalToken b = two.Connect([&] { ++calls; });
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(one.Disconnect(b)); // another signal's token
    EXPECT_FALSE(one.Disconnect(0));
    EXPECT_EQ(one.SlotCount(), 1u);
    EXPECT_TRUE(one.Disconnect(a));
    EXPECT_FALSE(one.Disconnect(a));
    one.Emit();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(one.SlotCount(), 0u);
}

TEST(Signal, WhatOutlivesTheSignalCallsNothing) {
    auto owned = std::make_shared<int>(0); // a capture, to see when the slot is destroyed
    auto signal = std::make_unique<vyrel::Signal<int>>();
    int sum = 0;
    signal->Connect([&sum, owned](int v) { sum += v; });
    vyrel::ScopedConnection scoped = signal->ConnectScoped([&sum](int v) { sum += 10 * v; });
    vyrel::Signal<int>::Emitter emitter = signal->Share();
    emitter.Emit(1);
    // 1 from the plain slot and 10 * 1 from the scoped one.
    EXPECT_EQ(sum, 11);
    EXPECT_EQ(owned.use_count(), 2);

    vyrel::Signal<int> copy(*signal); // a copy starts with no slots
    copy.Emit(100);
    EXPECT_EQ(sum, 11);

    signal.reset();
    // The emitter is still alive here, so it must not keep the slots, or their captures, alive.
    EXPECT_EQ(owned.use_count(), 1); // its slots went with it
    emitter.Emit(1);
    EXPECT_EQ(sum, 11);
    scoped.Disconnect(); // after the signal: nothing left to disconnect
    EXPECT_EQ(vyrel::Signal<int>().Share().operator bool(), false); // nobody connected
}

TEST(Signal, ScopedConnectionsDisconnectWhenTheyGo) {
    vyrel::Signal<> signal;
    int calls = 0;
    {
        vyrel::ScopedConnection c = signal.ConnectScoped([&] { ++calls; });
        // Both objects end with the block, but only the new owner may disconnect; the count of 1
        // below shows that the move kept the connection.
        vyrel::ScopedConnection moved = std::move(c);
        signal.Emit();
        EXPECT_EQ(signal.SlotCount(), 1u);
    }
    signal.Emit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(signal.SlotCount(), 0u);
}

// Emitting on two threads while a third connects and disconnects: ThreadSanitizer watches.
TEST(Signal, ThreadsEmitWhileOthersConnect) {
    vyrel::Signal<int> signal;
    std::atomic<long> total{0};
    std::atomic<bool> stop{false};
    signal.Connect([&](int v) { total += v; });
    std::atomic<int> running{0};
    auto emit = [&] {
        signal.Emit(1);
        // Counted after a first emission, so the connecting loop starts with both threads emitting
        // and the total is sure to be above zero.
        ++running;
        while (!stop)
            signal.Emit(1);
    };
    std::thread t1(emit), t2(emit);
    while (running < 2)
        std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
        const vyrel::SignalToken t = signal.Connect([&](int v) { total += v; });
        // An ASSERT failing here would return with both threads still joinable, and their
        // destructors would end the program.
        EXPECT_TRUE(signal.Disconnect(t));
    }
    // Has to come before the joins, since the emitting loops end only on this flag.
    stop = true;
    t1.join();
    t2.join();
    EXPECT_GT(total.load(), 0);
    EXPECT_EQ(signal.SlotCount(), 1u);
}

} // namespace
