#include "app/desktop/conversation/PdfRendererConfinement.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <QFile>

namespace corvane::app::desktop {

namespace {

// The Landlock rights this code knows, by the ABI version that brought them. The ones after the
// second version are newer than the kernel headers we build with: their values are the kernel's ABI.
constexpr std::uint64_t kFirstFileRights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
constexpr std::uint64_t kTruncate = std::uint64_t{1} << 14;          // ABI 3
constexpr std::uint64_t kIoctlDevice = std::uint64_t{1} << 15;       // ABI 5
constexpr std::uint64_t kBindTcp = std::uint64_t{1} << 0;            // ABI 4
constexpr std::uint64_t kConnectTcp = std::uint64_t{1} << 1;         // ABI 4
constexpr std::uint64_t kScopeAbstractUnix = std::uint64_t{1} << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = std::uint64_t{1} << 1;        // ABI 6

// struct landlock_ruleset_attr as the newest kernels read it; an older kernel takes the fields it
// knows as long as the others are zero.
struct RulesetAttributes {
  std::uint64_t handledFiles = 0;
  std::uint64_t handledNetwork = 0;
  std::uint64_t scoped = 0;
};

constexpr std::uint64_t kReadAndRun =
    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE;
// Of those, what a rule on a file rather than a folder may name.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;

// The system's own files the renderer reads: its libraries and the loader's cache, the fonts the PDF
// engine looks through (under /usr and /usr/local) and their configuration, and the processor count
// the C library asks for. /lib, /lib64 and /bin lead into /usr on a merged system and are folders of
// their own elsewhere.
constexpr const char* kSystemPaths[] = {
    "/usr", "/lib", "/lib64", "/bin", "/etc/ld.so.cache", "/etc/fonts", "/sys/devices/system/cpu"};

// More descriptors than this are not marked one by one, even under a larger limit.
constexpr rlim_t kDescriptorLoopCap = rlim_t{1} << 20;

int landlockVersion() {
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  // Not built in, turned off at boot, or refused by a filter around this program: there is none.
  return version > 0 ? static_cast<int>(version) : 0;
}

std::uint64_t handledFileRights(int abi) {
  std::uint64_t rights = kFirstFileRights;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDevice;
  return rights;
}

// Lets the ruleset read and run what is beneath `path`. A path that does not open (not on this
// system) is left out: the renderer then cannot reach it either.
std::expected<void, QString> allow(int ruleset, const QByteArray& path) {
  const int opened = ::open(path.constData(), O_PATH | O_CLOEXEC);
  if (opened < 0) return {};
  struct stat status {};
  const bool folder = ::fstat(opened, &status) == 0 && S_ISDIR(status.st_mode);
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = folder ? kReadAndRun : kFileRights;
  beneath.parent_fd = opened;
  const long added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0U);
  const int error = errno;
  ::close(opened);
  if (added != 0) return std::unexpected(QStringLiteral("a Landlock rule (error %1)").arg(error));
  return {};
}

// A ruleset that handles every right this kernel knows and grants only reading and running the
// system's folders and `ownFiles`.
std::expected<int, QString> makeRuleset(int abi, const QStringList& ownFiles) {
  RulesetAttributes attributes;
  attributes.handledFiles = handledFileRights(abi);
  if (abi >= 4) attributes.handledNetwork = kBindTcp | kConnectTcp;
  if (abi >= 6) attributes.scoped = kScopeAbstractUnix | kScopeSignal;
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0U);
  if (ruleset < 0) return std::unexpected(QStringLiteral("the Landlock ruleset (error %1)").arg(errno));
  const int descriptor = static_cast<int>(ruleset);
  QList<QByteArray> paths;
  for (const char* path : kSystemPaths) paths.push_back(QByteArray(path));
  for (const QString& file : ownFiles) paths.push_back(QFile::encodeName(file));
  for (const QByteArray& path : paths) {
    if (auto allowed = allow(descriptor, path); !allowed) {
      ::close(descriptor);
      return std::unexpected(allowed.error());
    }
  }
  return descriptor;
}

