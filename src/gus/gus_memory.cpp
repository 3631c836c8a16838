// The card's sample memory: byte copies by programmed I/O.
#include <algorithm>

#include "gus/gus.h"
#include "gus/gus_ports.h"
#include "platform/platform.h"

namespace dubla {

// The bias is subtracted modulo 256: with 0x80, a source byte 0x90 is stored as 0x10. The loop
// relies on RegDramLow staying selected between bytes.
void GusUpload(GusAccess s, const uint8_t* source, uint32_t address, uint16_t count, uint8_t bias) {
  const GusState& g = s.gus;
  s.platform.Out8(g.GusRegisterSelectPort, gf1::RegDramHigh);
  s.platform.Out8(g.GusDataHighPort, uint8_t(address >> 16));
  s.platform.Out8(g.GusRegisterSelectPort, gf1::RegDramLow);
  for (uint16_t k = 0; k < count; ++k, ++address) {
    const uint16_t low = uint16_t(address);
    // Within the page the machine may take many bytes at once.
    if (low != 0) {
      // A run ends at the 64 KB page: from low word 0xFFF0 it takes at most 16 bytes.
      const size_t inPage = std::min<size_t>(count - k, 0x10000u - low);
      if (const size_t n = s.platform.UploadRun(g.GusDataLowPort, g.GusDramPort, address, source + k, inPage, bias)) {
        // One less than n, because the loop header adds the last step.
        k = uint16_t(k + n - 1);
        address += uint32_t(n - 1);
        continue;
      }
    }
    s.platform.Out16(g.GusDataLowPort, low);
    // A new page needs new high address bits, after which RegDramLow is selected again.
    if (low == 0) {
      s.platform.Out8(g.GusRegisterSelectPort, gf1::RegDramHigh);
      s.platform.Out8(g.GusDataHighPort, uint8_t(address >> 16));
      s.platform.Out8(g.GusRegisterSelectPort, gf1::RegDramLow);
    }
    s.platform.Out8(g.GusDramPort, uint8_t(source[k] - bias));
  }
}

}  // namespace dubla
