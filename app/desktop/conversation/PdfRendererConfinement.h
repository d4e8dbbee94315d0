#pragma once
// What the PDF renderer is left able to do: answer on its standard output, and little else. A file
// someone sent goes through the PDF engine there, so a memory fault it reaches should meet a process
// that gains no privileges, holds no descriptor of this program, opens no socket and, where the
// kernel offers Landlock, reads only the system's own folders and writes nowhere.
//
// Everything is made in this process before the fork (the filter as a BPF program, the Landlock
// ruleset as a descriptor): between fork and exec the child only makes system calls, since another
// thread of this program may hold the allocator's lock when it forks.
#include <linux/filter.h>

#include <expected>
#include <vector>

#include <QString>
#include <QStringList>

namespace corvane::app::desktop {

class PdfRendererConfinement {
 public:
  // The confinement for a renderer that reads and runs `ownFiles` (its program, files or folders) beside
  // the system's own folders. A kernel without Landlock is no failure: the rest applies. Fails, saying
  // which piece, when the filter or the ruleset cannot be made; nothing must then run.
  static std::expected<PdfRendererConfinement, QString> prepare(const QStringList& ownFiles);
  // One whose filter the kernel refuses, so that entering it fails.
  static PdfRendererConfinement withRefusedFilterForTesting();

  PdfRendererConfinement(PdfRendererConfinement&& other) noexcept;
  PdfRendererConfinement& operator=(PdfRendererConfinement&& other) noexcept;
  PdfRendererConfinement(const PdfRendererConfinement&) = delete;
  PdfRendererConfinement& operator=(const PdfRendererConfinement&) = delete;
  ~PdfRendererConfinement();

  // Confines the calling process, for good: no new privileges, the Landlock ruleset where there is one,
  // every descriptor above 2 closed at the coming exec, then the network filter. Only system calls, so
  // it may run between fork and exec. False when a step failed: the caller must then exit without
  // running anything.
  bool enter() const noexcept;

  // The Landlock ABI version that applies, 0 when the kernel offers none.
  int landlockAbi() const { return landlockAbi_; }
  // One line for the log saying what applies.
  QString description() const;

 private:
  PdfRendererConfinement() = default;

  std::vector<sock_filter> filter_;
  int ruleset_ = -1;
  int landlockAbi_ = 0;
  // The descriptors to mark when the kernel cannot mark a range at once.
  int descriptorLimit_ = 0;
};

}  // namespace corvane::app::desktop
