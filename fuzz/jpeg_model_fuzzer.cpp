// The JPEG tracker and model fed arbitrary bytes, bit by bit, as the coder
// feeds them, starting anywhere in a long run. Header fields and Huffman
// data are untrusted: nothing may be read or written out of bounds, and the
// model adds one input to the main mixer exactly while it predicts.
//
// Input: the start position and format (4 bytes, see runStartFrom), then the
// bytes to code.
#include "fuzz/fuzz_support.h"
#include "model/jpeg/jpeg_model.h"
#include "model/primitives/weight_mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanth;
  fuzz::InputReader reader({data, size});
  const fuzz::RunStart start = fuzz::runStartFrom(reader.number(4));
  fuzz::BitFeeder feeder(start.position, 0, start.format);
  JpegModel model(feeder.state());
  WeightMixer mixer(feeder.memory(), 8, 1, 1);
  fuzz::codeBits(reader.rest(), feeder, mixer, [&] {
    const int active = model.predictJpeg(mixer);
    fuzz::check(mixer.inputCount() <= 1, "the JPEG model added more than one input");
    fuzz::check(mixer.inputCount() == 0 || active != 0, "an input from an inactive JPEG model");
  });
  return 0;
}
