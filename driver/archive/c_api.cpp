// The C interface of korvanth.h over the C++ one: a context keeps the
// options, the last message and the entries of the archive being built;
// every call catches whatever the C++ layer throws and returns a status.
#include "korvanth/korvanth.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "korvanth/korvanth.hpp"

namespace {

using korvanth::Status;

// The C values mirror the C++ ones; a new Status must be added to both.
static_assert(KORVANTH_OK == static_cast<int>(Status::Ok));
// These checks let fail(const Result&) and korvanth_status_string cast between the two enums
// without a translation table.
static_assert(KORVANTH_INVALID_ARGUMENT == static_cast<int>(Status::InvalidArgument));
static_assert(KORVANTH_NOT_AN_ARCHIVE == static_cast<int>(Status::NotAnArchive));
static_assert(KORVANTH_DAMAGED == static_cast<int>(Status::Damaged));
static_assert(KORVANTH_CHECKSUM_MISMATCH == static_cast<int>(Status::ChecksumMismatch));
static_assert(KORVANTH_DICTIONARY_MISMATCH == static_cast<int>(Status::DictionaryMismatch));
static_assert(KORVANTH_DICTIONARY_UNREADABLE == static_cast<int>(Status::DictionaryUnreadable));
static_assert(KORVANTH_BAD_CODEWORD == static_cast<int>(Status::BadCodeword));
static_assert(KORVANTH_OUT_OF_MEMORY == static_cast<int>(Status::OutOfMemory));
static_assert(KORVANTH_READ_FAILED == static_cast<int>(Status::ReadFailed));
static_assert(KORVANTH_INPUT_CHANGED == static_cast<int>(Status::InputChanged));
static_assert(KORVANTH_WRITE_FAILED == static_cast<int>(Status::WriteFailed));
static_assert(KORVANTH_TOO_LARGE == static_cast<int>(Status::TooLarge));
static_assert(KORVANTH_STOPPED == static_cast<int>(Status::Stopped));
// KORVANTH_INTERNAL_ERROR has no Status of its own and sits one past the last one, so this line
// has to name whichever Status is last.
static_assert(KORVANTH_INTERNAL_ERROR == static_cast<int>(Status::Stopped) + 1);

// An entry named by korvanth_archive_add and waiting for korvanth_archive_finish.
struct PendingEntry {
  std::string name;
  // Only a view: the caller's buffer must stay valid and unchanged until korvanth_archive_finish
  // has returned.
  std::span<const std::uint8_t> bytes;
};

// Views the caller's memory without copying it. A null `data` is fine only with `n` 0, which the
// calls below check first.
std::span<const std::uint8_t> bytesAt(const void* data, std::size_t n) {
  return {static_cast<const std::uint8_t*>(data), n};
}

// An entry's bytes gathered as they are decoded, handed to the caller's
// function once the reader commits them (whole and matching their digest).
class CallbackTarget final : public korvanth::EntryTarget {
 public:
  CallbackTarget(korvanth_entry_fn fn, void* user) : fn_(fn), user_(user) {}

