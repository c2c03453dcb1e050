/*
 * Sorts the exception being handled into a public Result by rethrowing it and catching it by type.
 * Known types keep their own status and mostly their own message; whatever is left over is
 * reported as Damaged.
 */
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
    // Outside a catch block this bare throw would end the program.
    throw;
  } catch (const ArchiveFailure& failure) {
    return {failure.status(), failure.what()};
  } catch (const OutOfMemory&) {
    return {Status::OutOfMemory, "Out of memory\n"};
  } catch (const std::bad_alloc&) {
    return {Status::OutOfMemory, "Out of memory\n"};
  } catch (const TextTransformError& error) {
    // The transform's messages are its console lines, kept as they are.
    switch (error.reason()) {
      case TextTransformError::Reason::DictionaryUnreadable: return {Status::DictionaryUnreadable, error.what()};
      case TextTransformError::Reason::OutOfMemory: return {Status::OutOfMemory, error.what()};
      case TextTransformError::Reason::CorruptedCodeword: return {Status::BadCodeword, error.what()};
      // Leaves the switch for the Damaged result below, which also takes any reason not listed.
      case TextTransformError::Reason::CorruptedSideStream: break;
    }
    return {Status::Damaged, error.what()};
  } catch (const DamagedStream&) {
    return {Status::Damaged, "damaged or truncated"};
  } catch (const WriteError& error) {
    return {Status::WriteFailed, error.what()};
  } catch (const InputChanged& error) {
    return {Status::InputChanged, error.what()};
  } catch (const std::exception& error) {
    // Has to stay behind the specific handlers: ArchiveFailure, for one, derives from
    // std::exception and would lose its status here.
    return {Status::Damaged, error.what()};
  } catch (...) {
    return {Status::Damaged, "unknown failure"};
  }
}

}  // namespace korvanth
