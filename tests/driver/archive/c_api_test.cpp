// The C interface: buffers and archives round trip and give the C++
// interface's bytes, damage and a missing dictionary come back as statuses
// with a message, and bad arguments are refused without touching anything.
#include "korvanth/korvanth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvanth/korvanth.hpp"

namespace {

const char* const kDictionary = KORVANTH_SOURCE_DIR "/data/tindra.dic";

using Bytes = std::vector<std::uint8_t>;

// Lets unique_ptr give a context back to the library, also when an ASSERT leaves a test early.
struct ContextDeleter {
  void operator()(korvanth_ctx* ctx) const { korvanth_free(ctx); }
};
using Context = std::unique_ptr<korvanth_ctx, ContextDeleter>;

// EXPECT is used here because ASSERT returns without a value, which does not compile in a function
// that has to return one.
Context makeContext(int level = 0) {
  Context ctx(korvanth_create());
  EXPECT_NE(ctx, nullptr);
  EXPECT_EQ(korvanth_set_dictionary(ctx.get(), kDictionary), KORVANTH_OK);
  EXPECT_EQ(korvanth_set_level(ctx.get(), level), KORVANTH_OK);
  return ctx;
}

Bytes textBytes(const std::string& line, int repeats) {
  Bytes bytes;
  for (int i = 0; i < repeats; ++i) bytes.insert(bytes.end(), line.begin(), line.end());
  return bytes;
}

// A linear congruential generator modulo 2^32, so the same n and seed give the same bytes in each
// run. The byte comes from bits 23 to 30, because the low bits of such a generator repeat after
// short periods.
Bytes noiseBytes(std::size_t n, std::uint32_t seed) {
  Bytes bytes(n);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 23);
  }
  return bytes;
}

// A buffer the library allocated, freed with korvanth_free_buffer.
struct Buffer {
  void* data = nullptr;
  std::size_t size = 0;
  // Also runs after failed calls, with data still null. One Buffer serves one successful call: a
  // second would overwrite the pointer and leak the first block, and a copied Buffer would free
  // the same block twice.
  ~Buffer() { korvanth_free_buffer(data); }
  Bytes bytes() const {
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return Bytes(begin, begin + size);
  }
};

TEST(CApi, BufferRoundTripGivesTheBytesOfTheCppInterface) {
  const Bytes input = textBytes("The library packs what the program packs, byte for byte.\n", 40);
  struct Case {
    int level;
    int filter;
    int format;
  };
  // Each case gets a fresh context, so no setting carries over from the one before.
  for (const Case c : {Case{0, 0, 1}, Case{1, 1, 1}, Case{1, 1, 2}}) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " filter " + std::to_string(c.filter) + " format " +
                 std::to_string(c.format));
    Context ctx = makeContext(c.level);
    ASSERT_EQ(korvanth_set_executable_filter(ctx.get(), c.filter), KORVANTH_OK);
    ASSERT_EQ(korvanth_set_format(ctx.get(), c.format), KORVANTH_OK);
    Buffer archive;
    ASSERT_EQ(korvanth_compress(ctx.get(), input.data(), input.size(), "notes.txt", &archive.data, &archive.size),
              KORVANTH_OK)
        << korvanth_last_message(ctx.get());
    EXPECT_STREQ(korvanth_last_message(ctx.get()), "");

    // These options have to mirror the context's settings one by one: level, filter flag and
    // format all show in the archive's first line, so a mismatch would already make the bytes
    // differ there.
    korvanth::Options options;
    options.level = c.level;
    options.executableFilter = c.filter != 0;
    options.format = c.format;
    options.dictionaryPath = kDictionary;
    Bytes expected;
    ASSERT_TRUE(korvanth::compress(input, "notes.txt", options, expected));
    EXPECT_EQ(archive.bytes(), expected);

    Buffer output;
    ASSERT_EQ(korvanth_decompress(ctx.get(), archive.data, archive.size, &output.data, &output.size), KORVANTH_OK)
        << korvanth_last_message(ctx.get());
    EXPECT_EQ(output.bytes(), input);
  }
}

TEST(CApi, EmptyBufferRoundTrips) {
  Context ctx = makeContext();
  Buffer archive;
  // A null pointer is accepted together with size 0; BadArgumentsAreRefused has the same pointer
  // refused with size 1.
  ASSERT_EQ(korvanth_compress(ctx.get(), nullptr, 0, "empty", &archive.data, &archive.size), KORVANTH_OK);
  Buffer output;
  // A wrong start value, so the 0 expected below must have been written by the call.
  output.size = 99;
  ASSERT_EQ(korvanth_decompress(ctx.get(), archive.data, archive.size, &output.data, &output.size), KORVANTH_OK);
  // Success gives a pointer even for no bytes, which tells an empty result from a failed call.
  EXPECT_NE(output.data, nullptr);
  EXPECT_EQ(output.size, 0u);
}

struct Collected {
  std::vector<std::string> names;
  std::vector<Bytes> data;
  std::size_t stopAfter = 0;  // 0: never
};

