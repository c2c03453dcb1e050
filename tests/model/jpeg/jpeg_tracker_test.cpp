/*
 * Builds small JPEG files in memory, feeds them to a tracker and checks the state it is left in,
 * such as the last DC, the MCU column and the stored coefficient bytes. The printed text is
 * checked too: the size appears once the tables and the layout are built, so an empty capture
 * means that this point was not reached. Builder calls append in file order, so headers come
 * before the blocks that depend on them. The DC passed to a block is the difference from the
 * previous block of that component, so expected DC values are running sums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/model/jpeg/coding_harness.h"
#include "tests/model/jpeg/jpeg_builder.h"

namespace korvanth::testing {
namespace {

// One component with id 1 and sampling 1x1, so an MCU is a single 8x8 block and a 32-pixel row
// holds four.
const std::vector<FrameComponent> kGrey = {{1, 0x11}};
// Component 1 decodes with DC table 0 and AC table 0.
const std::vector<ScanComponent> kGreyScan = {{1, 0x00}};

// A grey 32x8 image (four MCUs per row) with the scan written by `scan`.
Bytes greyImage(const std::function<void(JpegBuilder&)>& scan) {
  JpegBuilder b;
  b.soi().app0().dqt().sof0(32, 8, kGrey).dht().sos(kGreyScan);
  // The callback writes entropy-coded blocks only; the headers before it and the EOI after it are
  // fixed.
  scan(b);
  return b.eoi().bytes();
}

// Feeds `bytes` to a fresh tracker; returns what it printed.
std::string feedCapturingOutput(TrackerFeeder& feeder, const Bytes& bytes) {
  ::testing::internal::CaptureStdout();
  // The feeder belongs to the caller, who reads the tracker's final state from it after this
  // returns.
  feeder.feed(bytes);
  // Text still in the stdio buffer has to reach the capture before the capture is read.
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// A DQT or COM directly after SOI is legal JPEG, yet it must leave the tracker idle: nothing
// printed and the last DC still 0.
TEST(JpegTracker, RecognisesAnImageOnlyWhenSoiIsFollowedByAnAppMarker) {
  struct Case {
    const char* name;
    std::function<void(JpegBuilder&)> firstSegment;
    bool tracked;
  };
  const Case cases[] = {
      {"APP0", [](JpegBuilder& b) { b.app0(); }, true},
      {"APP1", [](JpegBuilder& b) { b.segment(0xE1, {'E', 'x', 'i', 'f', 0, 0}); }, true},
      {"DQT", [](JpegBuilder& b) { b.dqt(); }, false},
      {"COM", [](JpegBuilder& b) { b.segment(0xFE, {'h', 'i'}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegBuilder b;
    b.soi();
    c.firstSegment(b);
    // The DC differences 9 and -4 add up to the 5 expected of a tracked image.
    b.dqt().sof0(32, 8, kGrey).dht().sos(kGreyScan).block(9).block(-4);
    TrackerFeeder feeder;
    const std::string printed = feedCapturingOutput(feeder, b.eoi().bytes());
    EXPECT_EQ(printed, c.tracked ? "JPEG 32x8 " : "");
    EXPECT_EQ(feeder.tracker().lastDc(), c.tracked ? 5 : 0);
  }
}

TEST(JpegTracker, PassesOverAnAppSegmentHoldingAThumbnail) {
  JpegBuilder thumbnail;
  // Size 8x8 and DC 100 differ from the outer image's values, so a tracker that entered the
  // thumbnail would show it in the printed text or the DC.
  thumbnail.soi().app0().dqt().sof0(8, 8, kGrey).dht().sos(kGreyScan).block(100).eoi();
  Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
  const Bytes inner = thumbnail.bytes();
  exif.insert(exif.end(), inner.begin(), inner.end());

  JpegBuilder b;
  b.soi().segment(0xE1, exif).app0().dqt().sof0(32, 8, kGrey).dht().sos(kGreyScan);
  b.block(5).block(3).block(-2).block(1).eoi();
  TrackerFeeder feeder;
  EXPECT_EQ(feedCapturingOutput(feeder, b.bytes()), "JPEG 32x8 ");
  // 5 + 3 - 2 + 1, with nothing carried over from the thumbnail's 100.
  EXPECT_EQ(feeder.tracker().lastDc(), 7);
  EXPECT_EQ(feeder.tracker().mcuColumn(), 0);  // four MCUs: one full row
}

TEST(JpegTracker, TakesNoBitsFromAStuffedZeroByte) {
  // After the 12 bits of an empty block, DC 2047 (code 1011 and eleven 1
  // bits) fills the third byte with ones: 0xFF, stuffed with 0x00.
  const Bytes image =
      greyImage([](JpegBuilder& b) { b.block(0).block(2047).block(-2047).block(100, {{0, 5}, {2, -3}}); });
  const Bytes stuffed = {0x0B, 0xFF, 0x00};
  ASSERT_NE(std::search(image.begin(), image.end(), stuffed.begin(), stuffed.end()), image.end());

  TrackerFeeder feeder;
  EXPECT_EQ(feedCapturingOutput(feeder, image), "JPEG 32x8 ");
  const JpegTracker& t = feeder.tracker();
  EXPECT_EQ(t.lastDc(), 100);
  // The position counts all 64 coefficients of a block, including the zeros implied by an early
  // end of block.
  EXPECT_EQ(t.coefPos(), 4u * 64u);
  // DC 2047 wraps to the byte of 0; then the last block: DC 100, AC 5 (size 3,
  // leading bits 10), two zeros before -3 (size 2, extra bits 00), then zeros.
  EXPECT_EQ(t.coefficientBack(3 * 64), 127);
  // The difference -2047 brings the third block's DC back to 0, which is stored as 127 as well.
  EXPECT_EQ(t.coefficientBack(2 * 64), 127);
  // A nonzero AC value is stored as 16 * size + its two leading extra bits + 12. A skipped zero
  // holds 16 * the zeros left in the run, itself included, plus the size of the value that ends
  // the run: 2 then 1 zeros left, size 2.
  const int lastBlock[] = {140, 16 * 3 + 2 + 12, 16 * 2 + 2, 16 * 1 + 2, 16 * 2 + 0 + 12, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.coefficientBack(64 - i), lastBlock[i]) << "coefficient " << i;
}

// Three blocks, a restart marker and two more blocks. Had the column been reset as well, it would
// end at 2 instead of 1.
TEST(JpegTracker, RestartResetsDecoderAndDcPredictionButNotMcuColumn) {
  const Bytes image = greyImage([](JpegBuilder& b) {
    b.block(10).block(10, {{0, -1}}).block(10);
    b.restart(0);
    b.block(7, {{3, 2}}).block(1);
  });
  TrackerFeeder feeder;
  EXPECT_EQ(feedCapturingOutput(feeder, image), "JPEG 32x8 ");
  const JpegTracker& t = feeder.tracker();
  EXPECT_EQ(t.lastDc(), 8);       // 7 + 1, not 30 + 7 + 1
  EXPECT_EQ(t.mcuColumn(), 1);    // five MCUs in rows of four
  EXPECT_EQ(t.coefPos(), 5u * 64u);
}

TEST(JpegTracker, LaysOutAFourTwoZeroMcu) {
  JpegBuilder b;
  b.soi().app0().dqt().sof0(40, 16, {{1, 0x22}, {2, 0x11}, {3, 0x11}}).dht();
  b.sos({{1, 0x00}, {2, 0x00}, {3, 0x00}});
  // One whole MCU, four Y blocks and one for each of the other components; the seventh block then
  // starts the second MCU.
  b.block(1).block(2).block(3).block(4).block(5).block(-3);
  b.block(1);
  TrackerFeeder feeder;
  EXPECT_EQ(feedCapturingOutput(feeder, b.eoi().bytes()), "JPEG 40x16 ");
  const JpegTracker& t = feeder.tracker();
  EXPECT_EQ(t.mcuCoefficients(), 384);
  EXPECT_EQ(t.mcusPerRow(), 3);  // (40 - 1) / 16 + 1
  const int components[] = {0, 0, 0, 0, 1, 2};
  for (int block = 0; block < 6; ++block) EXPECT_EQ(t.blockComponent(block), components[block]) << block;
  // 1 + 2 + 3 + 4 from the first MCU and 1 from the second: the four Y blocks share one
  // prediction.
  EXPECT_EQ(t.dcPrediction(0), 11);
  EXPECT_EQ(t.dcPrediction(1), 5);
  EXPECT_EQ(t.dcPrediction(2), -3);
  EXPECT_EQ(t.mcuColumn(), 1);
  EXPECT_EQ(t.coefIndex(), 64);  // inside the second MCU's second Y block
}

// The expected bytes follow (dc + 1023) >> 3, kept to eight bits: -9 gives 1014 >> 3 = 126, and
// -1024 gives -1, which wraps to 255. The last DC itself keeps its full value.
TEST(JpegTracker, StoresEachDcValueAsOneByte) {
  const struct {
    int dc;
    int stored;
  } cases[] = {{0, 127}, {-1024, 255}, {1024, 255}, {-1023, 0}, {1, 128}, {-9, 126}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dc);
    TrackerFeeder feeder;
    feedCapturingOutput(feeder, greyImage([&](JpegBuilder& b) { b.block(c.dc); }));
    EXPECT_EQ(feeder.tracker().lastDc(), c.dc);
    EXPECT_EQ(feeder.tracker().coefficientBack(64), c.stored);
  }
}

TEST(JpegTracker, EndsTheImageOnDamagedTablesOrData) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damageTables;  // applied to the DHT payload
    std::function<void(JpegBuilder&)> scan;
    bool tablesRead;  // the size is printed when the tables and layout are built
    bool active;
  };
  const auto intactScan = [](JpegBuilder& b) { b.block(3, {{0, 1}}).block(-1); };
  const auto keep = [](Bytes&) {};
  const Case cases[] = {
      {"intact", keep, intactScan, true, true},
      {"table class 2", [](Bytes& t) { t[0] = 0x20; }, intactScan, false, false},
      {"table number 4", [](Bytes& t) { t[0] = 0x04; }, intactScan, false, false},
      {"segment longer than its tables", [](Bytes& t) { t.push_back(0); }, intactScan, false, false},
      {"segment shorter than its tables", [](Bytes& t) { t.pop_back(); }, intactScan, false, false},
      {"no tables", [](Bytes& t) { t.clear(); }, intactScan, false, false},
      {"code in no table", keep, [](JpegBuilder& b) { b.raw({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}); }, true, false},
      {"run past the end of the block", keep,
       [](JpegBuilder& b) {
         // Fifty ones fill coefficients 1 to 50; a run of 15 zeros then puts the next value at
         // index 66, past the last index, 63.
         std::vector<AcCoefficient> ac(50, {0, 1});
         ac.push_back({15, 1});
         b.block(0, ac);
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Damage is done in place, so each case starts from its own copy of the payload.
    Bytes tables = JpegBuilder::tablePayload();
    c.damageTables(tables);
    JpegBuilder b;
    b.soi().app0().dqt().sof0(32, 8, kGrey);
    // An emptied payload means no DHT segment at all, not one of length zero.
    if (!tables.empty()) b.segment(0xC4, tables);
    b.sos(kGreyScan);
    c.scan(b);
    TrackerFeeder feeder;
    // No EOI is written, so the intact image is still open when the input ends, and an inactive
    // tracker points to the damage.
    const std::string printed = feedCapturingOutput(feeder, b.bytes());
    EXPECT_EQ(printed, c.tablesRead ? "JPEG 32x8 " : "");
    EXPECT_EQ(feeder.tracker().active(), c.active);
  }
}

// Format 2 walks the header from the start pattern on and ends the image as
// soon as the bytes cannot be a JPEG header; a real header is tracked
// exactly as in format 1.
TEST(JpegTracker, Format2EndsAFalseStartAtTheFirstByteThatIsNoHeader) {
  const Bytes ordinary(300, 0x41);  // what follows the header in the cases that end
  // The largest content a segment can hold, as its 16-bit length also counts its own two bytes. It
  // begins with a letter, so the name check on APP content does not end the image first.
  const Bytes bigSegment(65533, 'x');
  struct Case {
    const char* name;
    std::function<void(JpegBuilder&)> header;  // after the SOI
    bool realImage;                            // format 2 tracks it (format 1 tracks every case)
  };
  const Case cases[] = {
      {"APP0, APP1 Exif, COM, two DQT",
       [](JpegBuilder& b) {
         // The start pattern inside the Exif content must be passed over with its segment. The COM
         // content begins with 0, which is allowed because only APP content has to begin with a
         // name.
         b.app0().segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD8, 0xFF, 0xE0}).segment(0xFE, {0, 1, 2});
         b.dqt().dqt();
       },
       true},
      {"fill bytes before a marker", [](JpegBuilder& b) { b.app0().raw({0xFF, 0xFF}).dqt(); }, true},
      {"APP12 named in brackets, empty APP2",
       [](JpegBuilder& b) { b.app0().segment(0xEC, {'[', 'p', 'i', ']'}).segment(0xE2, {}); }, true},
      {"APP content begins with a space", [](JpegBuilder& b) { b.app0().segment(0xE1, {' ', 'x'}); }, false},
      {"APP content not named", [](JpegBuilder& b) { b.segment(0xE8, {0x00, 0x10, 'J'}); }, false},
      {"no 0xFF after a segment", [](JpegBuilder& b) { b.app0().raw({0x41}).dqt(); }, false},
      {"EOI in the header", [](JpegBuilder& b) { b.app0().marker(0xD9); }, false},
      {"RST in the header", [](JpegBuilder& b) { b.app0().marker(0xD0); }, false},
      {"reserved marker", [](JpegBuilder& b) { b.app0().segment(0x02, {1, 2}); }, false},
      {"length below 2", [](JpegBuilder& b) { b.app0().marker(0xDB).raw({0x00, 0x01}); }, false},
      {"scan before any frame", [](JpegBuilder& b) { b.app0().dqt().dht().sos(kGreyScan); }, false},
      {"header past the bound",
       [&bigSegment](JpegBuilder& b) {
         b.app0();
         // Each segment takes 65537 bytes with its marker and length, so the loop stops once the
         // total exceeds the bound.
         for (std::int64_t n = 0; n * 65537 <= JpegTracker::kMaxHeaderBytes; ++n) b.segment(0xE2, bigSegment);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegBuilder head;
    head.soi();
    c.header(head);
    // A real header must not get these bytes: 0x41 where a marker is due would itself end the
    // image in format 2.
    if (!c.realImage) head.raw(ordinary);  // the pattern stands in other data
    const Bytes headBytes = head.bytes();
    for (int format : {1, 2}) {
      SCOPED_TRACE("format " + std::to_string(format));
      TrackerFeeder feeder(format);
      feedCapturingOutput(feeder, headBytes);
      // Format 1 stays in the image whatever follows the pattern.
      EXPECT_EQ(feeder.tracker().active(), format == 1 || c.realImage);
    }
    if (!c.realImage) continue;
    JpegBuilder whole;
    // The accepted header is completed into a full image, which both formats must decode to the
    // same DC, 9 - 4 = 5.
    whole.raw(headBytes).dqt().sof0(32, 8, kGrey).dht().sos(kGreyScan).block(9).block(-4);
    const Bytes bytes = whole.eoi().bytes();
    for (int format : {1, 2}) {
      SCOPED_TRACE("format " + std::to_string(format));
      TrackerFeeder feeder(format);
      EXPECT_EQ(feedCapturingOutput(feeder, bytes), "JPEG 32x8 ");
      EXPECT_EQ(feeder.tracker().lastDc(), 5);
    }
  }
}

}  // namespace
}  // namespace korvanth::testing
