// A song's sound into a WAV file at a chosen rate.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "machine/gf1.h"

namespace host {

class WavOutput : public machine::AudioSink {
 public:
  // Null, with the reason, when the file cannot be made.
  static std::unique_ptr<WavOutput> Open(const std::string& path, uint32_t rate, std::optional<bool> filter,
                                         std::string& why);
  virtual bool Close(std::string& why) = 0;
};

}  // namespace host
