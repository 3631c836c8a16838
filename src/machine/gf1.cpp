#include "machine/gf1.h"

namespace machine {

Gf1::Gf1(const Gf1Config& config) : config_(config) {}

bool Gf1::Claims(uint16_t port) const {
  const uint16_t base = config_.basePort;
  return (port >= base && port <= base + 0x00F) || (port >= base + 0x100 && port <= base + 0x10F);
}

uint8_t Gf1::In8(uint16_t, uint64_t now) {
  RenderTo(now);
  return 0;
}

void Gf1::Out8(uint16_t, uint8_t, uint64_t now) { RenderTo(now); }

void Gf1::Out16(uint16_t, uint16_t, uint64_t now) { RenderTo(now); }

void Gf1::RenderTo(uint64_t) {}

}  // namespace machine
