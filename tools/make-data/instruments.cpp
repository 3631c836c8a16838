#include "instruments.h"

#include <algorithm>
#include <cstdlib>

#include "fixed_math.h"

namespace makedata {
namespace {

using Wave = std::vector<int32_t>;

// Tone of a 32-sample cycle at this rate is middle C (261.63 Hz).
constexpr uint32_t CycleC4Speed = 8372;
constexpr int Cycle = 32;

// Multiplies an envelope in Q16 by a per-sample factor in Q16.
int32_t Decay(int32_t env, int32_t factor) { return static_cast<int32_t>((int64_t{env} * factor) >> 16); }

// Linear fade of the last n samples to silence, so one-shot ends never click.
void FadeTail(Wave& w, size_t n) {
  n = std::min(n, w.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t at = w.size() - n + i;
    w[at] = static_cast<int32_t>(int64_t{w[at]} * static_cast<int64_t>(n - 1 - i) / static_cast<int64_t>(n));
  }
}

// Scales to the given peak and turns the wave into unsigned 8-bit data.
std::vector<uint8_t> ToUnsigned8(const Wave& w, int peak) {
  int32_t top = 1;
  for (int32_t v : w) top = std::max(top, std::abs(v));
  std::vector<uint8_t> out;
  out.reserve(w.size());
  for (int32_t v : w) {
    const int64_t scaled = int64_t{v} * peak;
    const int64_t rounded = scaled >= 0 ? (scaled + top / 2) / top : -((-scaled + top / 2) / top);
    out.push_back(static_cast<uint8_t>(std::clamp<int64_t>(rounded, -127, 127) + 128));
  }
  return out;
}

Instrument Looped(const char* name, const Wave& w, uint32_t loopStart, uint32_t rate, uint8_t volume) {
  Instrument ins;
  ins.name = name;
  ins.data = ToUnsigned8(w, 124);
  ins.volume = Mixed(volume);
  ins.c4Speed = rate;
  ins.looped = true;
  ins.loopStart = loopStart;
  ins.loopEnd = static_cast<uint32_t>(ins.data.size());
  return ins;
}

// A sound that dies away ends in a loop of two silent bytes. Unlooped, the
// card would find after its end whatever byte the upload's buffer held there;
// a loop gets the loop's own first byte copied behind it instead.
Instrument OneShot(const char* name, Wave w, uint32_t rate, uint8_t volume) {
  w.insert(w.end(), 2, 0);
  return Looped(name, w, static_cast<uint32_t>(w.size() - 2), rate, volume);
}

// Pitch drops from about 150 Hz to 45 Hz; a short noise click on top.
Instrument Kick() {
  constexpr uint32_t rate = 11025;
  Wave w(1300);
  Rng rng{0x1234567u};
  int64_t phase = 0;          // Q16 sine steps
  int32_t sweep = 105 << 16;  // Hz in Q16 above the floor
  int32_t env = 65536;
  for (size_t i = 0; i < w.size(); ++i) {
    const int64_t hz = (int64_t{45} << 16) + sweep;
    phase += hz * SineSteps / rate;
    int32_t v = Sine(static_cast<uint32_t>(phase >> 16)) * (env >> 4) >> 12;
    if (i < 48) v += rng.Signed() * static_cast<int32_t>(48 - i) / 96;
    w[i] = v;
    sweep = Decay(sweep, 65200);
    if (i > 60) env = Decay(env, 65440);
  }
  FadeTail(w, 300);
  return OneShot("kick", w, rate, DefaultVolume(InsKick));
}

// A body tone at 190 Hz and a high-passed noise burst.
Instrument Snare() {
  constexpr uint32_t rate = 11025;
  Wave w(1400);
  Rng rng{0xBADC0DEu};
  int32_t toneEnv = 65536, noiseEnv = 65536, last = 0, low = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const int tone = Sine(static_cast<uint32_t>(i * 190 * SineSteps / rate)) * (toneEnv >> 4) >> 12;
    const int n = rng.Signed();
    low += (n - low) >> 2;      // soften the very top a little
    const int hp = low - last;  // then take away the lows
    last = low;
    w[i] = tone / 2 + (hp * (noiseEnv >> 4) >> 12);
    toneEnv = Decay(toneEnv, 65100);
    noiseEnv = Decay(noiseEnv, 65380);
  }
  FadeTail(w, 400);
  return OneShot("snare", w, rate, DefaultVolume(InsSnare));
}

// Bright, short noise.
Instrument Hat() {
  constexpr uint32_t rate = 22050;
  Wave w(500);
  Rng rng{0xFEEDu};
  int32_t env = 65536, last = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const int n = rng.Signed();
    w[i] = (n - last) * (env >> 4) >> 13;
    last = n;
    env = Decay(env, 64950);
  }
  FadeTail(w, 150);
  return OneShot("hi-hat", w, rate, DefaultVolume(InsHat));
}

