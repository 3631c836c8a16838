/*
 * Recognises packed data by its first bytes and decodes it in memory, one 64 KiB piece of output
 * at a time. Unpack picks the decoder, and all four write through Output, which counts what has
 * come out against the cap. A decoder also returns true when the cap or an interrupt stopped it,
 * so Unpack must check both before it takes the result. The caller's bytes are replaced only on
 * full success.
 */
#include "files/compressed.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "files/interrupt_signal.h"

namespace files {

namespace {

// Also how often the decoders look at the cap and the interrupt flag: once per piece.
constexpr size_t ChunkBytes = 1 << 16;
// xz's own decoder memory, far above what any preset needs (xz -9e: 65 MiB).
constexpr uint64_t XzMemoryLimit = 256u << 20;

// The size is stored because a signature may contain a zero byte, as xz's does, where strlen would
// stop short.
struct Magic {
  Packing packing;
  const char* bytes;
  size_t size;
};
// The xz literal is split after \xfd because the 7 that follows would otherwise be read as part of
// the hex escape.
constexpr Magic Magics[] = {
    {Packing::Gzip, "\x1f\x8b", 2},
    {Packing::Xz,
     "\xfd"
     "7zXZ\0",
     6},
    {Packing::Bzip2, "BZh", 3},
    {Packing::Zstd, "\x28\xb5\x2f\xfd", 4},
};

// What a decoder made so far, held to the cap: `Room` is how much more may
// come, one byte past the cap so that going over it shows.
class Output {
 public:
  explicit Output(uint64_t maxBytes) : max_(maxBytes) {}
  // The pointer holds only until the next call, since growing may move the buffer. Each Room needs
  // its Return before the size means anything.
  uint8_t* Room(size_t& size) {
    const size_t at = out_.size();
    size = ChunkBytes;
    out_.resize(at + size);
    return out_.data() + at;
  }
  // `unused` of the room last given was not filled.
  void Return(size_t unused) { out_.resize(out_.size() - unused); }
  // Exactly the cap is still allowed: with a cap of 100, 100 bytes pass and 101 do not.
  bool Over() const { return out_.size() > max_; }
  std::vector<uint8_t>& Bytes() { return out_; }

 private:
  uint64_t max_;
  std::vector<uint8_t> out_;
};

// Each decoder: true when the input is used up whole, else false with `why`.
bool Gunzip(const std::vector<uint8_t>& in, Output& out, std::string& why) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib accept the gzip wrapper only.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return why = "zlib cannot start", false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  int result = Z_OK;
  while (!out.Over() && !Interrupted()) {
    size_t room = 0;
    z.next_out = out.Room(room);
    z.avail_out = uInt(room);
    result = inflate(&z, Z_NO_FLUSH);
    out.Return(z.avail_out);
    if (result == Z_STREAM_END && z.avail_in > 0) {
      // The reset keeps the input position, so decoding goes on right behind the member just
      // finished. Bytes there that are no gzip member end as "damaged".
      result = inflateReset(&z);  // the next member of the file
      continue;
    }
    if (result != Z_OK) break;
  }
  inflateEnd(&z);
  if (result == Z_STREAM_END || out.Over() || Interrupted()) return true;
  // inflate gives Z_BUF_ERROR when it can make no progress; with fresh room on each turn, that
  // means the input ran out.
  return why = result == Z_BUF_ERROR ? "cut short" : "damaged", false;
}

bool Unxz(const std::vector<uint8_t>& in, Output& out, std::string& why) {
  lzma_stream x = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&x, XzMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) return why = "liblzma cannot start", false;
  x.next_in = in.data();
  x.avail_in = in.size();
  lzma_ret result = LZMA_OK;
  while (!out.Over() && !Interrupted() && result == LZMA_OK) {
    size_t room = 0;
    x.next_out = out.Room(room);
    x.avail_out = room;
    // LZMA_FINISH tells the decoder that no more input will follow. With LZMA_CONCATENATED it
    // needs this to report the end of the stream.
    result = lzma_code(&x, LZMA_FINISH);
    out.Return(x.avail_out);
  }
  lzma_end(&x);
  if (result == LZMA_STREAM_END || out.Over() || Interrupted()) return true;
  return why = result == LZMA_BUF_ERROR        ? "cut short"
               : result == LZMA_MEMLIMIT_ERROR ? "needs too much memory"
                                               : "damaged",
         false;
}

