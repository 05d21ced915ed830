// Signals: a list of callables ("slots") that an object calls when something happens to it.
// A signal owns copies of its slots; destroying it (or the widget it belongs to) disconnects them.
// Any thread may connect, disconnect and emit; slots run on the emitting thread, outside the lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace vyrel {

// Names one connection of one signal; Connect never returns 0.
using SignalToken = uint64_t;

namespace signal_detail {

inline SignalToken next_token() {
    static std::atomic<SignalToken> counter{0};
    return ++counter;
}

// What a signal shares with emissions under way and with scoped connections, so that either may
// outlive the signal: once it is closed they call nothing.
class StateBase {
  public:
    virtual ~StateBase() = default;
    void Retain() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    virtual bool Drop(SignalToken token) = 0;

    std::mutex m_lock;
    bool m_bClosed = false;

  private:
    std::atomic<long> m_nRefs{1};
};

template <class... Args> class State final : public StateBase {
  public:
    using Call = std::function<void(Args...)>;
    struct Slot {
        SignalToken token;
        std::shared_ptr<Call> call; // null once disconnected
    };

    bool Drop(SignalToken token) override {
        std::shared_ptr<Call> dropped; // its captures are destroyed outside the lock
        std::lock_guard<std::mutex> hold(m_lock);
        for (Slot& slot : m_Slots)
            if (slot.token == token && slot.call) {
                dropped = std::move(slot.call);
                ++m_nDead;
                Compact();
                return true;
            }
        return false;
    }

    // Disconnects every slot; a closed state takes no more.
    std::vector<Slot> TakeAll(bool close) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bClosed = m_bClosed || close;
        std::vector<Slot> taken;
        for (Slot& slot : m_Slots)
            if (slot.call)
                taken.push_back({slot.token, std::move(slot.call)});
        m_nDead = m_Slots.size();
        Compact();
        return taken;
    }

    // Slots connected during the emission wait for the next one; a slot disconnected during it
    // is not called any more, and one running finishes, whoever disconnected it.
    void Emit(Args&... args) {
        Retain();
        size_t count = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            count = m_bClosed ? 0 : m_Slots.size();
            ++m_nWalking;
        }
        struct End {
            State* state;
            ~End() {
                {
                    std::lock_guard<std::mutex> hold(state->m_lock);
                    --state->m_nWalking;
                    state->Compact();
                }
                state->Release();
            }
        } end{this};
        for (size_t i = 0; i < count; ++i) {
            std::shared_ptr<Call> call;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_bClosed)
                    break;
                // Slots are only appended or blanked while a walk is under way: index i is
                // still the slot it was when the emission began.
                call = m_Slots[i].call;
            }
            if (call)
                (*call)(args...);
        }
    }

    size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_Slots.size() - m_nDead;
    }

    std::vector<Slot> m_Slots;

  private:
    // Only when no emission walks the slots, so that their indexes stay put meanwhile.
    void Compact() {
        if (m_nWalking || m_nDead == 0)
            return;
        std::erase_if(m_Slots, [](const Slot& slot) { return !slot.call; });
        m_nDead = 0;
    }

    size_t m_nDead = 0;
    int m_nWalking = 0;
};

} // namespace signal_detail

// A connection that disconnects itself when it goes: a receiver keeps one per connection as a
// member, so that its own destruction disconnects what it connected. Safe after the signal went.
class ScopedConnection {
  public:
    ScopedConnection() = default;
    ScopedConnection(signal_detail::StateBase* state, SignalToken token)
        : m_pState(state), m_nToken(token) {
        if (m_pState)
            m_pState->Retain();
    }
    ScopedConnection(ScopedConnection&& other) noexcept
        : m_pState(std::exchange(other.m_pState, nullptr)),
          m_nToken(std::exchange(other.m_nToken, 0)) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            Disconnect();
            m_pState = std::exchange(other.m_pState, nullptr);
            m_nToken = std::exchange(other.m_nToken, 0);
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { Disconnect(); }