  // One target serves all entries of an extraction, and commit leaves the bytes in place, so they
  // have to be dropped here before the next entry adds its own.
  void begin(const std::string& name) {
    name_ = name;
    bytes_.clear();
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  // The name and bytes passed to the callback live in buffers that the next entry reuses, so the
  // callback must copy what it wants to keep. An empty entry arrives as a null pointer with size
  // 0. A non-zero return becomes Status::Stopped.
  korvanth::Result commit() override {
    if (fn_(user_, name_.c_str(), bytes_.empty() ? nullptr : bytes_.data(), bytes_.size()) != 0) {
      return {Status::Stopped, "stopped by the entry callback"};
    }
    return {};
  }
  void discard() override { bytes_.clear(); }

 private:
  korvanth_entry_fn fn_;
  void* user_;
  std::string name_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// State kept between calls. The options are read when an archive is built or opened, so a setter
// affects later calls, including a finish whose entries were added before it. `message` holds the
// text of the last failure and is emptied by a success.
struct korvanth_ctx {
  korvanth::Options options;
  std::vector<PendingEntry> entries;
  std::string message;

  // Reading takes only the dictionary path from the options; level, format and filter are not
  // passed on.
  korvanth::ReaderOptions readerOptions() const {
    korvanth::ReaderOptions reader;
    reader.dictionaryPath = options.dictionaryPath;
    return reader;
  }

  // Returns the status it was given, so a call can record its message and return in one statement.
  // Trailing newlines are cut because some messages are console lines: "Out of memory\n" is kept
  // as "Out of memory".
  korvanth_status fail(korvanth_status status, const std::string& text) {
    try {
      message = text;
      while (!message.empty() && message.back() == '\n') message.pop_back();
    } catch (...) {
      // Copying the text can itself run out of memory; the message is then lost, but the status
      // still reaches the caller.
      message.clear();
    }
    return status;
  }
  korvanth_status fail(const korvanth::Result& result) {
    try {
      return fail(static_cast<korvanth_status>(result.status()), result.message());
    } catch (...) {
      // Reached when the message could not be fetched or converted; the status is passed on with
      // an empty text.
      return fail(static_cast<korvanth_status>(result.status()), std::string());
    }
  }
  korvanth_status succeed() {
    message.clear();
    return KORVANTH_OK;
  }
  // For the exception that is being handled.
  korvanth_status failOnException() {
    try {
      // Rethrows the current exception to sort it by type, so this may only run inside a catch
      // block: with no exception being handled, a bare throw ends the program. bad_alloc derives
      // from std::exception and must be caught before it.
      throw;
    } catch (const std::bad_alloc&) {
      return fail(KORVANTH_OUT_OF_MEMORY, "out of memory");
    } catch (const std::exception& error) {
      return fail(KORVANTH_INTERNAL_ERROR, error.what());
    } catch (...) {
      return fail(KORVANTH_INTERNAL_ERROR, "unexpected failure");
    }
  }
};

namespace {

// A malloc'ed copy of `bytes` (a valid pointer also when empty), or nullptr.
void* mallocCopy(const std::vector<std::uint8_t>& bytes) {
  // malloc(0) may return nullptr, which handOver would take for a lack of memory, so an empty
  // result still asks for one byte.
  void* buffer = std::malloc(bytes.empty() ? 1 : bytes.size());
  if (buffer != nullptr && !bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return buffer;
}

// Clears the output pair, then checks the common arguments.
bool outputReady(void** out, std::size_t* out_size) {
  // Runs even when the call is about to fail, so after an error the caller finds a null pointer
  // and size 0 instead of stale values.
  if (out != nullptr) *out = nullptr;
  if (out_size != nullptr) *out_size = 0;
  return out != nullptr && out_size != nullptr;
}

// Copies the result into malloc memory, since the vector frees its own storage when it goes out of
// scope. The caller owns the copy and releases it with korvanth_free_buffer. The output pair must
// have passed outputReady; it stays null and 0 if the copy fails.
korvanth_status handOver(korvanth_ctx* ctx, const std::vector<std::uint8_t>& bytes, void** out,
                         std::size_t* out_size) {
  void* buffer = mallocCopy(bytes);
  if (buffer == nullptr) return ctx->fail(KORVANTH_OUT_OF_MEMORY, "out of memory");
  *out = buffer;
  *out_size = bytes.size();
  return ctx->succeed();
}

}  // namespace

extern "C" {

// The nothrow form gives nullptr when the context cannot be allocated, where plain new would throw
// into C code.
korvanth_ctx* korvanth_create(void) { return new (std::nothrow) korvanth_ctx(); }

// Entries still pending are forgotten; their data belongs to the caller and is not freed. A null
// context is accepted.
void korvanth_free(korvanth_ctx* ctx) { delete ctx; }

korvanth_status korvanth_set_level(korvanth_ctx* ctx, int level) {
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  // A refused level leaves the earlier one in force.
  if (level < 0 || level > 9) return ctx->fail(KORVANTH_INVALID_ARGUMENT, "the level must be 0 to 9");
  ctx->options.level = level;
  return ctx->succeed();
}

korvanth_status korvanth_set_format(korvanth_ctx* ctx, int format) {
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  if (format < 1 || format > 2) return ctx->fail(KORVANTH_INVALID_ARGUMENT, "the format must be 1 or 2");
  ctx->options.format = format;
  return ctx->succeed();
}

korvanth_status korvanth_set_executable_filter(korvanth_ctx* ctx, int enabled) {
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  ctx->options.executableFilter = enabled != 0;
  return ctx->succeed();
}

korvanth_status korvanth_set_dictionary(korvanth_ctx* ctx, const char* path_or_null) {
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  try {
    // A std::string must not be built from a null pointer, hence the test. The path is copied, so
    // the caller may release it, and nothing is opened here: an unreadable dictionary does not
    // show up in this call.
    ctx->options.dictionaryPath = path_or_null != nullptr ? path_or_null : "";
    return ctx->succeed();
  } catch (...) {
    return ctx->failOnException();
  }
}

const char* korvanth_status_string(korvanth_status status) {
  // Answered before the cast below, because no Status has this value.
  if (status == KORVANTH_INTERNAL_ERROR) return "internal error";
  if (status < KORVANTH_OK || status > KORVANTH_INTERNAL_ERROR) return "unknown status";
  return korvanth::statusText(static_cast<Status>(status));
}

// The text belongs to the context: the next call that sets or clears the message, or
// korvanth_free, can invalidate the pointer.
const char* korvanth_last_message(const korvanth_ctx* ctx) {
  return ctx != nullptr ? ctx->message.c_str() : "";
}

// Builds an archive of one entry straight from `src`; entries waiting from korvanth_archive_add
// are neither used nor dropped.
korvanth_status korvanth_compress(korvanth_ctx* ctx, const void* src, size_t n, const char* name, void** out,
                                  size_t* out_size) {
  // Comes before the context check so that the outputs are cleared for a null context too.
  const bool ready = outputReady(out, out_size);
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  if (!ready || name == nullptr || (src == nullptr && n != 0)) {
    return ctx->fail(KORVANTH_INVALID_ARGUMENT, "a NULL argument");
  }
  try {
    std::vector<std::uint8_t> archive;
    if (korvanth::Result result = korvanth::compress(bytesAt(src, n), name, ctx->options, archive); !result) {
      return ctx->fail(result);
    }
    return handOver(ctx, archive, out, out_size);
  } catch (...) {
    return ctx->failOnException();
  }
}

korvanth_status korvanth_decompress(korvanth_ctx* ctx, const void* archive, size_t n, void** out, size_t* out_size) {
  const bool ready = outputReady(out, out_size);
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  if (!ready || (archive == nullptr && n != 0)) return ctx->fail(KORVANTH_INVALID_ARGUMENT, "a NULL argument");
  try {
    std::vector<std::uint8_t> bytes;
    // The nullptr declines the entry's name. An archive that does not hold exactly one entry is
    // refused with InvalidArgument; korvanth_archive_extract is the call for those.
    if (korvanth::Result result = korvanth::decompress(bytesAt(archive, n), bytes, nullptr, ctx->readerOptions());
        !result) {
      return ctx->fail(result);
    }
    return handOver(ctx, bytes, out, out_size);
  } catch (...) {
    return ctx->failOnException();
  }
}

// Buffers must come back through here, so that they are freed by the same C runtime that
// mallocHandled them in mallocCopy.
void korvanth_free_buffer(void* buffer) { std::free(buffer); }

korvanth_status korvanth_archive_add(korvanth_ctx* ctx, const char* name, const void* data, size_t n) {
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  if (name == nullptr || (data == nullptr && n != 0)) return ctx->fail(KORVANTH_INVALID_ARGUMENT, "a NULL argument");
  try {
    // The name is copied, the data is not. If the list cannot grow, it keeps the entries it had.
    ctx->entries.push_back({name, bytesAt(data, n)});
    return ctx->succeed();
  } catch (...) {
    return ctx->failOnException();
  }
}

korvanth_status korvanth_archive_finish(korvanth_ctx* ctx, void** out, size_t* out_size) {
  const bool ready = outputReady(out, out_size);
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  std::vector<PendingEntry> entries;
  // Taking the list out before the remaining checks leaves the context with no pending entries
  // whatever happens next, so after a failed finish they must all be added again. The options
  // stay.
  entries.swap(ctx->entries);
  if (!ready) return ctx->fail(KORVANTH_INVALID_ARGUMENT, "a NULL argument");
  try {
    korvanth::ArchiveWriter writer(ctx->options);
    for (PendingEntry& entry : entries) {
      // The first entry refused ends the build, and its message is the one reported.
      if (korvanth::Result added = writer.add(std::move(entry.name), entry.bytes); !added) return ctx->fail(added);
    }
    korvanth::MemorySink sink;
    if (korvanth::Result finished = writer.finish(sink); !finished) return ctx->fail(finished);
    return handOver(ctx, sink.bytes(), out, out_size);
  } catch (...) {
    return ctx->failOnException();
  }
}

korvanth_status korvanth_archive_extract(korvanth_ctx* ctx, const void* archive, size_t n, korvanth_entry_fn fn,
                                         void* user) {
  if (ctx == nullptr) return KORVANTH_INVALID_ARGUMENT;
  if (fn == nullptr || (archive == nullptr && n != 0)) return ctx->fail(KORVANTH_INVALID_ARGUMENT, "a NULL argument");
  try {
    korvanth::MemorySource source(bytesAt(archive, n));
    korvanth::ArchiveReader reader(source, ctx->readerOptions());
    // Declared outside the lambda because the reader writes to it after the lambda has returned.
    CallbackTarget target(fn, user);
    const korvanth::Result result = reader.extract([&](const korvanth::EntryInfo& entry) {
      target.begin(entry.name);
      return korvanth::EntryChoice::write(target);
    });
    // Entries already handed to the callback stay delivered when a later one fails, so the caller
    // must check this status before relying on the set being complete.
    if (!result) return ctx->fail(result);
    return ctx->succeed();
  } catch (...) {
    return ctx->failOnException();
  }
}

}  // extern "C"
