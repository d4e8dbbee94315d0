#include "app/platform/CrashCapture.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "app/platform/PrivateFiles.h"

namespace corvane::app::platform {

namespace {

constexpr int capturedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int maxFrames = 64;
constexpr int maxImages = 256;

struct Image {
  std::uintptr_t start;
  std::uintptr_t end;
  char name[96];
};

// Everything the handlers read, prepared by install(). Fixed buffers: the handlers allocate nothing.
struct CaptureState {
  char folder[4096];
  char build[72];
  char osVersion[88];
  Image images[maxImages];
  int imageCount;
  std::uintptr_t loadAddress;
  char exceptionType[256];
  char exceptionWhat[1024];
};

CaptureState state;
std::atomic<bool> installed{false};
std::atomic<bool> faulted{false};
std::atomic<bool> terminating{false};
std::once_flag installOnce;

// Copies `text` into `out` (cut to fit), replacing line breaks so each value stays one line.
void copyLine(char* out, std::size_t size, const char* text) {
  std::size_t i = 0;
  for (; text != nullptr && text[i] != '\0' && i + 1 < size; ++i) {
    out[i] = (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
  }
  out[i] = '\0';
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A line under construction in a fixed buffer.
struct Line {
  char text[1400];
  std::size_t length = 0;
  void add(const char* piece) {
    while (piece != nullptr && *piece != '\0' && length + 1 < sizeof text) text[length++] = *piece++;
  }
  void decimal(std::int64_t value) {
    char digits[24];
    int n = 0;
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) add("-");
    while (n > 0 && length + 1 < sizeof text) text[length++] = digits[--n];
  }
  void hex(std::uintptr_t value) {
    add("0x");
    char digits[20];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    while (n > 0 && length + 1 < sizeof text) text[length++] = digits[--n];
  }
  void flushTo(int fd) {
    add("\n");
    std::size_t done = 0;
    while (done < length) {
      const ssize_t wrote = ::write(fd, text + done, length - done);
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    length = 0;
  }
};

const Image* imageOf(std::uintptr_t address) {
  for (int i = 0; i < state.imageCount; ++i) {
    if (address >= state.images[i].start && address < state.images[i].end) return &state.images[i];
  }
  return nullptr;
}

void writeCrashFile(int signal, int code) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  Line line;
  line.add(state.folder);
  line.add("/");
  line.decimal(now.tv_sec);
  line.add("-");
  line.decimal(::getpid());
  line.add(".crash");
  line.text[line.length] = '\0';
  const int fd = ::open(line.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  line.length = 0;
  line.add("corvane-crash 1");
  line.flushTo(fd);
  line.add("signal ");
  line.decimal(signal);
  line.flushTo(fd);
  line.add("code ");
  line.decimal(code);
  line.flushTo(fd);
  line.add("time ");
  line.decimal(now.tv_sec);
  line.flushTo(fd);
  line.add("build ");
  line.add(state.build);
  line.flushTo(fd);
  line.add("os ");
  line.add(state.osVersion);
  line.flushTo(fd);
  if (state.exceptionType[0] != '\0') {
    line.add("exception-type ");
    line.add(state.exceptionType);
    line.flushTo(fd);
    line.add("exception-what ");
    line.add(state.exceptionWhat);
    line.flushTo(fd);
  }
  if (const Image* main = imageOf(state.loadAddress)) {
    line.add("load ");
    line.hex(state.loadAddress);
    line.add(" ");
    line.add(main->name);
    line.flushTo(fd);
  }
  void* frames[maxFrames];
  const int count = ::backtrace(frames, maxFrames);
  for (int i = 0; i < count; ++i) {
    const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
    line.add("frame ");
    line.hex(address);
    if (const Image* image = imageOf(address)) {
      line.add(" ");
      line.add(image->name);
      line.add(" ");
      line.hex(address - image->start);
    }
    line.flushTo(fd);
  }
  ::fsync(fd);
  ::close(fd);
}

void onFault(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (!faulted.exchange(true)) writeCrashFile(signal, info != nullptr ? info->si_code : 0);
  // The handler was reset on entry (SA_RESETHAND): dying by the same signal, with its default action.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  errno = savedErrno;
  ::raise(signal);
}

void onTerminate() {
  if (!terminating.exchange(true) && !faulted.load()) {
    if (std::exception_ptr current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& failure) {
        copyLine(state.exceptionType, sizeof state.exceptionType, typeid(failure).name());
        copyLine(state.exceptionWhat, sizeof state.exceptionWhat, failure.what());
      } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        copyLine(state.exceptionType, sizeof state.exceptionType, type ? type->name() : "unknown");
      }
    }
  }
  std::abort();
}

int noteImage(dl_phdr_info* info, std::size_t, void*) {
  if (state.imageCount >= maxImages) return 1;
  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
    low = std::min(low, start);
    high = std::max(high, start + header.p_memsz);
  }
  if (high <= low) return 0;
  Image& image = state.images[state.imageCount++];
  image.start = info->dlpi_addr;  // offsets are relative to the load base, as symbolisers read them
  image.end = high;
  const char* name = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : nullptr;
  char own[4096];
  if (name == nullptr) {  // the executable itself
    const ssize_t n = ::readlink("/proc/self/exe", own, sizeof own - 1);
    own[n > 0 ? n : 0] = '\0';
    name = own;
    state.loadAddress = info->dlpi_addr;
  }
  copyLine(image.name, sizeof image.name, baseName(name));
  for (char* c = image.name; *c != '\0'; ++c) {
    if (*c == ' ') *c = '_';
  }
  return 0;
}

void installNow(const std::filesystem::path& folder, const std::string& build, const std::string& osVersion, bool& ok) {
  const std::string folderText = folder.string();
  if (folderText.size() + 48 >= sizeof state.folder || !files::ensurePrivateFolder(folder)) return;
  copyLine(state.folder, sizeof state.folder, folderText.c_str());
  copyLine(state.build, sizeof state.build, build.c_str());
  copyLine(state.osVersion, sizeof state.osVersion, osVersion.c_str());
  ::dl_iterate_phdr(noteImage, nullptr);

  // backtrace() loads its unwinder on first use, which must not happen inside a handler.
  void* warmUp[4];
  ::backtrace(warmUp, 4);

  // A stack overflow leaves no stack to run the handler on: give the main thread another one.
  static char alternateStack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = alternateStack;
  alternate.ss_size = sizeof alternateStack;
  ::sigaltstack(&alternate, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
  ::sigemptyset(&action.sa_mask);
  for (int signal : capturedSignals) ::sigaction(signal, &action, nullptr);
  std::set_terminate(onTerminate);
  installed.store(true);
  ok = true;
}

}  // namespace

std::filesystem::path CrashCapture::defaultDirectory() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "CorvaneKit" / "crashes";
}

bool CrashCapture::install(const std::filesystem::path& folder, const std::string& build,
                           const std::string& osVersion) {
  bool ok = false;
  std::call_once(installOnce, [&] { installNow(folder, build, osVersion, ok); });
  return ok || installed.load();
}

bool CrashCapture::isInstalled() { return installed.load(); }

std::filesystem::path CrashCapture::folder() {
  return installed.load() ? std::filesystem::path(state.folder) : std::filesystem::path();
}

}  // namespace corvane::app::platform
