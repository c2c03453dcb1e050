/*
 * Looks at what a path names and reads regular files, either whole into memory or by offset
 * through an open handle. The whole read checks the kind by name before opening and again on the
 * handle, since the name may change in between. DiskInput opens its file once, in the constructor;
 * its later size checks and reads use that handle, so they stay with the same file if the name is
 * replaced.
 */
#include "driver/input_file.h"

namespace korvanth {

PathLook lookAtPath(const std::string& path) {
  // The size test keeps the last character, so "//" becomes "/" and not an empty name.
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return platform::pathFacts(name);
}

InputFile readInputFile(const std::string& path, std::int64_t maxBytes) {
  InputFile result;
  const PathLook look = lookAtPath(path);
  if (look.kind == PathLook::Kind::Missing) return result;
  if (look.kind != PathLook::Kind::Regular) {
    result.status = InputFile::Status::NotRegular;
    return result;
  }
  // Opening never waits (should the name have become a FIFO meanwhile, it
  // is refused after the open) and never follows a symbolic link.
  const platform::FileHandle file = platform::openReadOnlyNoFollow(path);
  // The status still has its default here, so a failed open is reported as NotFound whatever the
  // cause.
  if (!file.valid()) return result;
  const platform::FileFacts opened = platform::fileFacts(file.get());
  if (opened.kind == PathLook::Kind::Missing) {
    result.status = InputFile::Status::ReadError;
    return result;
  }
  if (opened.kind != PathLook::Kind::Regular) {
    result.status = InputFile::Status::NotRegular;
    return result;
  }
  if (opened.size > maxBytes) {
    result.status = InputFile::Status::TooLarge;
    return result;
  }
  // Read up to the end: the size seen above may have changed.
  switch (platform::readToEnd(file.get(), opened.size, maxBytes, result.bytes)) {
    case platform::ReadResult::Done: result.status = InputFile::Status::Read; break;
    case platform::ReadResult::Failed: result.status = InputFile::Status::ReadError; break;
    case platform::ReadResult::TooLarge: result.status = InputFile::Status::TooLarge; break;
  }
  return result;
}

std::int64_t regularFileSize(const std::string& path) {
  const platform::FileFacts facts = platform::targetFacts(path);
  return facts.kind == PathLook::Kind::Regular ? facts.size : -1;
}

DiskInput::DiskInput(const std::string& path, std::int64_t expectedSize)
    : file_(platform::openReadOnlyNoFollow(path)), expectedSize_(expectedSize) {
  const platform::FileFacts facts = platform::fileFacts(file_.get());
  regular_ = file_.valid() && facts.kind == PathLook::Kind::Regular;
  if (regular_) {
    device_ = facts.device;
    inode_ = facts.inode;
  }
}

std::int64_t DiskInput::sizeNow() const {
  const platform::FileFacts facts = platform::fileFacts(file_.get());
  return facts.kind == PathLook::Kind::Missing ? -1 : facts.size;
}

bool DiskInput::endsAtSize() {
  std::uint8_t probe = 0;
  // Zero bytes alone could also mean a failed read, so the flag must be clear too. For a file that
  // is not regular, readAt gives 0 without reading and this is true, so regular() has to be
  // checked first.
  return readAt(expectedSize_, std::span<std::uint8_t>(&probe, 1)) == 0 && !readFailed_;
}

std::size_t DiskInput::readAt(std::int64_t offset, std::span<std::uint8_t> into) {
  if (!regular_) return 0;
  return platform::readAt(file_.get(), offset, into, readFailed_);
}

}  // namespace korvanth
