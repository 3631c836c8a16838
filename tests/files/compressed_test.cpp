// Each packing unpacked whole, several streams in one file, a file cut
// short, and a bomb stopped at the cap.
#include "files/compressed.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <vector>

namespace files {
namespace {

using Bytes = std::vector<uint8_t>;

// Packs generated bytes with the real compression libraries and checks that Unpack restores them,
// or refuses them with a reason. The four pack helpers share one signature, so the Packers table
// can drive the same checks over each format. Unpack works in place: the vector passed in holds
// packed data before the call and the unpacked data after a success.
Bytes Gzip(const Bytes& in) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Xz(const Bytes& in) {
  // The bound leaves room even for data that does not shrink, so the one-call encoder cannot run
  // out of space.
  Bytes out(lzma_stream_buffer_bound(in.size()));
  // This is the position where writing starts as well as where it ended, so it must begin at zero.
  size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

Bytes Bzip2(const Bytes& in) {
  Bytes out(in.size() + in.size() / 100 + 600);
  // Goes in as the buffer's capacity and comes back as the packed length.
  auto size = unsigned(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                     const_cast<char*>(reinterpret_cast<const char*>(in.data())), unsigned(in.size()),
                                     9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// With the checksum the zstd tool writes by default.
Bytes Zstd(const Bytes& in) {
  Bytes out(ZSTD_compressBound(in.size()));
  ZSTD_CCtx* z = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(z, ZSTD_c_checksumFlag, 1);
  // ZSTD_compress2 honours the parameters set on the context, including the checksum. Its result
  // is either a length or an error code, hence the check below.
  const size_t size = ZSTD_compress2(z, out.data(), out.size(), in.data(), in.size());
  ZSTD_freeCCtx(z);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

struct Packer {
  Packing packing;
  Bytes (*pack)(const Bytes&);
};
// A format added here runs through all the table-driven tests.
constexpr Packer Packers[] = {{Packing::Gzip, Gzip}, {Packing::Xz, Xz}, {Packing::Bzip2, Bzip2}, {Packing::Zstd, Zstd}};

Bytes Some(size_t size, uint8_t seed) {
  Bytes b(size);
  // Repeatable data that still compresses: the pattern recurs after 8192 bytes. With seed 1 it
  // starts 1, 8, 15, and a different seed keeps the two streams distinguishable.
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t((i * 7 + seed) ^ (i >> 5));
  return b;
}

TEST(Unpack, EveryPackingWholeAndInStreams) {
  const Bytes first = Some(300'000, 1), second = Some(70'000, 2);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  for (const Packer& p : Packers) {
    SCOPED_TRACE(PackingName(p.packing));
    Bytes packed = p.pack(first);
    EXPECT_EQ(PackingOf(packed), p.packing);
    std::string why;
    ASSERT_TRUE(Unpack(packed, 1 << 20, why)) << why;
    EXPECT_EQ(packed, first);
    // Two streams one after the other, as cat makes of two files.
    Bytes two = p.pack(first);
    const Bytes tail = p.pack(second);
    two.insert(two.end(), tail.begin(), tail.end());
    // The result must be 370,000 bytes, so stopping after the first stream would fail.
    ASSERT_TRUE(Unpack(two, 1 << 20, why)) << why;
    EXPECT_EQ(two, both);
  }
  Bytes plain = first;
  std::string why;
  EXPECT_EQ(PackingOf(plain), Packing::None);
  // Data in no known packing counts as success and stays untouched.
  EXPECT_TRUE(Unpack(plain, 1 << 20, why));
  EXPECT_EQ(plain, first);
}

TEST(Unpack, CutShortOrDamagedSaysSo) {
  for (const Packer& p : Packers) {
    SCOPED_TRACE(PackingName(p.packing));
    Bytes cut = p.pack(Some(100'000, 3));
    cut.resize(cut.size() / 2);
    std::string why;
    EXPECT_FALSE(Unpack(cut, 1 << 20, why));
    // Only the start of the message is pinned: rfind from position 0 returns 0 just when the text
    // begins with the packing's name.
    EXPECT_EQ(why.rfind(std::string(PackingName(p.packing)) + " data ", 0), 0u) << why;
    Bytes bad = p.pack(Some(100'000, 4));
    // XOR with a nonzero value changes each of the 64 bytes, and the packed data must be at least
    // 96 bytes long for the range to fit.
    for (size_t i = bad.size() / 3; i < bad.size() / 3 + 64; ++i) bad[i] ^= 0x5A;
    EXPECT_FALSE(Unpack(bad, 1 << 20, why)) << "damaged in the middle";
  }
}

// A small file that unpacks to far more than the cap stops at the cap.
TEST(Unpack, ABombStopsAtTheCap) {
  const Bytes zeros(3 << 20, 0);
  for (const Packer& p : Packers) {
    SCOPED_TRACE(PackingName(p.packing));
    Bytes bomb = p.pack(zeros);
    EXPECT_LT(bomb.size(), 20'000u);
    std::string why;
    EXPECT_FALSE(Unpack(bomb, 1 << 20, why));
    EXPECT_EQ(why, std::string("unpacks (") + PackingName(p.packing) +
                       ") to more than 1 MiB, the most it may have: stopped there");
    // The cap is inclusive: 1,048,576 bytes pass, and only more is refused.
    Bytes fits = p.pack(Bytes(1 << 20, 0));
    EXPECT_TRUE(Unpack(fits, 1 << 20, why)) << "exactly the cap: " << why;
    EXPECT_EQ(fits.size(), 1u << 20);
  }
}

}  // namespace
}  // namespace files
