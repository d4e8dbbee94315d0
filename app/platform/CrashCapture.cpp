#include "app/platform/CrashCapture.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <QStandardPaths>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <typeinfo>

#include "app/async/SignalStack.h"
#include "app/platform/PrivateFiles.h"

namespace corvane::app::platform {

namespace {

constexpr int capturedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr int maxFrames = 64;
constexpr int maxImages = 256;

struct Image {
  std::uintptr_t start;  // the load bias: frame offsets are relative to it
  std::uintptr_t low;    // the first mapped address
  std::uintptr_t end;
  char name[96];
};

// Everything the handlers read, prepared by install(). Fixed buffers: the handlers allocate nothing.
struct CaptureState {
  char folder[4096];
  char build[72];
  char osVersion[88];
  char executable[4096];  // the program's own path, as /proc/self/maps names it
  // Filled at crash time, from /proc/self/maps: libraries loaded after install (Qt's plugins)
  // are named too.
  Image images[maxImages];
  int imageCount;
  int executableImage;  // its index in `images`, or -1
  char exceptionType[256];
  char exceptionWhat[1024];
};

CaptureState captured;
std::atomic<bool> installed{false};
std::atomic<bool> faulted{false};
std::atomic<bool> terminating{false};
// The thread writing the crash file, and whether it is written: a fault on another thread
// meanwhile waits for the file instead of ending the process half-way through it.
std::atomic<long> writerThread{0};
std::atomic<bool> crashWritten{false};
std::once_flag installOnce;
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers use these atomics");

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
  for (int i = 0; i < captured.imageCount; ++i) {
    if (address >= captured.images[i].low && address < captured.images[i].end) return &captured.images[i];
  }
  return nullptr;
}

// Reads a hexadecimal number at `text`, advancing it.
std::uintptr_t readMapsHex(const char*& text) {
  std::uintptr_t value = 0;
  for (;; ++text) {
    const char c = *text;
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<std::uintptr_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
    } else {
      return value;
    }
  }
}

// The load bias of the ELF image mapped from offset 0 at `start`: what frame offsets are relative
// to, as symbolisers read them. Read from the image's own headers in memory (async-signal-safe).
std::uintptr_t loadBiasAt(std::uintptr_t start, bool readable) {
  if (!readable) return start;
  const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(start);
  if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return start;
  if (header->e_type == ET_EXEC) return 0;
  // A shared object or position-independent program: its first loadable segment is at `start`.
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(start + header->e_phoff);
  for (int i = 0; i < header->e_phnum; ++i) {
    if (segments[i].p_type == PT_LOAD) return start - (segments[i].p_vaddr & ~(segments[i].p_align - 1));
  }
  return start;
}

// Notes one line of /proc/self/maps: "start-end perms offset dev inode path".
void noteMapping(const char* line) {
  const char* at = line;
  const std::uintptr_t start = readMapsHex(at);
  if (*at++ != '-') return;
  const std::uintptr_t end = readMapsHex(at);
  if (*at++ != ' ') return;
  const bool readable = at[0] == 'r';
  while (*at != '\0' && *at != ' ') ++at;
  while (*at == ' ') ++at;
  const std::uintptr_t offset = readMapsHex(at);
  for (int field = 0; field < 2; ++field) {  // device and inode
    while (*at == ' ') ++at;
    while (*at != '\0' && *at != ' ') ++at;
  }
  while (*at == ' ') ++at;
  if (*at != '/') return;  // anonymous memory, the stack, the vdso
  const char* path = at;
  const char* name = baseName(path);
  for (int i = 0; i < captured.imageCount; ++i) {
    Image& known = captured.images[i];
    if (std::strncmp(known.name, name, sizeof known.name - 1) == 0) {
      if (end > known.end) known.end = end;
      return;
    }
  }
  if (offset != 0 || captured.imageCount >= maxImages) return;
  Image& image = captured.images[captured.imageCount++];
  image.start = loadBiasAt(start, readable);
  image.low = start;
  image.end = end;
  copyLine(image.name, sizeof image.name, name);
  for (char* c = image.name; *c != '\0'; ++c) {
    if (*c == ' ') *c = '_';
  }
  if (std::strcmp(path, captured.executable) == 0) captured.executableImage = captured.imageCount - 1;
}

