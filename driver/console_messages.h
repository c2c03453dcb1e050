// The run's messages on the console: the text as it comes, and a file's
// progress as "%5.0f%%" printed in place over six columns, erased when the
// file is done.
#pragma once

#include <cstdio>
#include <string_view>

#include "model/primitives/run_messages.h"

namespace korvanth {

class ConsoleMessages final : public RunMessages {
 public:
  explicit ConsoleMessages(std::FILE* console) : console_(console) {}

  void text(std::string_view formattedConsoleText) override;
  void fileProgressStart() override;
  void fileProgress(double percent) override;
  void fileProgressEnd() override;

 private:
  std::FILE* console_;
};

}  // namespace korvanth
