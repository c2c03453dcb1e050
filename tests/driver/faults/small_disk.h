// A small tmpfs mounted on a fresh folder, to run the program against a
// full disk. Mounting needs privileges: when it is refused, mounted() is
// false and the test skips.
#pragma once

#include <sys/mount.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/driver/faults/program_process.h"

namespace korvanth::faults {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return folder_.path(); }

  // Fills the disk with a file until at most `room` bytes are left.
  void fillLeaving(std::size_t room) {
    const fs::space_info space = fs::space(path());
    if (space.available <= room) return;
    writeBytes(path() / "filler", Bytes(space.available - room, 0x55));
  }

 private:
  ScratchFolder folder_;
  bool mounted_ = false;
};

}  // namespace korvanth::faults
