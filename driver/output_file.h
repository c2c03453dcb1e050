// Files the program creates: extracted files and the archive. Either is
// written under a hidden temporary name (".<name>.XXXXXX") in the folder
// of its final place and gets its real name only when it is complete,
// through a rename that never replaces anything that exists. Until then it
// is removed again on every way out: an error, the end of the object, or an
// interruption while an InterruptCleanup is installed. So nothing partial
// ever stands under a real name, and nothing that exists is overwritten or
// written through.
#pragma once

#include <cstdio>
#include <string>

#include "driver/interrupt_cleanup.h"
#include "platform/posix.h"

namespace korvanth {

// Something of that name exists, a file, a folder or a link (even a
// dangling one).
bool pathExists(const std::string& path);

enum class CommitResult {
  Done,
  WriteFailed,  // the data did not all reach the file, or the rename failed
  NameTaken,    // something of the real name appeared while it was written
};

// An extracted file while it is written.
class OutputFile {
 public:
  enum class Status { Created, Exists, Failed };

  // Creates the missing folders of `name`, without following a link at any
  // folder on the way, and then the temporary file in the last folder,
  // exclusively and without following a link. Exists when something of the
  // name is there already; nothing is created then.
  explicit OutputFile(std::string name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();

  Status status() const { return status_; }
  std::FILE* stream() const { return file_; }
  // The temporary file's path, the folder part as in the real name.
  std::string temporaryName() const;

  // Flushes and closes the file, checking for failed writes, and gives it
  // its real name unless something of that name appeared meanwhile. On
  // every result but Done the temporary file is removed.
  CommitResult commit();
  // Removes the temporary file now.
  void discard();

 private:
  std::string name_;
  platform::FileHandle folder_;  // the folder that holds the file, open
  std::string leaf_;           // the real name in it
  std::string temporaryLeaf_;  // the temporary name in it
  std::FILE* file_ = nullptr;
  Status status_ = Status::Failed;
};

// The archive while it is written.
class ArchiveFile {
 public:
  using CommitResult = korvanth::CommitResult;

  // Creates a uniquely named temporary file in the folder of `archiveName`.
  explicit ArchiveFile(std::string archiveName);
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~ArchiveFile();

  bool created() const { return file_ != nullptr; }
  std::FILE* stream() const { return file_; }
  std::string temporaryName() const;

  // Flushes the temporary file to the disk, closes it and gives it the
  // archive's name, unless something of that name appeared meanwhile. On
  // every result but Done the temporary file is removed.
  CommitResult commit();
  void discard();

 private:
  std::string archiveName_;
  std::string folderPrefix_;  // the folder part of the name, with its '/'
  platform::FileHandle folder_;
  std::string leaf_;
  std::string temporaryLeaf_;
  std::FILE* file_ = nullptr;
};

}  // namespace korvanth
