#include "driver/interrupt_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

namespace korvanth {

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// The installed object. A signal handler can reach nothing but static
// storage, so this one pointer is the only state kept at namespace scope;
// it is set and cleared by the object itself and read by the handler.
constinit std::atomic<InterruptCleanup*> gInstalledCleanup{nullptr};
static_assert(std::atomic<InterruptCleanup*>::is_always_lock_free, "the handler needs a lock-free pointer");

sigset_t handledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kHandledSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
  static_assert(std::size(kHandledSignals) == kSignalCount);
  InterruptCleanup* none = nullptr;
  if (!gInstalledCleanup.compare_exchange_strong(none, this)) return;
  installed_ = true;
  struct sigaction action {};
  action.sa_handler = &InterruptCleanup::handleSignal;
  // One handler at a time: a second signal waits until the first has
  // cleaned up, and then finds the process gone.
  action.sa_mask = handledSet();
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    if (sigaction(kHandledSignals[i], nullptr, &previous_[i]) != 0) continue;
    if (previous_[i].sa_handler == SIG_IGN) continue;
    replaced_[i] = sigaction(kHandledSignals[i], &action, nullptr) == 0;
  }
}

InterruptCleanup::~InterruptCleanup() {
  if (!installed_) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (replaced_[i]) sigaction(kHandledSignals[i], &previous_[i], nullptr);
  }
  gInstalledCleanup.store(nullptr);
}

void InterruptCleanup::track(Slot slot, int folder, const char* leaf) {
  InterruptCleanup* cleanup = gInstalledCleanup.load();
  if (cleanup == nullptr) return;
  Tracked& tracked = cleanup->tracked_[static_cast<int>(slot)];
  tracked.ready.store(0);
  const std::size_t length = std::strlen(leaf);
  if (length >= sizeof tracked.leaf) return;  // not a plain name; never tracked
  tracked.folder = folder;
  std::memcpy(tracked.leaf, leaf, length + 1);
  tracked.ready.store(1);
}

void InterruptCleanup::untrack(Slot slot) {
  InterruptCleanup* cleanup = gInstalledCleanup.load();
  if (cleanup != nullptr) cleanup->tracked_[static_cast<int>(slot)].ready.store(0);
}

void InterruptCleanup::removeTracked() {
  for (Tracked& tracked : tracked_) {
    if (tracked.ready.load() != 0) unlinkat(tracked.folder, tracked.leaf, 0);
  }
}

// Runs as a signal handler: only async-signal-safe calls from here on.
void InterruptCleanup::handleSignal(int signal) {
  InterruptCleanup* cleanup = gInstalledCleanup.load();
  if (cleanup != nullptr) cleanup->removeTracked();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  // The signal is held back while its handler runs; raised again and let
  // through, it ends the process with its default action.
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  _exit(128 + signal);  // only if the default action did not end the process
}

InterruptCleanup::Hold::Hold() {
  if (gInstalledCleanup.load() == nullptr) return;
  const sigset_t set = handledSet();
  active_ = sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
}

InterruptCleanup::Hold::~Hold() {
  if (active_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace korvanth
