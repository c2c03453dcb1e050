/*
 * Formats into a stack buffer and, for longer text only, again into a heap string.
 */
#include "model/primitives/run_messages.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace korvanth {

void sendMessage(RunMessages* messages, const char* format, ...) {
  if (messages == nullptr) return;
  char small[256];
  std::va_list arguments;
  va_start(arguments, format);
  std::va_list copy;
  // The first vsnprintf consumes `arguments`; a long text is formatted again from this copy.
  va_copy(copy, arguments);
  const int n = std::vsnprintf(small, sizeof small, format, arguments);
  va_end(arguments);
  if (n < 0) {
    va_end(copy);
    return;
  }
  // n leaves out the terminator, so 255 characters still fit and 256 do not.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(copy);
    messages->text(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string large(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, copy);
  va_end(copy);
  large.pop_back();
  messages->text(large);
}

}  // namespace korvanth
