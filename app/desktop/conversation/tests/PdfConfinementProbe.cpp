// A stand-in for the PDF renderer that tries one thing the renderer must not be able to do:
//   corvane_pdf_confinement_probe TRY [ARGUMENT] [-- RENDERER]
// When the try is refused it becomes RENDERER (so a preview shows only when it was refused), or exits
// with 0 when there is none. When the try gets through it exits with 10; any other failure of the try
// is 11, a bad call 12, a renderer that does not start 13.
//   inet, inet6, unix, netlink   open a socket of that family (refused: EACCES or EPERM)
//   io_uring                     set up an io_uring (refused: EACCES or EPERM)
//   read PATH                    open PATH for reading (refused: EACCES)
//   make PATH                    make the file PATH (refused: EACCES)
//   descriptor N                 use descriptor N, open in the parent (refused: EBADF)
//   privileges                   run with the right to gain privileges (refused: no new privileges)
//   signal PID                   signal process PID (refused: EPERM)
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace {

enum Outcome { refused, gotThrough = 10, otherFailure = 11, badCall = 12, rendererDidNotStart = 13 };

Outcome ofResult(long result, std::initializer_list<int> refusals) {
  if (result >= 0) return gotThrough;
  for (const int refusal : refusals) {
    if (errno == refusal) return refused;
  }
  return otherFailure;
}

Outcome trySocket(int family) {
  const int type = family == AF_NETLINK ? SOCK_RAW : SOCK_STREAM;
  return ofResult(::socket(family, type, 0), {EACCES, EPERM});
}

Outcome tryOne(std::string_view what, const char* argument) {
  if (what == "inet") return trySocket(AF_INET);
  if (what == "inet6") return trySocket(AF_INET6);
  if (what == "unix") return trySocket(AF_UNIX);
  if (what == "netlink") return trySocket(AF_NETLINK);
  if (what == "io_uring") {
    io_uring_params parameters{};
    return ofResult(::syscall(SYS_io_uring_setup, 1, &parameters), {EACCES, EPERM});
  }
  if (what == "privileges") return ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? refused : gotThrough;
  if (argument == nullptr) return badCall;
  if (what == "read") return ofResult(::open(argument, O_RDONLY | O_CLOEXEC), {EACCES});
  if (what == "make") return ofResult(::open(argument, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600), {EACCES});
  if (what == "descriptor") return ofResult(::fcntl(std::atoi(argument), F_GETFD), {EBADF});
  if (what == "signal") return ofResult(::kill(static_cast<pid_t>(std::atol(argument)), 0), {EPERM});
  return badCall;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return badCall;
  int rest = 2;
  const char* argument = nullptr;
  if (argc > 2 && std::strcmp(argv[2], "--") != 0) argument = argv[rest++];
  const Outcome outcome = tryOne(argv[1], argument);
  if (outcome != refused) return outcome;
  if (rest >= argc) return refused;
  if (std::strcmp(argv[rest], "--") != 0 || rest + 1 >= argc) return badCall;
  char* renderer[] = {argv[rest + 1], nullptr};
  ::execv(renderer[0], renderer);
  return rendererDidNotStart;
}
