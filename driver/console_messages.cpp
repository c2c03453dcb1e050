#include "driver/console_messages.h"

namespace korvanth {

void ConsoleMessages::text(std::string_view formattedConsoleText) {
  std::fwrite(formattedConsoleText.data(), 1, formattedConsoleText.size(), console_);
}

// Six columns reserved for the percentage, which each report overwrites.
void ConsoleMessages::fileProgressStart() { std::fputs("      ", console_); }

void ConsoleMessages::fileProgress(double percent) { std::fprintf(console_, "\b\b\b\b\b\b%5.0f%%", percent); }

void ConsoleMessages::fileProgressEnd() { std::fputs("\b\b\b\b\b\b      \b\b\b\b\b\b", console_); }

}  // namespace korvanth