// The images loaded now, from /proc/self/maps, with read(2) into a fixed buffer.
void readLoadedImages() {
  captured.imageCount = 0;
  captured.executableImage = -1;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[8192];
  std::size_t held = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer + held, sizeof buffer - 1 - held);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    buffer[held] = '\0';
    char* lineStart = buffer;
    while (char* newline = std::strchr(lineStart, '\n')) {
      *newline = '\0';
      noteMapping(lineStart);
      lineStart = newline + 1;
    }
    held = static_cast<std::size_t>(buffer + held - lineStart);
    if (held == sizeof buffer - 1) held = 0;  // a line longer than the buffer: dropped
    std::memmove(buffer, lineStart, held);
  }
  ::close(fd);
}

void writeCrashFile(int signal, int code) {
  readLoadedImages();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  Line line;
  line.add(captured.folder);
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
  line.add(captured.build);
  line.flushTo(fd);
  line.add("os ");
  line.add(captured.osVersion);
  line.flushTo(fd);
  if (captured.exceptionType[0] != '\0') {
    line.add("exception-type ");
    line.add(captured.exceptionType);
    line.flushTo(fd);
    line.add("exception-what ");
    line.add(captured.exceptionWhat);
    line.flushTo(fd);
  }
  if (captured.executableImage >= 0) {
    const Image& main = captured.images[captured.executableImage];
    line.add("load ");
    line.hex(main.start);
    line.add(" ");
    line.add(main.name);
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
  // Written to the end: a reader can tell a whole file from one cut short.
  line.add("end");
  line.flushTo(fd);
  ::fsync(fd);
  ::close(fd);
}

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// A fault on another thread while the first is written: wait for the file (a few seconds at most,
// should the writer itself be stuck), then die as the first would.
void waitForTheCrashFile() {
  const timespec pause{0, 10'000'000};
  for (int waited = 0; waited < 500 && !crashWritten.load(); ++waited) ::nanosleep(&pause, nullptr);
}

void onFault(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const long self = currentThreadId();
  if (!faulted.exchange(true)) {
    writerThread.store(self);
    writeCrashFile(signal, info != nullptr ? info->si_code : 0);
    crashWritten.store(true);
  } else if (writerThread.load() != self) {
    waitForTheCrashFile();
  }
  // Dying by the same signal, with its default action, once this handler returns (the signal is
  // blocked until then).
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
        copyLine(captured.exceptionType, sizeof captured.exceptionType, typeid(failure).name());
        copyLine(captured.exceptionWhat, sizeof captured.exceptionWhat, failure.what());
      } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        copyLine(captured.exceptionType, sizeof captured.exceptionType, type ? type->name() : "unknown");
      }
    }
  }
  std::abort();
}

void installNow(const std::filesystem::path& folder, const std::string& build, const std::string& osVersion, bool& ok) {
  const std::string folderText = folder.string();
  if (folderText.size() + 48 >= sizeof captured.folder || !files::ensurePrivateFolder(folder)) return;
  copyLine(captured.folder, sizeof captured.folder, folderText.c_str());
  copyLine(captured.build, sizeof captured.build, build.c_str());
  copyLine(captured.osVersion, sizeof captured.osVersion, osVersion.c_str());
  const ssize_t length = ::readlink("/proc/self/exe", captured.executable, sizeof captured.executable - 1);
  captured.executable[length > 0 ? length : 0] = '\0';

  // backtrace() loads its unwinder on first use, which must not happen inside a handler.
  void* warmUp[4];
  ::backtrace(warmUp, 4);

  // A stack overflow leaves no stack to run the handler on: this thread gets another one, as every
  // thread the application starts does.
  async::giveThreadSignalStack();

  // No SA_RESETHAND: that would reset the handler for every thread at the first fault, and a
  // second faulting thread would end the process while the first writes. Each captured signal is
  // blocked while the handler runs, so the thread that writes is not interrupted by another.
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK);
  ::sigemptyset(&action.sa_mask);
  for (int signal : capturedSignals) ::sigaddset(&action.sa_mask, signal);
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
  return installed.load() ? std::filesystem::path(captured.folder) : std::filesystem::path();
}

}  // namespace corvane::app::platform
