// Calls deferred to the end of the outermost scope open on the calling thread: what an event or
// an animation tick raises for the host (signals) runs once the library is done with its objects.
// Nothing is owned but the queued calls; each thread has its own queue.
#pragma once

#include <functional>

namespace vyrel::sys {

// While one is open, defer() queues; the outermost to close runs the queue in order, with no
// scope open, so calls made by the queued ones run at once (or queue in scopes of their own).
class DeferScope {
  public:
    DeferScope();
    ~DeferScope();
    DeferScope(const DeferScope&) = delete;
    DeferScope& operator=(const DeferScope&) = delete;
};

// Runs the call now when no scope is open on this thread.
void defer(std::function<void()> call);

} // namespace vyrel::sys
