// Files the program creates: extracted files, made exclusively (never
// replacing or following anything that exists) in folders created as
// needed, and the archive, written under a temporary name beside its final
// place and moved there only when it is complete. Either is removed again
// unless it is finished successfully.
#pragma once

#include <cstdio>
#include <string>

namespace korvanth {

// Something of that name exists, a file, a folder or a link (even a
// dangling one).
bool pathExists(const std::string& path);

// An extracted file while it is written.
class OutputFile {
 public:
  enum class Status { Created, Exists, Failed };

  // Creates the missing folders of `name` and then the file itself,
  // exclusively and without following a link, neither at the file nor at
  // any folder on the way.
  explicit OutputFile(std::string name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the file unless finish() succeeded.
  ~OutputFile();

  Status status() const { return status_; }
  std::FILE* stream() const { return file_; }
  // Closes the file; false when the close reports a failed write.
  bool finish();

 private:
  std::string name_;
  int folder_ = -1;   // the folder that holds the file, open
  std::string leaf_;  // the file's name in it
  std::FILE* file_ = nullptr;
  Status status_ = Status::Failed;
  bool finished_ = false;
};

// The archive while it is written.
class ArchiveFile {
 public:
  // Creates a uniquely named temporary file in the folder of `archiveName`.
  explicit ArchiveFile(std::string archiveName);
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  // Removes the temporary file unless commit() succeeded.
  ~ArchiveFile();

  bool created() const { return file_ != nullptr; }
  std::FILE* stream() const { return file_; }
  const std::string& temporaryName() const { return temporaryName_; }

  enum class CommitResult { Done, WriteFailed, NameTaken };
  // Closes the temporary file and gives it the archive's name, unless
  // something of that name appeared meanwhile.
  CommitResult commit();

 private:
  std::string archiveName_;
  std::string temporaryName_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace korvanth
