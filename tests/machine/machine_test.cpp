#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "machine/pc.h"

namespace {

using machine::Pc;
using machine::PcConfig;

PcConfig NoCard() {
  PcConfig c;
  c.gf1.present = false;
  return c;
}

struct CountingHandler {
  Pc* pc;
  int calls = 0;
  bool acknowledge = true;
  static void Entry(void* ctx) {
    auto* h = static_cast<CountingHandler*>(ctx);
    ++h->calls;
    if (h->acknowledge) h->pc->Out8(0x20, 0x20);
  }
  machine::Vector vector() { return {&Entry, this}; }
};

void ProgramDivisor(Pc& pc, uint16_t divisor) {
  pc.Out8(0x43, 0x36);
  pc.Out8(0x40, uint8_t(divisor & 0xFF));
  pc.Out8(0x40, uint8_t(divisor >> 8));
}

TEST(Machine, BiosTimerTicksAbout18Point2TimesASecond) {
  Pc pc(NoCard());
  pc.AdvanceTo(machine::PitHz * 10);
  EXPECT_EQ(pc.BiosTickCount(), 182u);  // 10 s * 1193182 / 65536
}

TEST(Machine, ReprogrammedTimerInterruptsAtItsDivisor) {
  Pc pc(NoCard());
  CountingHandler h{&pc};
  pc.SetVector(8, h.vector());
  ProgramDivisor(pc, 1193);
  const uint64_t start = pc.Now();
  pc.AdvanceTo(start + 1193 * 100);
  EXPECT_EQ(h.calls, 100);
}

TEST(Machine, DivisorZeroMeans65536) {
  Pc pc(NoCard());
  ProgramDivisor(pc, 0);
  EXPECT_EQ(pc.pit().divisor, 65536u);
}

TEST(Machine, InterruptWaitsWhileDisabledAndSecondExpiryIsLost) {
  Pc pc(NoCard());
  CountingHandler h{&pc};
  pc.SetVector(8, h.vector());
  ProgramDivisor(pc, 1000);
  pc.Cli();
  pc.Spend(3500);  // three expiries: one pending, two lost
  EXPECT_EQ(h.calls, 0);
  EXPECT_EQ(pc.pic().lost, 2u);
  pc.Sti();
  EXPECT_EQ(h.calls, 1);
}

TEST(Machine, NoInterruptWhileOneIsInService) {
  Pc pc(NoCard());
  CountingHandler h{&pc};
  h.acknowledge = false;
  pc.SetVector(8, h.vector());
  ProgramDivisor(pc, 1000);
  pc.Spend(5000);
  EXPECT_EQ(h.calls, 1);  // never acknowledged
  pc.Out8(0x20, 0x20);    // the end-of-interrupt lets the pending one through
  EXPECT_EQ(h.calls, 2);
}

TEST(Machine, ChainingToTheBiosHandlerKeepsTheClock) {
  Pc pc(NoCard());
  const machine::Vector bios = pc.GetVector(8);
  struct Chain {
    Pc* pc;
    machine::Vector bios;
    static void Entry(void* ctx) {
      auto* c = static_cast<Chain*>(ctx);
      c->pc->CallInterruptHandler(c->bios);
    }
  } chain{&pc, bios};
  pc.SetVector(8, {&Chain::Entry, &chain});
  pc.AdvanceTo(machine::PitHz);
  EXPECT_EQ(pc.BiosTickCount(), 18u);
}

TEST(Machine, ScanOutsAt70Hz) {
  Pc pc(NoCard());
  pc.AdvanceTo(machine::PitHz * 2);
  EXPECT_EQ(pc.vga().ScanOutCount(), 140u);  // 2 s * 70.086
}

TEST(Vga, DacKeepsSixBitsAndAdvancesItsIndex) {
  Pc pc(NoCard());
  pc.Out8(0x3C8, 255);
  for (uint8_t v : {0xFF, 0x41, 0x02, 0x03, 0x04, 0x05}) pc.Out8(0x3C9, v);
  const auto& dac = pc.vga().Dac();
  EXPECT_EQ(dac[765], 0x3F);
  EXPECT_EQ(dac[766], 0x01);
  EXPECT_EQ(dac[767], 0x02);
  EXPECT_EQ(dac[0], 3);  // the index wrapped to entry 0
}

TEST(Vga, Mode13SetsCrtcAndRowRepeat) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  pc.Out8(0x3D4, 9);
  EXPECT_EQ(pc.In8(0x3D5), 0x41);
  EXPECT_EQ(pc.vga().RowRepeat(), 2);
  pc.Out8(0x3D5, 0x43);
  EXPECT_EQ(pc.vga().RowRepeat(), 4);
  pc.BiosSetVideoMode(0x13);
  EXPECT_EQ(pc.vga().Crtc(9), 0x41);
}

