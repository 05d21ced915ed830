// A per-thread object that stays safe to ask for while the thread's other objects, or at exit
// the process's static ones, are destroyed (a bitmap freed by a host's global image cache): it is
// made on first use and destroyed as the thread ends, and from then on Get gives null, so a late
// caller keeps nothing. One stash per type.
#pragma once

namespace vyrel::sys {

template <typename T> class ThreadStash {
  public:
    // The calling thread's T, made now if need be; null once the thread's end destroyed it.
    static T* Get() {
        if (s_closed)
            return nullptr;
        if (!s_value) {
            s_value = new T();
            thread_local Drain drain; // destroyed as the thread ends, after what it outlives
            (void)drain;
        }
        return s_value;
    }
    // The T if made and not yet destroyed; makes none.
    static T* Peek() { return s_value; }

  private:
    struct Drain {
        ~Drain() {
            s_closed = true;
            T* value = s_value;
            s_value = nullptr; // what ~T frees may ask again: it finds none
            delete value;
        }
    };
    // Plain data, so they need no destruction of their own and read right at any time.
    static inline thread_local T* s_value = nullptr;
    static inline thread_local bool s_closed = false;
};

} // namespace vyrel::sys
