#include "app/async/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace corvane::app::async {

namespace {

// Room for a handler that formats and writes a few lines; with a guard page below it, so that an
// overflow of the handler itself faults instead of writing over other memory.
constexpr std::size_t kSignalStackBytes = 64 * 1024;

class ThreadSignalStack {
 public:
  ThreadSignalStack() noexcept {
    const long page = ::sysconf(_SC_PAGESIZE);
    guard_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
    void* memory =
        ::mmap(nullptr, guard_ + kSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    ::mprotect(memory, guard_, PROT_NONE);
    stack_t mine{};
    mine.ss_sp = static_cast<char*>(memory) + guard_;
    mine.ss_size = kSignalStackBytes;
    if (::sigaltstack(&mine, &previous_) != 0) {
      ::munmap(memory, guard_ + kSignalStackBytes);
      return;
    }
    memory_ = memory;
  }
  ~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    // Whatever the thread had before (a sanitizer's own stack, or none) is its again, and released
    // by its owner.
    previous_.ss_flags &= ~SS_ONSTACK;
    ::sigaltstack(&previous_, nullptr);
    ::munmap(memory_, guard_ + kSignalStackBytes);
  }
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t guard_ = 0;
  stack_t previous_{};
};

}  // namespace

void giveThreadSignalStack() noexcept { thread_local ThreadSignalStack stack; }

}  // namespace corvane::app::async
