// The GF1 wavetable card on the emulated bus: its ports, register file,
// on-board sample memory and the sound of its voices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

struct Gf1Config {
  bool present = true;
  uint16_t basePort = 0x240;
  uint32_t memoryBytes = 1u << 20;  // 256 KB, 512 KB or 1 MB
};

// Receives the card's output: interleaved 16-bit stereo frames at `rate` Hz.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void OnAudio(const int16_t* frames, size_t frameCount, uint32_t rate) = 0;
};

class Gf1 {
 public:
  explicit Gf1(const Gf1Config& config);

  uint16_t BasePort() const { return config_.basePort; }
  // True for the ports the card decodes: base+0x000..0x00F and base+0x100..0x10F.
  bool Claims(uint16_t port) const;

  // Every access first renders the output up to `now`, so a register write
  // lands on the exact output frame.
  uint8_t In8(uint16_t port, uint64_t now);
  void Out8(uint16_t port, uint8_t value, uint64_t now);
  void Out16(uint16_t port, uint16_t value, uint64_t now);

  void RenderTo(uint64_t now);
  void SetAudioSink(AudioSink* sink) { sink_ = sink; }

 private:
  Gf1Config config_;
  AudioSink* sink_ = nullptr;
};

}  // namespace machine
