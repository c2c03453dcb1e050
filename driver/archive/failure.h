// Failures inside a run travel as exceptions of the layers below; the public
// calls turn each into a Result at their boundary, so none crosses the API.
#pragma once

#include <stdexcept>
#include <string>

#include "korvanth/korvanth.hpp"

namespace korvanth {

// A failure the archive layer itself finds.
class ArchiveFailure : public std::runtime_error {
 public:
  ArchiveFailure(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}
  Status status() const { return status_; }

 private:
  Status status_;
};

// The Result of the exception being handled; call inside a catch block.
Result resultOfCurrentException();

}  // namespace korvanth