// A long wash of noise with a slow decay; lows taken out, top kept.
Instrument Crash() {
  constexpr uint32_t rate = 8000;
  Wave w(2200);
  Rng rng{0xC0FFEEu};
  int32_t env = 65536, last = 0, low = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    const int n = rng.Signed();
    low += (n - low) >> 1;
    w[i] = (low - last / 2) * (env >> 4) >> 12;
    last = low;
    if (i > 80) env = Decay(env, 65480);
  }
  FadeTail(w, 900);
  return OneShot("crash", w, rate, DefaultVolume(InsCrash));
}

// Band-limited saw with a soft low-pass: harmonic k weighs 1/k * c^2/(c^2 + k^2).
// cutoff is in harmonics, Q8. phase is in sine steps of the fundamental.
int32_t FilteredSaw(uint32_t phase, int harmonics, int32_t cutoff) {
  int64_t sum = 0;
  const int64_t c2 = int64_t{cutoff} * cutoff;
  for (int k = 1; k <= harmonics; ++k) {
    const int64_t k2 = int64_t{k} * k << 16;
    const int64_t weight = (int64_t{65536} / k) * c2 / (c2 + k2);
    sum += Sine(phase * static_cast<uint32_t>(k)) * weight;
  }
  return static_cast<int32_t>(sum >> 16);
}

// 16 cycles whose low-pass closes from bright to round, then one round cycle looped.
Instrument Bass() {
  constexpr int attackCycles = 16;
  Wave w((attackCycles + 1) * Cycle);
  for (size_t i = 0; i < w.size(); ++i) {
    const int cycle = std::min<int>(static_cast<int>(i / Cycle), attackCycles);
    const int32_t cutoff = (3 << 8) + ((attackCycles - cycle) * (9 << 8)) / attackCycles;
    const uint32_t phase = static_cast<uint32_t>(i % Cycle) * (SineSteps / Cycle);
    // A sine an octave down makes the body, the saw the bite.
    w[i] = FilteredSaw(phase, 14, cutoff) + Sine(phase / 2 + (cycle % 2) * (SineSteps / 2)) / 3;
  }
  // The sub-octave sine needs two cycles to repeat; loop both.
  w.resize((attackCycles + 2) * Cycle);
  for (size_t i = (attackCycles + 1) * Cycle; i < w.size(); ++i) {
    const uint32_t phase = static_cast<uint32_t>(i % Cycle) * (SineSteps / Cycle);
    w[i] = FilteredSaw(phase, 14, 3 << 8) + Sine(phase / 2 + SineSteps / 2) / 3;
  }
  return Looped("bass", w, attackCycles * Cycle, CycleC4Speed, DefaultVolume(InsBass));
}

// Band-limited pulse: the difference of two saws, width in sine steps.
int32_t Pulse(uint32_t phase, uint32_t width, int harmonics) {
  int64_t sum = 0;
  for (int k = 1; k <= harmonics; ++k) {
    const uint32_t kk = static_cast<uint32_t>(k);
    sum += int64_t{Sine(phase * kk) - Sine((phase + SineSteps - width) * kk)} * (65536 / k);
  }
  return static_cast<int32_t>(sum >> 17);
}

// A pulse that narrows from square to 30% over its first cycles, then holds
// (a width sweep inside a short loop would buzz at the loop's rate).
Instrument Lead() {
  constexpr int attackCycles = 6;
  Wave w((attackCycles + 1) * Cycle);
  for (size_t i = 0; i < w.size(); ++i) {
    const int cycle = std::min<int>(static_cast<int>(i / Cycle), attackCycles);
    const uint32_t width =
        SineSteps * 3 / 10 + static_cast<uint32_t>(attackCycles - cycle) * (SineSteps / 5) / attackCycles;
    const uint32_t phase = static_cast<uint32_t>(i % Cycle) * (SineSteps / Cycle);
    w[i] = Pulse(phase, width, 12);
  }
  return Looped("lead", w, attackCycles * Cycle, CycleC4Speed, DefaultVolume(InsLead));
}

// Two soft saws 64 and 65 cycles to the 2048-sample loop: a slow chorus.
Instrument Pad() {
  constexpr int length = 2048;
  Wave w(length);
  for (int i = 0; i < length; ++i) {
    const uint32_t a = static_cast<uint32_t>(i) * 64 * SineSteps / length;
    const uint32_t b = static_cast<uint32_t>(i) * 65 * SineSteps / length;
    w[i] = FilteredSaw(a, 10, 4 << 8) + FilteredSaw(b + SineSteps / 3, 10, 4 << 8);
  }
  // 64.5 cycles of 32 samples on average: C4 sounds at this rate.
  constexpr uint32_t rate = 8307;
  return Looped("pad", w, 0, rate, DefaultVolume(InsPad));
}

}  // namespace

std::vector<Instrument> SynthesiseInstruments() { return {Kick(), Snare(), Hat(), Crash(), Bass(), Lead(), Pad()}; }

}  // namespace makedata