// The network filter as a BPF program: no socket of any family, and no io_uring, whose requests
// (sockets among them) the filter would not see. Everything else is allowed. The renderer opens no
// socket of its own, not even a local one: a local one would reach the session bus and the display.
std::expected<std::vector<sock_filter>, QString> makeNetworkFilter() {
  const scmp_filter_ctx context = seccomp_init(SCMP_ACT_ALLOW);
  if (!context) return std::unexpected(QStringLiteral("the network filter"));
  std::vector<sock_filter> program;
  const int exported = ::memfd_create("corvane-pdf-filter", MFD_CLOEXEC);
  bool made = exported >= 0 && seccomp_rule_add(context, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 0) == 0;
  for (const int call : {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    made = made && seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), call, 0) == 0;
  }
  made = made && seccomp_export_bpf(context, exported) == 0;
  seccomp_release(context);
  if (made) {
    const off_t size = ::lseek(exported, 0, SEEK_END);
    const auto count = static_cast<std::size_t>(std::max<off_t>(size, 0)) / sizeof(sock_filter);
    made = size > 0 && size % static_cast<off_t>(sizeof(sock_filter)) == 0 && count <= BPF_MAXINSNS;
    if (made) {
      program.resize(count);
      made = ::pread(exported, program.data(), static_cast<std::size_t>(size), 0) == size;
    }
  }
  if (exported >= 0) ::close(exported);
  if (!made) return std::unexpected(QStringLiteral("the network filter"));
  return program;
}

// Marks every descriptor above 2 to close at exec: what this program holds open never reaches the
// renderer, while QProcess's own pipe still reports an exec that fails.
bool closeInheritedDescriptors(int limit) {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
  if (errno != ENOSYS && errno != EINVAL) return false;
  for (int descriptor = 3; descriptor < limit; ++descriptor) {
    if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0 && errno != EBADF) return false;
  }
  return true;
}

}  // namespace

std::expected<PdfRendererConfinement, QString> PdfRendererConfinement::prepare(const QStringList& ownFiles) {
  PdfRendererConfinement confinement;
  auto filter = makeNetworkFilter();
  if (!filter) return std::unexpected(filter.error());
  confinement.filter_ = std::move(*filter);
  confinement.landlockAbi_ = landlockVersion();
  if (confinement.landlockAbi_ > 0) {
    auto ruleset = makeRuleset(confinement.landlockAbi_, ownFiles);
    if (!ruleset) return std::unexpected(ruleset.error());
    confinement.ruleset_ = *ruleset;
  }
  rlimit descriptors{};
  const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 ? descriptors.rlim_cur : kDescriptorLoopCap;
  confinement.descriptorLimit_ = static_cast<int>(std::min(limit, kDescriptorLoopCap));
  return confinement;
}

PdfRendererConfinement PdfRendererConfinement::withRefusedFilterForTesting() { return PdfRendererConfinement(); }

PdfRendererConfinement::PdfRendererConfinement(PdfRendererConfinement&& other) noexcept
    : filter_(std::move(other.filter_)),
      ruleset_(std::exchange(other.ruleset_, -1)),
      landlockAbi_(other.landlockAbi_),
      descriptorLimit_(other.descriptorLimit_) {}

PdfRendererConfinement& PdfRendererConfinement::operator=(PdfRendererConfinement&& other) noexcept {
  if (this != &other) {
    if (ruleset_ >= 0) ::close(ruleset_);
    filter_ = std::move(other.filter_);
    ruleset_ = std::exchange(other.ruleset_, -1);
    landlockAbi_ = other.landlockAbi_;
    descriptorLimit_ = other.descriptorLimit_;
  }
  return *this;
}

PdfRendererConfinement::~PdfRendererConfinement() {
  if (ruleset_ >= 0) ::close(ruleset_);
}

bool PdfRendererConfinement::enter() const noexcept {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  if (ruleset_ >= 0 && ::syscall(SYS_landlock_restrict_self, ruleset_, 0U) != 0) return false;
  if (!closeInheritedDescriptors(descriptorLimit_)) return false;
  // An empty program is one the kernel refuses.
  sock_fprog program{};
  program.len = static_cast<unsigned short>(filter_.size());
  program.filter = const_cast<sock_filter*>(filter_.data());
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

QString PdfRendererConfinement::description() const {
  const QString common =
      QStringLiteral("the PDF renderer runs with no new privileges, no inherited descriptors and no sockets (seccomp)");
  if (landlockAbi_ == 0)
    return common + QStringLiteral("; the kernel offers no Landlock, so its reading is not limited");
  return common +
         QStringLiteral(", reading only the system's folders and its own program (Landlock ABI %1)").arg(landlockAbi_);
}

}  // namespace corvane::app::desktop
