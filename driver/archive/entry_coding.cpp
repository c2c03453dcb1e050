/*
 * Carries one entry at a time between its bytes and the main coder's stream. An entry goes either
 * straight through the text transform, or first through the executable filter, whose head is coded
 * byte by byte before the transform takes the rest. decodeEntry mirrors encodeEntry: both must
 * choose the same branch and handle the same bytes in the same order, or every later entry in the
 * stream is misread.
 */
#include "driver/archive/entry_coding.h"

#include <span>
#include <stdexcept>
#include <vector>

#include "driver/filter/executable_filter.h"
#include "driver/filter/filtered_head.h"

namespace korvanth {

namespace {

// The whole content in memory, as the executable filter needs it.
std::vector<std::uint8_t> readWhole(FileContent& content, std::int64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  // A read may return fewer bytes than asked for. Getting none before `size` is reached means the
  // content has become shorter, and without the throw the loop would not end.
  while (done < bytes.size()) {
    const std::size_t got = content.readAt(static_cast<std::int64_t>(done), std::span(bytes).subspan(done));
    if (got == 0) throw InputChanged();
    done += got;
  }
  return bytes;
}

}  // namespace

void encodeEntry(FileContent& content, std::int64_t size, int detectedFlags, bool filter, TextTransform& transform,
                 MainStreamEncoder& encoder, TableMemory& memory) {
  // An empty entry puts nothing in the stream; decodeEntry skips it by the same test.
  if (size <= 0) return;
  // decodeEntry repeats this size test, so small entries stay unfiltered even in an archive that
  // uses the filter.
  if (!filter || size < kMinFilteredSize) {
    MainStreamOutput coded(encoder);
    transform.encodeFile(content, detectedFlags, coded, size);
    return;
  }
  std::vector<std::uint8_t> filtered;
  {
    const std::vector<std::uint8_t> file = readWhole(content, size);
    filtered = filterExecutable(file);
    // Counted while both copies are alive, which is the peak.
    memory.noteTransient(file.capacity() + filtered.capacity());
  }  // only the filtered form is needed from here on
  if (filtered.empty()) throw std::logic_error("executable filter gave no mode byte");
  const auto head = static_cast<std::size_t>(filteredHeadBytes(filtered[0]));
  if (filtered.size() < head) throw std::logic_error("executable filter gave a short head");
  // The head bypasses the transform because the decoder needs it to work out how many bytes the
  // transform must then produce.
  for (std::size_t i = 0; i < head; ++i) encoder.encodeByte(filtered[i]);
  const auto rest = std::span<const std::uint8_t>(filtered).subspan(head);
  MainStreamOutput coded(encoder);
  // `size` is the original entry size, not that of `rest`; decodeEntry passes entry.size in the
  // same place.
  if (!rest.empty()) transform.encodeFile(rest, detectedFlags, coded, size);
}

void decodeEntry(const ArchiveEntry& entry, bool executableFlag, bool restore, TextTransform& transform,
                 MainStreamDecoder& decoder, ByteSink& out, TableMemory& memory) {
  if (entry.size <= 0) return;
  if (!executableFlag || entry.size < kMinFilteredSize) {
    MainStreamInput coded(decoder);
    transform.decodeFile(coded, entry.size, out, entry.size);
    return;
  }
  ByteSink filtered;
  // Unfiltering needs the whole form, so it is gathered in memory first; otherwise the bytes go
  // straight to `out`.
  ByteSink& target = restore ? filtered : out;
  const int mode = decoder.decodeByte();
  target.put(static_cast<std::uint8_t>(mode));
  std::int64_t length = entry.size;
  if (hasExceptionCount(mode)) {
    const int low = decoder.decodeByte();
    const int high = decoder.decodeByte();
    target.put(static_cast<std::uint8_t>(low));
    target.put(static_cast<std::uint8_t>(high));
    // Exceptions are distinct positions of the file: a longer list can only
    // come from a damaged stream, and would make the decoder run on for up
    // to 196,605 bytes of garbage.
    const int exceptions = low + 256 * high;
    if (exceptions > entry.size) throw DamagedStream();
    // The exception list is coded behind the file's bytes count: low 2 and high 1 give 258
    // exceptions, so 258 * kExceptionEntryBytes is added to entry.size.
    length += kExceptionEntryBytes * exceptions;
  }
  // The 3 covers the mode byte and the two count bytes, which `length` leaves out.
  if (restore) filtered.reserve(static_cast<std::size_t>(length) + 3);
  MainStreamInput coded(decoder);
  transform.decodeFile(coded, length, target, entry.size);
  if (restore) {
    std::vector<std::uint8_t> form = filtered.takeBytes();
    memory.noteTransient(form.capacity());
    out.write(unfilterInPlace(form));  // no second copy of the file
  }
}

}  // namespace korvanth
