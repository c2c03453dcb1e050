#include "driver/archive/failure.h"

#include <exception>
#include <new>

#include "coder/byte_stream.h"
#include "model/primitives/table_memory.h"
#include "text/file_content.h"
#include "text/text_transform_error.h"

namespace korvanth {

Result resultOfCurrentException() {
  try {
    throw;
  } catch (const ArchiveFailure& failure) {
    return {failure.status(), failure.what()};
  } catch (const OutOfMemory&) {
    return {Status::OutOfMemory, "Out of memory\n"};
  } catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, "Out of memory\n"};
  } catch (const TextTransformError& error) {
    // The transform's messages are its console lines; what stopped it follows
    // from its exit code and text.
    const std::string text = error.what();
    Status status = Status::Damaged;
    if (error.exitCode() == kExitCorruptedCodeword) {
      status = Status::BadCodeword;
    } else if (text.rfind("Can't open dictionary", 0) == 0) {
      status = Status::DictionaryUnreadable;
    } else if (text.rfind("Not enough memory", 0) == 0) {
      status = Status::OutOfMemory;
    }
    return {status, text};
  } catch (const DamagedStream&) {
    return {Status::Damaged, "damaged or truncated"};
  } catch (const WriteError& error) {
    return {Status::WriteFailed, error.what()};
  } catch (const InputChanged& error) {
    return {Status::InputChanged, error.what()};
  } catch (const std::exception& error) {
    return {Status::Damaged, error.what()};
  } catch (...) {
    return {Status::Damaged, "unknown failure"};
  }
}

}  // namespace korvanth
