// The C API through the shared library, as a program linking libdubla meets
// it: errors as codes and dubla-play's messages, sound that does not depend
// on how it is read, seeks that land where a fresh start would, settings
// checked at the door.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dubla/dubla.h"
#include "dubla_play/play_module.h"
#include "support/files.h"
#include "support/module_builder.h"

namespace {

constexpr int Rate = 44100;

std::vector<uint8_t> Preview() { return support::ReadBytes(DUBLA_SOURCE_DIR "/data/preview/module.s3m"); }

// A MOD's header with its tag, and nothing of the patterns it promises.
std::vector<uint8_t> ModHeaderAlone() {
  std::vector<uint8_t> bytes(1084, 0);
  bytes[950] = 1;  // one order
  std::copy_n("M.K.", 4, bytes.begin() + 1080);
  return bytes;
}

struct Handle {
  dubla_module* m = nullptr;
  explicit Handle(const std::vector<uint8_t>& bytes) {
    char why[256];
    EXPECT_EQ(dubla_open(bytes.data(), bytes.size(), &m, why, sizeof why), DUBLA_OK) << why;
  }
  ~Handle() { dubla_close(m); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// Up to `seconds` of sound (all of it with 0), read `chunk` frames at a time.
std::vector<int16_t> ReadSound(dubla_module* m, double seconds = 0, size_t chunk = 4096) {
  std::vector<int16_t> sound, piece(2 * chunk);
  const size_t wanted = seconds > 0 ? size_t(seconds * Rate) : SIZE_MAX;
  while (sound.size() / 2 < wanted) {
    const size_t n = dubla_read_s16(m, Rate, std::min(chunk, wanted - sound.size() / 2), piece.data());
    if (n == 0) break;
    sound.insert(sound.end(), piece.begin(), piece.begin() + ptrdiff_t(2 * n));
  }
  EXPECT_EQ(dubla_error(m), DUBLA_OK) << dubla_error_message(m);
  return sound;
}

TEST(DublaApi, DamagedOrForeignBytesGiveAnErrorCodeAndDublaPlaysReason) {
  const std::vector<uint8_t> preview = Preview();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
  };
  const std::vector<Case> cases = {
      {"empty", {}, DUBLA_ERROR_NOT_MODULE},
      {"text", std::vector<uint8_t>(2000, 'x'), DUBLA_ERROR_NOT_MODULE},
      {"MOD header alone", ModHeaderAlone(), DUBLA_ERROR_DAMAGED},
      {"S3M cut short", std::vector<uint8_t>(preview.begin(), preview.begin() + 700), DUBLA_ERROR_DAMAGED},
  };
  for (const Case& c : cases) {
    dubla_module* m = reinterpret_cast<dubla_module*>(1);
    char why[256];
    EXPECT_EQ(dubla_open(c.bytes.data(), c.bytes.size(), &m, why, sizeof why), c.code) << c.what;
    EXPECT_EQ(m, nullptr) << c.what;
    std::string expected;
    EXPECT_FALSE(dubla_play::ModulePlayback::Load(c.bytes, {}, expected));
    EXPECT_EQ(why, expected) << c.what;
  }
  // A message cut to the caller's buffer, no buffer at all, no handle pointer.
  char tiny[8];
  dubla_module* m = nullptr;
  EXPECT_EQ(dubla_open("xx", 2, &m, tiny, sizeof tiny), DUBLA_ERROR_NOT_MODULE);
  EXPECT_EQ(std::string(tiny), "not a M");
  EXPECT_EQ(dubla_open("xx", 2, &m, nullptr, 0), DUBLA_ERROR_NOT_MODULE);
  EXPECT_EQ(dubla_open(preview.data(), preview.size(), nullptr, nullptr, 0), DUBLA_ERROR_ARGUMENT);
  EXPECT_EQ(dubla_open(nullptr, 10, &m, nullptr, 0), DUBLA_ERROR_ARGUMENT);
}

TEST(DublaApi, TellsWhatTheModuleHolds) {
  Handle song(Preview());
  EXPECT_STREQ(dubla_text(song.m, "title"), "dubla - peel the beat");
  EXPECT_STREQ(dubla_text(song.m, "format"), "S3M");
  EXPECT_STREQ(dubla_text(song.m, "tracker"), "Scream Tracker 3.20");
  EXPECT_STREQ(dubla_text(song.m, "end"), "repeat");
  EXPECT_EQ(dubla_text(song.m, "composer"), nullptr);
  EXPECT_EQ(dubla_error(song.m), DUBLA_ERROR_ARGUMENT);
  EXPECT_EQ(dubla_count(song.m, "channels"), 10);
  EXPECT_EQ(dubla_count(song.m, "orders"), 12);
  EXPECT_EQ(dubla_count(song.m, "patterns"), 12);
  ASSERT_GE(dubla_count(song.m, "samples"), 7);
  EXPECT_EQ(dubla_count(song.m, "speed"), -1);
  EXPECT_STREQ(dubla_sample_name(song.m, 0), "kick");
  EXPECT_EQ(dubla_sample_name(song.m, dubla_count(song.m, "samples")), nullptr);
  EXPECT_STREQ(dubla_version(), DUBLA_VERSION);
  EXPECT_EQ(dubla_abi_version(), DUBLA_ABI_VERSION);
}

// The length rule and the sound agree: the song's sound is as long as its
// duration says, twice as long with two passes.
TEST(DublaApi, DurationIsTheLengthOfTheSound) {
  Handle song(Preview());
  const double duration = dubla_duration(song.m);
  EXPECT_NEAR(duration, 92.166, 0.001);
  EXPECT_NEAR(double(ReadSound(song.m).size()) / 2 / Rate, duration, 1.0 / Rate);
  EXPECT_NEAR(dubla_position(song.m), duration, 1.0 / Rate);
  EXPECT_EQ(dubla_read_s16(song.m, Rate, 100, std::vector<int16_t>(200).data()), 0u) << "ended";

  Handle twice(Preview());
  ASSERT_EQ(dubla_set(twice.m, "loops", "2"), DUBLA_OK);
  EXPECT_NEAR(dubla_duration(twice.m), 2 * duration, 0.05);
}

TEST(DublaApi, SoundDoesNotDependOnHowItIsRead) {
  const std::vector<uint8_t> preview = Preview();
  Handle whole(preview), pieces(preview), wide(preview);
  const std::vector<int16_t> expected = ReadSound(whole.m, 20);
  std::vector<int16_t> got;
  for (size_t chunk : {1, 7, 333, 5000, 12345}) {
    std::vector<int16_t> piece(2 * chunk);
    for (int i = 0; i < 20; ++i) {
      const size_t n = dubla_read_s16(pieces.m, Rate, chunk, piece.data());
      got.insert(got.end(), piece.begin(), piece.begin() + ptrdiff_t(2 * n));
    }
  }
  ASSERT_LE(got.size(), expected.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));

