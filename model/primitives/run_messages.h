// What a run tells its user while it codes: the few messages the models and
// the text transform have (an image or JPEG recognised, the dictionary
// loaded, a codeword error) and the progress of a transformed file. The
// run's owner supplies the implementation; the layers below it never print.
// Calls are rare: never one per bit.
#pragma once

#include <string_view>

namespace korvanth {

class RunMessages {
 public:
  // Exactly the text the console shows, e.g. "BMP 640x480 ".
  virtual void text(std::string_view formattedConsoleText) = 0;
  // A transformed file starts: its progress display takes its place.
  virtual void fileProgressStart() = 0;
  // The file's progress, 0..100.
  virtual void fileProgress(double percent) = 0;
  // The file is done: its progress display is to be erased.
  virtual void fileProgressEnd() = 0;

 protected:
  ~RunMessages() = default;
};

// printf-style text for `messages`; nothing when it is nullptr.
[[gnu::format(printf, 2, 3)]] void sendMessage(RunMessages* messages, const char* format, ...);

}  // namespace korvanth
