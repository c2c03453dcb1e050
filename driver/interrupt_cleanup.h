// Removal of the program's temporary files when a run is interrupted.
//
// The archive and every extracted file are written under a hidden
// temporary name and get their real name only when they are whole. A user
// who stops the run (SIGINT, SIGTERM, SIGHUP) or a file size limit that
// cuts it short (SIGXFSZ) would otherwise leave that temporary behind. While
// an InterruptCleanup is installed, these signals remove the temporaries
// that are being written and then end the process as the signal itself
// would have: the default action is restored and the signal raised again,
// so that the exit status shows the signal and a shell that runs the
// program in a loop stops on Ctrl-C as it does for any other program.
//
// A signal that was ignored when the program started stays ignored (a run
// under nohup, or a caller that wants a failed write instead of SIGXFSZ):
// such a run then ends through its ordinary error paths, which remove the
// temporaries as well.
//
// Without an installed object, tracking is a no-op and no signal handling
// changes, so code that uses the output files as a library is unaffected.
#pragma once

#include <atomic>
#include <climits>

#include "platform/posix.h"

namespace korvanth {

class InterruptCleanup {
 public:
  // The temporaries one run writes at a time: the archive while packing,
  // the file being extracted while unpacking.
  enum class Slot { Archive, Extracted };

  // Installs the handlers, unless another object is installed already (then
  // this one does nothing).
  InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
  // Puts the previous handlers back.
  ~InterruptCleanup();

  bool installed() const { return installed_; }

  // From now on, an interruption removes the file `leaf` in the open folder
  // `folder`, which must stay open until untrack(). `leaf` is a plain name
  // of at most NAME_MAX bytes. No-op without an installed object.
  static void track(Slot slot, int folder, const char* leaf);
  static void untrack(Slot slot);

  // Keeps the handled signals back while it lives, so that a file is
  // created and tracked, or renamed or removed and untracked, in one step
  // as far as a signal can tell; a signal that came meanwhile takes effect
  // when the hold ends. No-op without an installed object.
  class Hold {
   public:
    Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    platform::SignalBlock block_;
  };

 private:
  // Removes what is tracked, then ends the process by the signal.
  static void handleSignal(int signal);
  void removeTracked();

  static constexpr int kSignalCount = 4;
  static constexpr int kSlotCount = 2;

  // A temporary as the handler sees it: the handler reads `folder` and
  // `leaf` only while `ready` is set, and they are written only while it
  // is clear, so it never sees a half-written name.
  struct Tracked {
    std::atomic<int> ready{0};
    int folder = -1;
    char leaf[NAME_MAX + 1] = {};
  };
  static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

  Tracked tracked_[kSlotCount];
  platform::SignalHandler handlers_[kSignalCount];
  bool installed_ = false;
};

}  // namespace korvanth