bool Bunzip(const std::vector<uint8_t>& in, Output& out, std::string& why) {
  bz_stream b{};
  size_t used = 0;
  // Starts as if a stream had just ended, which lets the outer loop open the first one.
  int result = BZ_STREAM_END;
  // A stream at a time: bzip2 files may hold several, one after another.
  while (used < in.size() && result == BZ_STREAM_END && !out.Over() && !Interrupted()) {
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return why = "libbz2 cannot start", false;
    b.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data() + used));
    const size_t given = std::min<size_t>(in.size() - used, 1u << 30);
    b.avail_in = unsigned(given);
    result = BZ_OK;
    while (result == BZ_OK && !out.Over() && !Interrupted()) {
      size_t room = 0;
      b.next_out = reinterpret_cast<char*>(out.Room(room));
      b.avail_out = unsigned(room);
      result = BZ2_bzDecompress(&b);
      out.Return(b.avail_out);
      // libbz2 returns BZ_OK even when its input has run dry. Room left over shows that it lacked
      // input and not space, so the stream is cut short.
      if (result == BZ_OK && b.avail_in == 0 && b.avail_out > 0) result = BZ_UNEXPECTED_EOF;
    }
    // Moves on by what this stream really took: if 1000 bytes were given and 700 are left, the
    // next stream starts 300 further on.
    used += given - b.avail_in;
    BZ2_bzDecompressEnd(&b);
  }
  if (result == BZ_STREAM_END || out.Over() || Interrupted()) return true;
  return why = result == BZ_UNEXPECTED_EOF ? "cut short" : "damaged", false;
}

bool Unzstd(const std::vector<uint8_t>& in, Output& out, std::string& why) {
  ZSTD_DStream* z = ZSTD_createDStream();
  if (!z) return why = "libzstd cannot start", false;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  size_t result = 1;   // 0 once a frame is decoded and handed out whole
  bool stuck = false;  // all the input taken, a frame unfinished, and nothing more comes
  // Input left over means another frame may follow; a nonzero result means a frame still has
  // output to hand out or input to get, even with all the input taken.
  while (!out.Over() && !Interrupted() && !stuck && (input.pos < input.size || result != 0)) {
    size_t room = 0;
    ZSTD_outBuffer output{out.Room(room), room, 0};
    const size_t taken = input.pos;
    result = ZSTD_decompressStream(z, &output, &input);
    out.Return(room - output.pos);
    if (ZSTD_isError(result)) break;
    // A turn that neither takes nor makes a byte would repeat for ever.
    stuck = result != 0 && output.pos == 0 && input.pos == taken;
  }
  ZSTD_freeDStream(z);
  if (ZSTD_isError(result)) return why = ZSTD_getErrorName(result), false;
  if (stuck) return why = "cut short", false;
  return true;
}

}  // namespace

// Data shorter than a signature cannot match it, so empty input is None.
Packing PackingOf(const std::vector<uint8_t>& bytes) {
  for (const Magic& m : Magics)
    if (bytes.size() >= m.size && std::memcmp(bytes.data(), m.bytes, m.size) == 0) return m.packing;
  return Packing::None;
}

const char* PackingName(Packing packing) {
  switch (packing) {
    case Packing::None:
      return "none";
    case Packing::Gzip:
      return "gzip";
    case Packing::Xz:
      return "xz";
    case Packing::Bzip2:
      return "bzip2";
    case Packing::Zstd:
      return "zstd";
  }
  return "none";
}

bool Unpack(std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string& why) {
  const Packing packing = PackingOf(bytes);
  Output out(maxBytes);
  bool ok = false;
  switch (packing) {
    case Packing::None:
      // Plain data goes back untouched, and the cap is not applied to it here.
      return true;
    case Packing::Gzip:
      ok = Gunzip(bytes, out, why);
      break;
    case Packing::Xz:
      ok = Unxz(bytes, out, why);
      break;
    case Packing::Bzip2:
      ok = Bunzip(bytes, out, why);
      break;
    case Packing::Zstd:
      ok = Unzstd(bytes, out, why);
      break;
  }
  const std::string name = PackingName(packing);
  // Asked first, because an interrupted decoder returns true with only part of the data.
  if (Interrupted()) return why = "interrupted", false;
  if (!ok) return why = name + " data " + why, false;
  if (out.Over()) {
    // A cap of whole mebibytes is named that way: 67108864 becomes "64 MiB", while 1000 stays
    // "1000 bytes".
    const std::string most =
        maxBytes % (1u << 20) == 0 ? std::to_string(maxBytes >> 20) + " MiB" : std::to_string(maxBytes) + " bytes";
    return why = "unpacks (" + name + ") to more than " + most + ", the most it may have: stopped there", false;
  }
  bytes = std::move(out.Bytes());
  return true;
}

}  // namespace files
