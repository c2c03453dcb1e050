// Runs a change to the test folder at the moment a packing run there has
// gathered its files: when the hidden temporary archive ".a.kv.*" appears.
// The folder is watched from construction, so construct it before starting
// the program; the destructor waits for the change (or for the patience to
// run out when the program never gets there).
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvanth::testing {

class WhenArchiveAppears {
 public:
  WhenArchiveAppears(const std::filesystem::path& folder, std::function<void()> change, int patienceMs)
      : watch_(inotify_init1(IN_CLOEXEC)), patienceMs_(patienceMs) {
    if (watch_ < 0 || inotify_add_watch(watch_, folder.c_str(), IN_CREATE) < 0)
      throw std::runtime_error("inotify failed");
    thread_ = std::thread([this, change = std::move(change)] {
      if (awaitTemporaryArchive()) change();
    });
  }
  ~WhenArchiveAppears() {
    thread_.join();
    close(watch_);
  }
  WhenArchiveAppears(const WhenArchiveAppears&) = delete;
  WhenArchiveAppears& operator=(const WhenArchiveAppears&) = delete;

 private:
  bool awaitTemporaryArchive() {
    pollfd ready{watch_, POLLIN, 0};
    while (poll(&ready, 1, patienceMs_) > 0) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name).starts_with(".a.kv.")) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

  int watch_;
  int patienceMs_;
  std::thread thread_;
};

}  // namespace korvanth::testing
