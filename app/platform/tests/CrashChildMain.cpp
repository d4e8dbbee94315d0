// A process that installs the crash capture and then dies the way its first argument says, for the
// crash tests: "segv" (a null pointer written), "throw" (an uncaught exception), "bus" (SIGBUS),
// "worker-overflow" (a stack overflow on a worker thread of the application's pool), "plugin" (a
// fault inside a library loaded after the capture was installed), "two-threads" (a second thread
// faults while the first one's crash file is written), "exit" (no crash at all). The second
// argument is the crash folder.
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/async/ThreadPool.h"
#include "app/platform/CrashCapture.h"
#include "testing/build_paths.h"

namespace {
int* volatile nowhere = nullptr;
volatile int recursionGuard = 1;

// A real fault, not one the undefined-behaviour checks of a sanitizer build stop first.
__attribute__((no_sanitize_undefined)) void writeNowhere() { *nowhere = 1; }

// Deep enough to overflow any thread's stack; the guard keeps the compiler from seeing an endless
// recursion it could turn into a loop.
__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (recursionGuard == 0) return frame[0];
  return recurse(depth + 1) + frame[0];
}

// Faults `depth` calls down, so that the crash file has many frames to write.
__attribute__((noinline)) void faultDeep(int depth) {
  volatile int keep = depth;
  if (depth > 0) {
    faultDeep(depth - 1);
  } else {
    writeNowhere();
  }
  (void)keep;
}

bool folderHasAFile(const char* folder) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') found = true;
  }
  ::closedir(dir);
  return found;
}

void sleepForever() {
  for (;;) {
    const timespec pause{1, 0};
    ::nanosleep(&pause, nullptr);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!corvane::app::platform::CrashCapture::install(argv[2], "412", "6.1.0")) return 3;
  const std::string mode = argv[1];
  if (mode == "segv") writeNowhere();
  if (mode == "throw") throw std::runtime_error("boom");
  if (mode == "bus") ::raise(SIGBUS);
  if (mode == "worker-overflow") {
    corvane::app::async::ThreadPool pool{1};
    pool.post([] { (void)recurse(0); });
    sleepForever();
  }
  if (mode == "plugin") {
    void* plugin = ::dlopen(corvane::build_paths::crash_plugin, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) return 4;
    auto* fault = reinterpret_cast<void (*)()>(::dlsym(plugin, "corvane_crash_plugin_fault"));
    if (fault == nullptr) return 5;
    fault();
  }
  if (mode == "two-threads") {
    const char* folder = argv[2];
    std::thread second([folder] {
      while (!folderHasAFile(folder)) {
      }
      writeNowhere();
    });
    std::thread first([] { faultDeep(60); });
    first.join();
    second.join();
  }
  return 0;
}