  std::vector<float> floats(2 * 50000);
  ASSERT_EQ(dubla_read_float(wide.m, Rate, 50000, floats.data()), 50000u);
  for (size_t i = 0; i < floats.size(); ++i) ASSERT_EQ(floats[i], float(expected[i]) / 32768.0f) << i;
}

// Wherever playback was, a seek gives what a fresh start there gives.
TEST(DublaApi, SeekLandsWhereAFreshStartThereWould) {
  const std::vector<uint8_t> preview = Preview();
  Handle fresh(preview), played(preview);
  ASSERT_EQ(dubla_seek_seconds(fresh.m, 30), DUBLA_OK);
  EXPECT_EQ(dubla_position(fresh.m), 30);
  const std::vector<int16_t> expected = ReadSound(fresh.m, 3);
  ReadSound(played.m, 40);
  ASSERT_EQ(dubla_seek_seconds(played.m, 30), DUBLA_OK);
  EXPECT_EQ(ReadSound(played.m, 3), expected);
  EXPECT_NEAR(dubla_position(played.m), 33, 1.0 / Rate);

  EXPECT_EQ(dubla_seek_seconds(played.m, -1), DUBLA_ERROR_ARGUMENT);
  EXPECT_EQ(dubla_seek_seconds(played.m, NAN), DUBLA_ERROR_ARGUMENT);
  ASSERT_EQ(dubla_seek_seconds(played.m, 1000), DUBLA_OK);
  EXPECT_TRUE(ReadSound(played.m).empty()) << "past the end";

  ASSERT_EQ(dubla_seek_order(fresh.m, 5), DUBLA_OK);
  ReadSound(fresh.m, 0.5);
  EXPECT_EQ(dubla_order(fresh.m), 5);
  // Before any sound was read, too.
  Handle unread(preview);
  ASSERT_EQ(dubla_seek_order(unread.m, 7), DUBLA_OK);
  ReadSound(unread.m, 0.5);
  EXPECT_EQ(dubla_order(unread.m), 7);
  EXPECT_EQ(dubla_seek_order(fresh.m, 12), DUBLA_ERROR_ARGUMENT);
  EXPECT_NE(std::string(dubla_error_message(fresh.m)), "");
}

TEST(DublaApi, SettingsAreCheckedAndActOnTheSound) {
  Handle song(Preview());
  struct Case {
    const char* key;
    const char* value;
    int code;
    const char* after;
  };
  const Case cases[] = {
      {"loops", "3", DUBLA_OK, "3"},
      {"loops", "-1", DUBLA_ERROR_ARGUMENT, "3"},
      {"loops", "1000001", DUBLA_ERROR_ARGUMENT, "3"},
      {"gain_db", "-6.5", DUBLA_OK, "-6.5"},
      {"gain_db", "21", DUBLA_ERROR_ARGUMENT, "-6.5"},
      {"card_exact", "1", DUBLA_OK, "1"},
      {"card_exact", "yes", DUBLA_ERROR_ARGUMENT, "1"},
      {"filter", "1", DUBLA_OK, "1"},
      {"stereo", "50", DUBLA_OK, "50"},
      {"stereo", "201", DUBLA_ERROR_ARGUMENT, "50"},
      {"seconds", "2.5", DUBLA_OK, "2.5"},
      {"seconds", "-1", DUBLA_ERROR_ARGUMENT, "2.5"},
      {"tempo", "1", DUBLA_ERROR_ARGUMENT, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dubla_set(song.m, c.key, c.value), c.code) << c.key << "=" << c.value;
    if (c.code != DUBLA_OK) {
      EXPECT_NE(std::string(dubla_error_message(song.m)), "") << c.key;
    }
    const char* now = dubla_get(song.m, c.key);
    EXPECT_EQ(now ? std::string(now) : "(none)", c.after ? c.after : "(none)") << c.key;
  }

  // The time limit counts what is heard, from the start or from a seek.
  Handle limited(Preview());
  ASSERT_EQ(dubla_set(limited.m, "seconds", "2"), DUBLA_OK);
  EXPECT_NEAR(double(ReadSound(limited.m).size()) / 2 / Rate, 2, 0.001);
  ASSERT_EQ(dubla_seek_seconds(limited.m, 30), DUBLA_OK);
  EXPECT_NEAR(double(ReadSound(limited.m).size()) / 2 / Rate, 2, 0.001);

  // A change of the output's way plays on from where it came, differently.
  Handle plain(Preview()), changed(Preview());
  const std::vector<int16_t> before = ReadSound(plain.m, 6);
  ReadSound(changed.m, 3);
  ASSERT_EQ(dubla_set(changed.m, "card_exact", "1"), DUBLA_OK);
  EXPECT_NEAR(dubla_position(changed.m), 3, 1.0 / Rate);
  const std::vector<int16_t> after = ReadSound(changed.m, 3);
  ASSERT_EQ(after.size(), before.size() / 2);
  EXPECT_FALSE(std::equal(after.begin(), after.end(), before.begin() + ptrdiff_t(before.size() / 2)));
}

TEST(DublaApi, HandlesInThreadsGiveTheSoundOfOne) {
  const std::vector<uint8_t> preview = Preview();
  Handle alone(preview);
  const std::vector<int16_t> expected = ReadSound(alone.m, 8);
  std::vector<std::vector<int16_t>> got(3);
  std::vector<std::thread> threads;
  threads.reserve(got.size());
  for (auto& sound : got)
    threads.emplace_back([&preview, &sound] {
      Handle song(preview);
      sound = ReadSound(song.m, 8);
    });
  for (std::thread& t : threads) t.join();
  for (const auto& sound : got) EXPECT_EQ(sound, expected);
}

bool SilentFrom(const std::vector<int16_t>& sound, size_t frame) {
  return sound.size() > 2 * frame &&
         std::all_of(sound.begin() + ptrdiff_t(2 * frame), sound.end(), [](int16_t v) { return v == 0; });
}

// A live player's keys: a mute is heard within milliseconds of the next
// read (a read runs the song no further than it needs) and stays over
// seeks, skips and settings that start the song anew.
TEST(DublaApi, MutesActAtTheNextReadAndStayOverSeeks) {
  Handle song(Preview());
  ASSERT_EQ(dubla_set(song.m, "card_exact", "1"), DUBLA_OK);  // no limiter to carry sound on
  ReadSound(song.m, 2);
  ASSERT_EQ(dubla_mute_channels(song.m, ~0u), DUBLA_OK);
  EXPECT_EQ(dubla_muted_channels(song.m), ~0u);
  const size_t fewMs = Rate / 200;
  EXPECT_TRUE(SilentFrom(ReadSound(song.m, 0.5), fewMs));
  ASSERT_EQ(dubla_seek_seconds(song.m, 30), DUBLA_OK);
  EXPECT_TRUE(SilentFrom(ReadSound(song.m, 0.5), fewMs)) << "after a seek";
  ASSERT_EQ(dubla_skip_seconds(song.m, 5), DUBLA_OK);
  EXPECT_TRUE(SilentFrom(ReadSound(song.m, 0.5), fewMs)) << "after a skip";
  ASSERT_EQ(dubla_set(song.m, "card_exact", "0"), DUBLA_OK);
  EXPECT_TRUE(SilentFrom(ReadSound(song.m, 0.5), fewMs)) << "after a setting";
  ASSERT_EQ(dubla_mute_channels(song.m, 0), DUBLA_OK);
  EXPECT_FALSE(SilentFrom(ReadSound(song.m, 0.5), fewMs));
}

// Orders 0, a skip marker, 1 and 2, a pattern each of 64 rows at speed 6
// and tempo 125: 7.68 s an order.
std::vector<uint8_t> ThreeOrdersAndASkip() {
  dubla::testing::S3mFile f;
  f.orders = {0, 254, 1, 2, 255};
  f.instruments = {
      dubla::testing::S3mInstrument{.length = 64, .loopStart = 0, .loopEnd = 64, .flags = 1, .name = "tone"}};
  f.patterns.clear();
  for (int p = 0; p < 3; ++p) f.patterns.push_back(dubla::testing::Packed{}.Entry({0x20, 0x30, 1}).EndRows(64).bytes);
  return f.Build();
}

// Order steps pass over skip markers; a skip plays on from what was done;
// the song clock reads the first pass's time of the row playing.
TEST(DublaApi, OrderStepsSkipsAndTheSongClock) {
  constexpr double OrderSeconds = 7.68;
  Handle song(ThreeOrdersAndASkip());
  ReadSound(song.m, 1);
  EXPECT_EQ(dubla_speed(song.m), 6);
  EXPECT_EQ(dubla_tempo(song.m), 125);
  EXPECT_NEAR(dubla_song_time(song.m), 1, 0.01);
  ASSERT_EQ(dubla_step_order(song.m, 1), DUBLA_OK);
  ReadSound(song.m, 0.5);
  EXPECT_EQ(dubla_order(song.m), 2) << "over the skip marker";
  EXPECT_EQ(dubla_pattern(song.m), 1);
  EXPECT_NEAR(dubla_song_time(song.m), OrderSeconds + 0.5, 0.15);
  EXPECT_NEAR(dubla_position(song.m), 1.5, 1.0 / Rate) << "the sound's own time runs on";
  ASSERT_EQ(dubla_skip_seconds(song.m, 3), DUBLA_OK);
  EXPECT_NEAR(dubla_position(song.m), 4.5, 0.01);
  ReadSound(song.m, 0.1);
  EXPECT_EQ(dubla_order(song.m), 2) << "the step kept";
  EXPECT_NEAR(dubla_song_time(song.m), OrderSeconds + 3.6, 0.15);
  ASSERT_EQ(dubla_step_order(song.m, -1), DUBLA_OK);
  ReadSound(song.m, 0.1);
  EXPECT_EQ(dubla_order(song.m), 0);
  EXPECT_NEAR(dubla_song_time(song.m), 0.1, 0.15);
  EXPECT_GT(dubla_channel_level(song.m, 0), 0);
  EXPECT_EQ(dubla_channel_level(song.m, 4), -1) << "past the channels";
  ASSERT_EQ(dubla_skip_seconds(song.m, 1000), DUBLA_OK);
  EXPECT_TRUE(ReadSound(song.m).empty()) << "past the end";
  EXPECT_EQ(dubla_skip_seconds(song.m, -1), DUBLA_ERROR_ARGUMENT);

  // With nothing done on the way, a skip lands where a seek does.
  Handle skipped(Preview()), sought(Preview());
  for (dubla_module* m : {skipped.m, sought.m}) ASSERT_EQ(dubla_set(m, "card_exact", "1"), DUBLA_OK);
  ReadSound(skipped.m, 5);
  ASSERT_EQ(dubla_skip_seconds(skipped.m, 10), DUBLA_OK);
  ASSERT_EQ(dubla_seek_seconds(sought.m, 15), DUBLA_OK);
  EXPECT_EQ(ReadSound(skipped.m, 2), ReadSound(sought.m, 2));
}

TEST(DublaApi, BadArgumentsAreErrorsNotCrashes) {
  EXPECT_EQ(dubla_read_s16(nullptr, Rate, 10, nullptr), 0u);
  EXPECT_EQ(dubla_error(nullptr), DUBLA_ERROR_ARGUMENT);
  EXPECT_LT(dubla_duration(nullptr), 0);
  EXPECT_EQ(dubla_set(nullptr, "loops", "1"), DUBLA_ERROR_ARGUMENT);
  dubla_close(nullptr);
  Handle song(Preview());
  int16_t frames[20];
  EXPECT_EQ(dubla_read_s16(song.m, 7999, 10, frames), 0u);
  EXPECT_EQ(dubla_error(song.m), DUBLA_ERROR_ARGUMENT);
  EXPECT_EQ(dubla_read_s16(song.m, Rate, 10, nullptr), 0u);
  EXPECT_EQ(dubla_set(song.m, nullptr, "1"), DUBLA_ERROR_ARGUMENT);
  EXPECT_EQ(dubla_read_s16(song.m, 0, 10, frames), 10u) << "0: the card's own rate";
  EXPECT_STREQ(dubla_error_string(DUBLA_ERROR_DAMAGED), "damaged module");
  EXPECT_STREQ(dubla_error_string(99), "unknown error");
}

}  // namespace