// Callback for korvanth_archive_extract, with user pointing at the Collected to fill. Name and
// bytes are copied, so the tests do not depend on the library's memory once the call returns.
int collect(void* user, const char* name, const void* data, size_t size) {
  auto& collected = *static_cast<Collected*>(user);
  collected.names.emplace_back(name);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  collected.data.emplace_back(begin, begin + size);
  // The name is added before the comparison, so the count is at least 1 and a stopAfter of 0
  // cannot match. With stopAfter 1 the first entry already returns 1, which stops the extraction.
  return collected.names.size() == collected.stopAfter ? 1 : 0;
}

class CApiArchive : public ::testing::Test {
 protected:
  // Runs before each test: korvanth_archive_add gathers the entries in the context, and
  // korvanth_archive_finish turns them into one archive. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    ctx_ = makeContext(1);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      ASSERT_EQ(korvanth_archive_add(ctx_.get(), names_[i], contents_[i].data(), contents_[i].size()), KORVANTH_OK);
    }
    ASSERT_EQ(korvanth_archive_finish(ctx_.get(), &archive_.data, &archive_.size), KORVANTH_OK)
        << korvanth_last_message(ctx_.get());
  }

  Context ctx_;
  // names_ and contents_ belong together by index. The noise stands between the two texts so that
  // the archive's order differs from the order of adding.
  std::vector<const char*> names_ = {"a.txt", "b.bin", "dir/c.txt"};
  std::vector<Bytes> contents_ = {textBytes("alpha beta gamma delta\n", 30), noiseBytes(2000, 7),
                                  textBytes("one two three four five six\n", 25)};
  Buffer archive_;
};

TEST_F(CApiArchive, EveryEntryComesBackInTheArchiveOrder) {
  // The order the C++ reader lists is the archive's: text before the rest.
  const Bytes bytes = archive_.bytes();
  korvanth::MemorySource source(bytes);
  korvanth::ArchiveReader reader(source);
  ASSERT_TRUE(reader.open());
  std::vector<std::string> order;
  for (const korvanth::EntryInfo& entry : reader.info().entries) order.push_back(entry.name);
  EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "dir/c.txt", "b.bin"}));

  Collected collected;
  ASSERT_EQ(korvanth_archive_extract(ctx_.get(), archive_.data, archive_.size, collect, &collected), KORVANTH_OK)
      << korvanth_last_message(ctx_.get());
  ASSERT_EQ(collected.names, order);
  EXPECT_EQ(collected.data[0], contents_[0]);
  // dir/c.txt was added third but comes second in the archive, so the indices cross here.
  EXPECT_EQ(collected.data[1], contents_[2]);
  EXPECT_EQ(collected.data[2], contents_[1]);
}

TEST_F(CApiArchive, FinishForgetsTheEntriesAndACallbackCanStop) {
  // The entries went with the first finish: a second one does not hold them again.
  Buffer again;
  // Finishing without entries may fail or may give an archive; if it succeeds, that archive must
  // hold nothing.
  if (korvanth_archive_finish(ctx_.get(), &again.data, &again.size) == KORVANTH_OK) {
    Collected none;
    ASSERT_EQ(korvanth_archive_extract(ctx_.get(), again.data, again.size, collect, &none), KORVANTH_OK);
    EXPECT_TRUE(none.names.empty());
  }

  Collected collected;
  collected.stopAfter = 1;
  EXPECT_EQ(korvanth_archive_extract(ctx_.get(), archive_.data, archive_.size, collect, &collected), KORVANTH_STOPPED);
  EXPECT_EQ(collected.names.size(), 1u);
}

TEST_F(CApiArchive, DamagedArchivesGiveAStatusAndAMessage) {
  const Bytes good = archive_.bytes();
  struct Damage {
    const char* what;
    Bytes bytes;
    korvanth_status expected;  // KORVANTH_OK: any failure will do
  };
  Bytes flipped = good;
  flipped[good.size() * 3 / 4] ^= 0x10;
  Bytes foreign = good;
  foreign[0] = 'X';
  const std::vector<Damage> damages = {
      {"a flipped byte in the coded stream", flipped, KORVANTH_OK},
      {"the last bytes cut", Bytes(good.begin(), good.end() - 5), KORVANTH_OK},
      {"half the archive", Bytes(good.begin(), good.begin() + good.size() / 2), KORVANTH_OK},
      {"another first byte", foreign, KORVANTH_NOT_AN_ARCHIVE},
      {"nothing", Bytes(), KORVANTH_NOT_AN_ARCHIVE},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    Collected collected;
    const korvanth_status status =
        korvanth_archive_extract(ctx_.get(), damage.bytes.data(), damage.bytes.size(), collect, &collected);
    // Checked on its own because KORVANTH_OK in expected only says that no particular status is
    // required.
    EXPECT_NE(status, KORVANTH_OK);
    if (damage.expected != KORVANTH_OK) {
      EXPECT_EQ(status, damage.expected) << korvanth_status_string(status);
    }
    EXPECT_STRNE(korvanth_last_message(ctx_.get()), "");
    // No entry that failed its check is handed over.
    for (std::size_t i = 0; i < collected.names.size(); ++i) {
      // Entries read before the damage was met may already have reached the callback. They are
      // looked up by name, since a place in the archive is not an index into contents_.
      const auto at = std::find(names_.begin(), names_.end(), collected.names[i]) - names_.begin();
      EXPECT_EQ(collected.data[i], contents_[at]) << collected.names[i];
    }
  }
}

