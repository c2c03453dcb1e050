// The one way the text preprocessing stops a run: the exception carries the
// console message (already formatted, printed by whoever catches it on
// standard output) and the process exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace korvanth {

class TextTransformError : public std::runtime_error {
 public:
  TextTransformError(const std::string& message, int exitCode) : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// Exit codes of the text preprocessing's stops.
inline constexpr int kExitDictionaryFailure = 1;  // dictionary not loadable, no memory
inline constexpr int kExitSideStreamExhausted = 1;
inline constexpr int kExitCorruptedCodeword = 2;

inline constexpr const char* kCorruptedFileMessage = "File is corrupted!\n";
inline constexpr const char* kCorruptedSideStreamMessage = "File is corrupted! (RangeCoder)\n";

}  // namespace korvanth
