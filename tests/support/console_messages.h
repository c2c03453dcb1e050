// The run's messages on a stream, as the program once printed them: the
// text as it comes, and a file's progress as "%5.0f%%" printed in place over
// six columns, erased when the file is done. The model tests read the
// models' lines ("BMP 70x46 ", "JPEG 96x72 ") from it.
#pragma once

#include <cstdio>
#include <string_view>

#include "model/primitives/run_messages.h"

namespace korvanth {

class ConsoleMessages final : public RunMessages {
 public:
  explicit ConsoleMessages(std::FILE* console) : console_(console) {}

  void text(std::string_view formattedConsoleText) override {
    std::fwrite(formattedConsoleText.data(), 1, formattedConsoleText.size(), console_);
  }
  // Six columns reserved for the percentage, which each report overwrites.
  void fileProgressStart() override { std::fputs("      ", console_); }
  void fileProgress(double percent) override { std::fprintf(console_, "\b\b\b\b\b\b%5.0f%%", percent); }
  void fileProgressEnd() override { std::fputs("\b\b\b\b\b\b      \b\b\b\b\b\b", console_); }

 private:
  std::FILE* console_;
};

}  // namespace korvanth