TEST(Vga, ScanOutTakesColoursFromTheDacAndRepeatsRows) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  uint8_t* vram = pc.vga().VideoMemory();
  vram[0] = 1;          // row 0
  vram[320 * 1] = 2;    // row 1
  vram[320 * 100] = 3;  // row 100
  pc.Out8(0x3C8, 1);
  for (uint8_t v : {63, 0, 0, 0, 63, 0, 0, 0, 63}) pc.Out8(0x3C9, v);
  pc.AdvanceTo(machine::ScanOutTime(1));  // a frame that shows them from its first line
  std::vector<uint8_t> rgb;
  // The picture as the monitor shows it, 3 bytes a pixel.
  const auto render = [&] {
    machine::Picture picture;
    pc.vga().Render(pc.text(), picture);
    rgb = machine::PictureToRgb(picture);
  };
  auto pixel = [&](int x, int line) {
    return std::vector<uint8_t>(&rgb[(line * 640 + x) * 3], &rgb[(line * 640 + x) * 3] + 3);
  };
  render();
  EXPECT_EQ(pixel(0, 0), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(pixel(1, 1), (std::vector<uint8_t>{255, 0, 0}));  // two dots wide, two lines tall
  EXPECT_EQ(pixel(0, 2), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(pixel(0, 200), (std::vector<uint8_t>{0, 0, 255}));
  pc.Out8(0x3D4, 9);
  pc.Out8(0x3D5, 0x43);
  render();
  EXPECT_EQ(pixel(0, 3), (std::vector<uint8_t>{255, 0, 0}));  // four lines a row
  EXPECT_EQ(pixel(0, 4), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_EQ(pixel(0, 399), (std::vector<uint8_t>{0, 0, 0}));  // row 99
  // One line a row: row 204 runs past the segment's end and on from its start.
  pc.Out8(0x3D5, 0x40);
  vram[65535] = 3;
  render();
  EXPECT_EQ(pixel(511, 204), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(pixel(512, 204), (std::vector<uint8_t>{255, 0, 0}));
}

// Video memory behind the ISA bus: a 16-bit write costs 1 us, a byte 0.6 us.
TEST(VideoBus, WritesCostTheirBusTimeAndWrapInsideTheSegment) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  const std::vector<uint8_t> bytes(321, 7);
  struct Case {
    const char* what;
    void (*write)(Pc&, const uint8_t*);
    uint64_t ns;
  };
  const Case cases[] = {
      {"a row as 160 words", [](Pc& p, const uint8_t* b) { p.VideoWrite(0, b, 320); }, 160'000},
      {"an odd last byte", [](Pc& p, const uint8_t* b) { p.VideoWrite(0, b, 321); }, 160'600},
      {"the whole screen", [](Pc& p, const uint8_t*) { p.VideoFill(0, 1, 64000); }, 32'000'000},
      {"a pixel", [](Pc& p, const uint8_t*) { p.VideoWriteByte(65535, 9); }, 600},
      {"two bytes across the end", [](Pc& p, const uint8_t* b) { p.VideoWrite(65535, b, 2); }, 1'000},
  };
  for (const Case& c : cases) {
    const uint64_t start = pc.Now();
    c.write(pc, bytes.data());
    // The BIOS's timer handler may add its one port access.
    const uint64_t clocks = c.ns * machine::PitHz / 1'000'000'000;
    EXPECT_NEAR(double(pc.Now() - start), double(clocks), 2.0) << c.what;
  }
  EXPECT_EQ(pc.vga().VideoMemory()[65535], 7);
  EXPECT_EQ(pc.vga().VideoMemory()[0], 7);
  EXPECT_EQ(pc.vga().VideoMemory()[1], 1);
}

// A long write is charged a row at a time: the timer interrupt comes at its
// own moment, between two rows, never inside one.
TEST(VideoBus, InterruptsComeOnTimeBetweenTheRowsOfALongWrite) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  struct Watcher {
    Pc* pc;
    std::vector<uint64_t> times;
    std::vector<long> written;  // bytes of the fill in memory as each interrupt came
    static void Entry(void* ctx) {
      auto* w = static_cast<Watcher*>(ctx);
      w->times.push_back(w->pc->Now());
      const uint8_t* v = w->pc->vga().VideoMemory();
      w->written.push_back(std::count(v, v + 64000, 1));
      w->pc->Out8(0x20, 0x20);
    }
  } w{&pc, {}, {}};
  pc.SetVector(8, {&Watcher::Entry, &w});
  ProgramDivisor(pc, 1193);
  const uint64_t firstExpiry = pc.pit().nextExpiry;
  pc.VideoFill(0, 1, 64000);
  ASSERT_EQ(w.times.size(), 32u);  // 32 ms
  for (size_t i = 0; i < w.times.size(); ++i) {
    EXPECT_EQ(w.times[i], firstExpiry + 1193 * i) << i;
    EXPECT_EQ(w.written[i] % 320, 0) << i;
    if (i > 0) {
      EXPECT_GT(w.written[i], w.written[i - 1]) << i;
    }
  }
}

// Every scan-out's picture, as colour indices.
struct Pictures : machine::FrameSink {
  std::vector<std::vector<uint8_t>> seen;
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t) override {
    vga.RenderIndexed(text, seen.emplace_back());
  }
  uint8_t At(size_t frame, int line, int x = 0) const { return seen[frame][size_t(line) * machine::ScanWidth + x]; }
};

// The beam takes each line at its own moment; a mode-13h row shown on two
// lines is fetched once, at its first. A write lands below the beam in this
// frame and above it in the next, a single byte as a fill does.
TEST(VideoBus, AWriteWhileTheBeamRunsShowsBelowItAtOnceAndAboveItInTheNextFrame) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  Pictures pictures;
  pc.vga().SetFrameSink(&pictures);
  const uint64_t frame = machine::ScanOutTime(1);
  pc.AdvanceTo(frame * 200 / machine::LinesPerFrame + 1);  // just past line 200, row 100's first
  pc.VideoWriteByte(50 * 320 + 10, 4);                     // row 50, passed: the first write since the beam passed it
  pc.VideoFill(100 * 320, 7, 320);
  pc.VideoFill(0, 5, 320);          // row 0, passed
  pc.VideoFill(199 * 320, 6, 320);  // row 199, still ahead
  pc.AdvanceTo(machine::ScanOutTime(2));
  ASSERT_EQ(pictures.seen.size(), 2u);
  const auto line = [&](int n, int l) { return pictures.At(size_t(n), l); };
  EXPECT_EQ(pictures.At(0, 100, 20), 0);
  EXPECT_EQ(pictures.At(1, 100, 20), 4);
  EXPECT_EQ(line(0, 0), 0);
  EXPECT_EQ(line(0, 200), 0);
  EXPECT_EQ(line(0, 201), 0) << "the row's second line shows what its first fetched";
  EXPECT_EQ(line(0, 398), 6);
  EXPECT_EQ(line(1, 0), 5);
  EXPECT_EQ(line(1, 201), 7);
  EXPECT_EQ(line(1, 399), 6);
}

// Every scanned-out frame as 3 bytes a pixel.
struct Frames : machine::FrameSink {
  std::vector<std::vector<uint8_t>> rgb;
  std::vector<size_t> bands;
  void OnScanOut(const machine::Vga& vga, const machine::TextScreen& text, uint64_t) override {
    machine::Picture picture;
    vga.Render(text, picture);
    rgb.push_back(machine::PictureToRgb(picture));
    bands.push_back(picture.bands.size());
  }
  uint32_t Colour(size_t frame, int x, int line) const {
    const uint8_t* p = &rgb.at(frame)[(size_t(line) * machine::ScanWidth + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// The beam's moment on a line of a frame.
uint64_t LineTime(uint64_t frame, int line) {
  const uint64_t start = machine::ScanOutTime(frame);
  return start + (machine::ScanOutTime(frame + 1) - start) * uint64_t(line) / machine::LinesPerFrame;
}

// Colour 1 on every line; its DAC entry rewritten while the beam runs and in
// the blanking after the last line.
TEST(Vga, ADacWriteShowsFromTheLineTheBeamIsOnAndOneInTheBlankingFromTheNextFrame) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  std::fill_n(pc.vga().VideoMemory(), machine::Vga::VideoMemorySize, 1);
  Frames frames;
  pc.vga().SetFrameSink(&frames);
  const auto setColour1 = [&](uint8_t r, uint8_t g, uint8_t b) {
    pc.Out8(0x3C8, 1);
    for (uint8_t v : {r, g, b}) pc.Out8(0x3C9, v);
  };
  setColour1(63, 0, 0);
  pc.AdvanceTo(LineTime(1, 100) + 1);  // line 100 taken, 101 next
  setColour1(0, 63, 0);
  pc.AdvanceTo(LineTime(1, 250) + 1);
  setColour1(0, 0, 63);
  pc.AdvanceTo(LineTime(1, 420));  // the vertical blanking
  setColour1(63, 63, 63);
  pc.AdvanceTo(machine::ScanOutTime(3));
  ASSERT_EQ(frames.rgb.size(), 3u);

  struct Lines {
    size_t frame;
    int first, last;
    uint32_t colour;
  };
  const Lines expected[] = {
      {1, 0, 100, 0xFF0000}, {1, 101, 250, 0x00FF00}, {1, 251, 399, 0x0000FF}, {2, 0, 399, 0xFFFFFF}};
  for (const Lines& e : expected)
    for (int line = e.first; line <= e.last; ++line)
      for (int x : {0, 639}) ASSERT_EQ(frames.Colour(e.frame, x, line), e.colour) << e.frame << ", line " << line;
  EXPECT_EQ(frames.bands[1], 3u);
  EXPECT_EQ(frames.bands[2], 1u) << "a frame without a change has one palette";
}

// A colour changed and changed back while the beam ran: the DAC ends as it
// began, but the frame does not look like one without the change; a frame
// whose only change fell in the blanking does.
TEST(Vga, FramesAreComparedByTheColoursTheirLinesShowed) {
  machine::Vga plain;
  plain.SetMode(0x13, 0);
  machine::Vga undone = plain, blanking = plain;
  const auto setRed1 = [](machine::Vga& vga, uint8_t level, int line) {
    const uint64_t at = LineTime(0, line) + 1;
    vga.Out8(0x3C8, 1, at);
    vga.Out8(0x3C9, level, at);
  };
  setRed1(undone, 63, 200);
  setRed1(undone, 0, 300);
  setRed1(blanking, 63, 420);
  EXPECT_EQ(undone.Dac(), plain.Dac());
  EXPECT_EQ(undone.Bands().size(), 3u);
  EXPECT_FALSE(undone.SameColours(plain));
  EXPECT_FALSE(plain.SameColours(undone));
  EXPECT_TRUE(blanking.SameColours(plain));
  EXPECT_TRUE(undone.SameColours(undone));
}

// Text memory is taken by the beam as video memory is, and a line keeps the
// colours of the mode it was scanned in.
TEST(Vga, LinesScannedBeforeATextWriteOrAModeSetShowTheScreenAsItWas) {
  Pc pc(NoCard());
  std::array<uint8_t, 4096> font{};
  std::fill_n(&font['A' * 16], 16, 0xFF);
  pc.vga().SetFont(font.data());
  Frames frames;
  pc.vga().SetFrameSink(&frames);
  pc.AdvanceTo(LineTime(1, 20));  // row 0 (lines 0 to 15) taken
  pc.BiosTeletype('A');
  pc.AdvanceTo(LineTime(2, 200));
  pc.BiosSetVideoMode(0x13);
  pc.Out8(0x3C8, 7);  // the glyph's colour, light grey, in the DAC
  for (uint8_t v : {63, 0, 0}) pc.Out8(0x3C9, v);
  pc.AdvanceTo(machine::ScanOutTime(3));
  ASSERT_EQ(frames.rgb.size(), 3u);
  EXPECT_EQ(frames.Colour(1, 0, 0), 0u) << "the glyph came after its line";
  EXPECT_EQ(frames.Colour(2, 0, 0), 0xAAAAAAu) << "in the text colours, not the DAC as the frame ended";
  EXPECT_EQ(frames.Colour(2, 0, 250), 0u) << "mode 13h's cleared memory";
}

TEST(TextScreen, TeletypeWritesCellsAndUtf8) {
  struct Capture : machine::ConsoleSink {
    std::string text;
    void OnConsoleText(std::string_view s) override { text += s; }
  } capture;
  machine::TextScreen screen;
  screen.SetConsoleSink(&capture);
  for (char c : std::string("t\x84ss\r\n")) screen.Teletype(uint8_t(c));
  EXPECT_EQ(screen.RowText(0), "t\x84ss");
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(capture.text, "täss\n");
}

TEST(TextScreen, TwentySixLinesScrollTheFirstOffAndLeaveABlankBottomRow) {
  // Each line is shorter than the one before, so a row left behind would show.
  const auto line = [](int n) { return "line " + std::to_string(n) + std::string(size_t(40 - n), '.'); };
  machine::TextScreen screen;
  for (int n = 1; n <= 26; ++n)
    for (char c : line(n) + "\r\n") screen.Teletype(uint8_t(c));
  for (int row = 0; row < 24; ++row) EXPECT_EQ(screen.RowText(row), line(row + 3)) << row;
  EXPECT_EQ(screen.RowText(24), "");
  EXPECT_EQ(screen.Attribute(24, 79), machine::TextScreen::DefaultAttribute);
  EXPECT_EQ(screen.CursorRow(), 24);
  EXPECT_EQ(screen.CursorCol(), 0);
}

// A CRTC write halfway down the frame (four lines a row where there were
// two) changes the shape of the lines still to come; those passed keep theirs.
TEST(VideoBus, ACrtcWriteMidFrameLeavesThePassedLinesInTheirOldShape) {
  Pc pc(NoCard());
  pc.BiosSetVideoMode(0x13);
  for (int row = 0; row < 200; ++row) std::fill_n(pc.vga().VideoMemory() + row * 320, 320, uint8_t(row));
  Pictures pictures;
  pc.vga().SetFrameSink(&pictures);
  pc.AdvanceTo(machine::ScanOutTime(1) * 200 / machine::LinesPerFrame + 1);  // just past line 200
  pc.Out8(0x3D4, 9);
  pc.Out8(0x3D5, 0x43);
  pc.AdvanceTo(machine::ScanOutTime(2));
  ASSERT_EQ(pictures.seen.size(), 2u);
  for (const int line : {2, 101, 199, 200}) EXPECT_EQ(pictures.At(0, line), line / 2) << "passed, line " << line;
  for (const int line : {204, 396}) EXPECT_EQ(pictures.At(0, line), line / 4) << "to come, line " << line;
  for (const int line : {2, 200, 399}) EXPECT_EQ(pictures.At(1, line), line / 4) << "next frame, line " << line;
}

}  // namespace
