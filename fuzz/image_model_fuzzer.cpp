// Image detection and the image contexts fed arbitrary bytes, bit by bit,
// starting anywhere in a long run. BMP and TIFF header fields are
// untrusted: sizes may wrap, rows may be longer than the history, and still
// nothing may be read or written out of bounds; the model adds its inputs
// exactly for the bits it reports as image bits.
//
// Input: the start position and format (4 bytes, see runStartFrom), then the
// bytes to code.
#include "fuzz/fuzz_support.h"
#include "model/image/image_model.h"
#include "model/primitives/context_components.h"
#include "model/primitives/weight_mixer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanth;
  fuzz::InputReader reader({data, size});
  const fuzz::RunStart start = fuzz::runStartFrom(reader.number(4));
  fuzz::BitFeeder feeder(start.position, 0, start.format);
  ImageModel model(feeder.state());
  // The model stores its inputs a few lanes at a time, so the mixer needs
  // room past the last one, as the pipeline's has.
  WeightMixer mixer(feeder.memory(), ImageModel::kInputs + kInputOverrun, 1, 1);
  fuzz::codeBits(reader.rest(), feeder, mixer, [&] {
    const int rowLength = model.run(mixer);
    fuzz::check(mixer.inputCount() == (rowLength != 0 ? ImageModel::kInputs : 0),
                "image inputs do not match the reported row length");
    fuzz::check(rowLength == model.detector().rowLength(), "the model and its detector disagree");
  });
  return 0;
}
