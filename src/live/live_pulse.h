// Sound straight to the PulseAudio server (or PipeWire's, which speaks its
// protocol), whose stream is the buffer: no device buffers of SDL's between,
// and a server asked for sound as seldom as the players people use ask. A
// drop (Clear) and a pause take back what the server holds, so they are heard
// at once. libpulse is loaded when a song first plays, as SDL is.
#pragma once

#include <memory>
#include <string>

#include "live/live_audio.h"

namespace live {

class PulseOut : public SoundOut {
 public:
  // A stream to the default sink that holds `latencySeconds` of sound and is
  // topped up every `requestSeconds`; null, with the reason, when there is
  // no server (or no libpulse).
  static std::unique_ptr<PulseOut> Open(const char* name, double latencySeconds, double requestSeconds,
                                        std::string& why);
  ~PulseOut() override;
  PulseOut(const PulseOut&) = delete;
  PulseOut& operator=(const PulseOut&) = delete;

  void Queue(const int16_t* frames, size_t frameCount) override;
  // In the stream and the sink, by the server's clock.
  double Lead() override;
  void Clear() override;
  void Pause(bool paused) override;
  uint32_t Rate() const override;

 private:
  struct Connection;
  explicit PulseOut(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> c_;
};

}  // namespace live
