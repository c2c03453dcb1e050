// The one way the text preprocessing stops a run: the exception carries the
// console message (already formatted, printed by whoever catches it on
// standard output) and why it stopped, which gives the process exit code.
#pragma once

#include <stdexcept>
#include <string>

namespace korvanth {

// Exit codes of the text preprocessing's stops.
inline constexpr int kExitDictionaryFailure = 1;  // dictionary not loadable, no memory
inline constexpr int kExitSideStreamExhausted = 1;
inline constexpr int kExitCorruptedCodeword = 2;

class TextTransformError : public std::runtime_error {
 public:
  enum class Reason {
    DictionaryUnreadable,  // the dictionary file cannot be opened or read
    OutOfMemory,           // no room for the dictionary
    CorruptedCodeword,     // a codeword names no dictionary word
    CorruptedSideStream,   // the side stream is cut short or damaged
  };

  TextTransformError(const std::string& message, Reason reason) : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }
  int exitCode() const {
    switch (reason_) {
      case Reason::CorruptedCodeword: return kExitCorruptedCodeword;
      case Reason::CorruptedSideStream: return kExitSideStreamExhausted;
      case Reason::DictionaryUnreadable:
      case Reason::OutOfMemory: break;
    }
    return kExitDictionaryFailure;
  }

 private:
  Reason reason_;
};

inline constexpr const char* kCorruptedFileMessage = "File is corrupted!\n";
inline constexpr const char* kCorruptedSideStreamMessage = "File is corrupted! (RangeCoder)\n";

}  // namespace korvanth
