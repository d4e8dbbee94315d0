#pragma once

namespace corvane::app::async {

// Gives the calling thread an alternate signal stack for the rest of its life, so that a fault
// handler (the crash capture's) still runs after a stack overflow on this thread. Every thread the
// application starts calls it first: the pool's workers and the Qt threads of QtThreadExecutor.
// Later calls on the same thread do nothing. When the thread ends, the stack it had before is put
// back and this one released.
void giveThreadSignalStack() noexcept;

}  // namespace corvane::app::async