TEST(CApi, DamagedBufferIsRefusedWithAMessage) {
  Context ctx = makeContext();
  const Bytes input = noiseBytes(3000, 3);
  Buffer archive;
  ASSERT_EQ(korvanth_compress(ctx.get(), input.data(), input.size(), "noise", &archive.data, &archive.size),
            KORVANTH_OK);
  Bytes damaged = archive.bytes();
  damaged[damaged.size() * 3 / 4] ^= 0x01;
  Buffer output;
  // This address did not come from the library, so if the call left it in place the destructor
  // would hand it to korvanth_free_buffer.
  output.data = &output;  // must be cleared
  output.size = 1;
  const korvanth_status status = korvanth_decompress(ctx.get(), damaged.data(), damaged.size(), &output.data, &output.size);
  EXPECT_NE(status, KORVANTH_OK);
  EXPECT_EQ(output.data, nullptr);
  EXPECT_EQ(output.size, 0u);
  EXPECT_STRNE(korvanth_last_message(ctx.get()), "");
}

TEST(CApi, MissingDictionaryIsReportedAsUnreadable) {
  Context ctx = makeContext();
  // Setting the path succeeds even though no such file exists; the error comes from the call that
  // needs the words.
  ASSERT_EQ(korvanth_set_dictionary(ctx.get(), "/nonexistent/korvanth/tindra.dic"), KORVANTH_OK);
  const Bytes input = textBytes("words that the transform would replace\n", 10);
  Buffer archive;
  EXPECT_EQ(korvanth_compress(ctx.get(), input.data(), input.size(), "t.txt", &archive.data, &archive.size),
            KORVANTH_DICTIONARY_UNREADABLE);
  EXPECT_EQ(archive.data, nullptr);
  EXPECT_NE(std::string(korvanth_last_message(ctx.get())).find("dictionary"), std::string::npos)
      << korvanth_last_message(ctx.get());
  // Adding succeeds as well, and finish reports the error. The archive Buffer can be used again
  // because the failed call left its pointer null.
  ASSERT_EQ(korvanth_archive_add(ctx.get(), "t.txt", input.data(), input.size()), KORVANTH_OK);
  EXPECT_EQ(korvanth_archive_finish(ctx.get(), &archive.data, &archive.size), KORVANTH_DICTIONARY_UNREADABLE);
}

TEST(CApi, BadArgumentsAreRefused) {
  Context ctx = makeContext();
  const char byte = 'x';
  void* out = nullptr;
  std::size_t size = 0;
  // Levels run from 0 to 9, so 10 and -1 are the nearest values outside; for formats 1 and 2 these
  // are 0 and 3.
  EXPECT_EQ(korvanth_set_level(ctx.get(), 10), KORVANTH_INVALID_ARGUMENT);
  EXPECT_STRNE(korvanth_last_message(ctx.get()), "");
  EXPECT_EQ(korvanth_set_level(ctx.get(), -1), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_set_level(nullptr, 1), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_set_format(ctx.get(), 0), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_set_format(ctx.get(), 3), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_set_format(nullptr, 2), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_compress(ctx.get(), &byte, 1, nullptr, &out, &size), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_compress(ctx.get(), nullptr, 1, "x", &out, &size), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_compress(ctx.get(), &byte, 1, "x", nullptr, &size), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_compress(ctx.get(), &byte, 1, "", &out, &size), KORVANTH_INVALID_ARGUMENT);
  // In the header's file list a TAB divides the size from the name and a line feed ends the entry,
  // so this name would not read back whole.
  EXPECT_EQ(korvanth_compress(ctx.get(), &byte, 1, "tab\tis\nnot", &out, &size), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_decompress(ctx.get(), &byte, 1, &out, nullptr), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_archive_extract(ctx.get(), &byte, 1, nullptr, nullptr), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(korvanth_archive_add(nullptr, "x", &byte, 1), KORVANTH_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  // Without a context the message is an empty string and not a null pointer, so a caller can print
  // it unchecked. Both free functions below accept null.
  EXPECT_STREQ(korvanth_last_message(nullptr), "");
  korvanth_free(nullptr);
  korvanth_free_buffer(nullptr);
}

TEST(CApi, EveryStatusHasItsOwnText) {
  std::vector<std::string> texts;
  // Relies on status values without gaps and on KORVANTH_INTERNAL_ERROR being the last; a status
  // placed after it would not be tested.
  for (int s = KORVANTH_OK; s <= KORVANTH_INTERNAL_ERROR; ++s) {
    const char* text = korvanth_status_string(static_cast<korvanth_status>(s));
    ASSERT_NE(text, nullptr);
    // The vector holds std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    texts.emplace_back(text);
  }
  EXPECT_STREQ(korvanth_status_string(KORVANTH_DAMAGED), korvanth::statusText(korvanth::Status::Damaged));
}

}  // namespace
