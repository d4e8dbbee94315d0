// A process that installs the crash capture and then dies the way its first argument says, for the
// crash tests: "segv" (a null pointer written), "throw" (an uncaught exception), "bus" (SIGBUS),
// "exit" (no crash at all). The second argument is the crash folder.
#include <signal.h>

#include <cstring>
#include <stdexcept>

#include "app/platform/CrashCapture.h"

namespace {
int* volatile nowhere = nullptr;

// A real fault, not one the undefined-behaviour checks of a sanitizer build stop first.
__attribute__((no_sanitize_undefined)) void writeNowhere() { *nowhere = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!corvane::app::platform::CrashCapture::install(argv[2], "412", "6.1.0")) return 3;
  const std::string mode = argv[1];
  if (mode == "segv") writeNowhere();
  if (mode == "throw") throw std::runtime_error("boom");
  if (mode == "bus") ::raise(SIGBUS);
  return 0;
}
