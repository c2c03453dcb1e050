#include "driver/interrupt_cleanup.h"

#include <cstring>
#include <iterator>

namespace korvanth {

namespace {

constexpr int kHandledSignals[] = {platform::kSignalInterrupt, platform::kSignalTerminate, platform::kSignalHangUp,
                                   platform::kSignalFileSizeLimit};

// The installed object. A signal handler can reach nothing but static
// storage, so this one pointer is the only state kept at namespace scope;
// it is set and cleared by the object itself and read by the handler.
constinit std::atomic<InterruptCleanup*> gInstalledCleanup{nullptr};
static_assert(std::atomic<InterruptCleanup*>::is_always_lock_free, "the handler needs a lock-free pointer");

platform::SignalSet handledSet() { return platform::SignalSet(kHandledSignals); }

}  // namespace

InterruptCleanup::InterruptCleanup() {
  static_assert(std::size(kHandledSignals) == kSignalCount);
  InterruptCleanup* none = nullptr;
  if (!gInstalledCleanup.compare_exchange_strong(none, this)) return;
  installed_ = true;
  // One handler at a time: a second signal waits until the first has
  // cleaned up, and then finds the process gone. A signal ignored now
  // stays ignored.
  const platform::SignalSet heldBack = handledSet();
  for (int i = 0; i < kSignalCount; ++i) {
    handlers_[i].install(kHandledSignals[i], &InterruptCleanup::handleSignal, heldBack);
  }
}

InterruptCleanup::~InterruptCleanup() {
  if (!installed_) return;
  for (platform::SignalHandler& handler : handlers_) handler.restore();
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
    if (tracked.ready.load() != 0) platform::removeAt(tracked.folder, tracked.leaf);
  }
}

// Runs as a signal handler: only async-signal-safe calls from here on.
void InterruptCleanup::handleSignal(int signal) {
  InterruptCleanup* cleanup = gInstalledCleanup.load();
  if (cleanup != nullptr) cleanup->removeTracked();
  platform::endBySignal(signal);
}

InterruptCleanup::Hold::Hold() : block_(handledSet(), gInstalledCleanup.load() != nullptr) {}

InterruptCleanup::Hold::~Hold() = default;

}  // namespace korvanth
