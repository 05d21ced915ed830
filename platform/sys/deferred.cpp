// The per-thread queue behind DeferScope.
#include "platform/sys/deferred.h"

#include <utility>
#include <vector>

namespace vyrel::sys {

namespace {

thread_local int t_depth = 0;
thread_local std::vector<std::function<void()>> t_queue;

} // namespace

DeferScope::DeferScope() {
    ++t_depth;
}

DeferScope::~DeferScope() {
    if (--t_depth != 0)
        return;
    while (!t_queue.empty()) {
        std::vector<std::function<void()>> batch;
        // Taking the batch out first lets queued calls open scopes of their own: anything those
        // queue lands in the emptied t_queue, not in the vector being walked, and runs when their
        // scope closes.
        batch.swap(t_queue);
        for (auto& call : batch)
            call();
    }
}

void defer(std::function<void()> call) {
    if (t_depth > 0)
        t_queue.push_back(std::move(call));
    else
        call();
}

} // namespace vyrel::sys