    void Disconnect() {
        if (!m_pState)
            return;
        m_pState->Drop(m_nToken);
        std::exchange(m_pState, nullptr)->Release();
        m_nToken = 0;
    }
    SignalToken Token() const { return m_nToken; }

  private:
    signal_detail::StateBase* m_pState = nullptr;
    SignalToken m_nToken = 0;
};

// Slots take the signal's arguments by value or by const reference. A signal nobody connected to
// costs one pointer and allocates nothing.
template <class... Args> class Signal {
    using State = signal_detail::State<Args...>;

  public:
    // A handle that emits on the signal while it lives and does nothing once the signal is
    // destroyed: emission deferred until the object that owns the signal may be gone.
    class Emitter {
      public:
        Emitter() = default;
        explicit Emitter(State* state) : m_pState(state) {
            if (m_pState)
                m_pState->Retain();
        }
        Emitter(const Emitter& other) : Emitter(other.m_pState) {}
        Emitter(Emitter&& other) noexcept : m_pState(std::exchange(other.m_pState, nullptr)) {}
        Emitter& operator=(Emitter other) noexcept {
            std::swap(m_pState, other.m_pState);
            return *this;
        }
        ~Emitter() {
            if (m_pState)
                m_pState->Release();
        }
        explicit operator bool() const { return m_pState != nullptr; }
        void Emit(Args... args) const {
            if (m_pState)
                m_pState->Emit(args...);
        }

      private:
        State* m_pState = nullptr;
    };

    Signal() = default;
    // A copy of an object starts with no slots: they were connected to the original.
    Signal(const Signal&) noexcept {}
    Signal& operator=(const Signal&) noexcept { return *this; }
    ~Signal() {
        if (State* state = m_pState.exchange(nullptr, std::memory_order_acq_rel)) {
            state->TakeAll(true); // the slots' captures go here, outside the lock
            state->Release();
        }
    }

    template <class F>
    requires std::is_invocable_v<F&, Args&...> SignalToken Connect(F&& slot) {
        State* state = Shared();
        const SignalToken token = signal_detail::next_token();
        auto call = std::make_shared<typename State::Call>(std::forward<F>(slot));
        std::lock_guard<std::mutex> hold(state->m_lock);
        if (state->m_bClosed)
            return 0;
        state->m_Slots.push_back({token, std::move(call)});
        return token;
    }

    // As Connect, disconnected again when the returned object goes.
    template <class F>
    requires std::is_invocable_v<F&, Args&...>
    [[nodiscard]] ScopedConnection ConnectScoped(F&& slot) {
        const SignalToken token = Connect(std::forward<F>(slot));
        return token ? ScopedConnection(Shared(), token) : ScopedConnection();
    }

    // False when the token names no slot of this signal (already disconnected, or 0).
    bool Disconnect(SignalToken token) {
        State* state = m_pState.load(std::memory_order_acquire);
        return token && state && state->Drop(token);
    }

    void DisconnectAll() {
        if (State* state = m_pState.load(std::memory_order_acquire))
            state->TakeAll(false);
    }

    size_t SlotCount() const {
        State* state = m_pState.load(std::memory_order_acquire);
        return state ? state->Count() : 0;
    }
    // Cheap: true when anyone ever connected, even if all have disconnected since.
    bool MayHaveSlots() const { return m_pState.load(std::memory_order_acquire) != nullptr; }

    // Calls the slots in the order they were connected.
    void Emit(Args... args) const {
        if (State* state = m_pState.load(std::memory_order_acquire))
            state->Emit(args...);
    }
    void operator()(Args... args) const { Emit(args...); }

    // Empty (emits nothing) while nobody has connected.
    Emitter Share() const { return Emitter(m_pState.load(std::memory_order_acquire)); }

  private:
    State* Shared() {
        State* state = m_pState.load(std::memory_order_acquire);
        if (state)
            return state;
        auto* fresh = new State;
        if (m_pState.compare_exchange_strong(state, fresh, std::memory_order_acq_rel))
            return fresh;
        fresh->Release(); // another thread connected first
        return state;
    }

    mutable std::atomic<State*> m_pState{nullptr};
};

} // namespace vyrel
