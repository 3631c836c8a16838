#include <gtest/gtest.h>

#include <vector>

#include "system.h"

namespace dubla {
namespace {

class DefaultStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { s.load.store = DefaultPatternStore; }
  const PatternStore& store() { return s.load.store; }
  System s;
};

TEST_F(DefaultStoreTest, PatternsHaveNoBlockUntilAllocated) {
  store().InitPatterns(s, 3, 4 * 320);
  for (uint16_t p = 0; p < MaxPatterns; ++p) EXPECT_EQ(store().PatternAddress(s, p), nullptr) << p;
  // Order bytes reach the store unchecked: the skip marker, the end marker.
  for (uint16_t p : {254, 255}) {
    EXPECT_EQ(store().PatternAddress(s, p), nullptr);
    store().AnnouncePattern(s, p);
    store().EnterPattern(s, p);
    store().LeavePattern(s, p);
  }
  store().AllocPattern(s, 2);
  EXPECT_NE(store().PatternAddress(s, 2), nullptr);
  EXPECT_EQ(store().PatternAddress(s, 1), nullptr);
}

TEST_F(DefaultStoreTest, StoreCopiesOnePatternSizeOutOfTheLargerBuffer) {
  std::vector<uint8_t> buffer(10240);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7);
  for (uint16_t bytes : {uint16_t(4 * 320), uint16_t(32 * 320)}) {
    System fresh;
    fresh.load.store = DefaultPatternStore;
    const PatternStore& st = fresh.load.store;
    st.InitPatterns(fresh, 2, bytes);
    st.AllocPattern(fresh, 0);
    st.AllocPattern(fresh, 1);
    EXPECT_EQ(fresh.platform.HeapInUse(), 2u * bytes);
    st.StorePattern(fresh, 1, buffer.data());
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + bytes, st.PatternAddress(fresh, 1)));
    st.FreeAllPatterns(fresh);  // the heap checks every block's size as it goes back
    EXPECT_EQ(fresh.platform.HeapBlocks(), 0u);
  }
}

TEST_F(DefaultStoreTest, FreeingIsSafeOnEmptyAndAlreadyFreedSlots) {
  store().InitPatterns(s, 2, 1280);
  store().FreeAllPatterns(s);
  store().AllocPattern(s, 0);
  store().AllocPattern(s, 1);
  store().FreePattern(s, 0);
  store().FreePattern(s, 0);
  EXPECT_EQ(store().PatternAddress(s, 0), nullptr);
  EXPECT_NE(store().PatternAddress(s, 1), nullptr);
  store().FreeAllPatterns(s);
  store().FreeAllPatterns(s);
  EXPECT_EQ(store().PatternAddress(s, 1), nullptr);
  EXPECT_EQ(s.platform.HeapBlocks(), 0u);
}

}  // namespace
}  // namespace dubla
