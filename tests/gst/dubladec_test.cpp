// dubladec in GStreamer's own tools and in a pipeline, against dubla-play and
// the library: the same samples, the same seek, the same duration, and a
// damaged module as an error on the bus.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dubla/dubla.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

const std::string Preview = DUBLA_SOURCE_DIR "/data/preview/module.s3m";

using support::Quoted;

// The bytes of a WAV file's data chunk, wherever other chunks put it.
std::vector<uint8_t> WavData(const fs::path& wav) {
  const std::vector<uint8_t> b = support::ReadBytes(wav);
  size_t at = 12;
  while (at + 8 <= b.size()) {
    const size_t size = size_t(b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24);
    if (std::string(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + 4)) == "data")
      return {b.begin() + ptrdiff_t(at + 8), b.begin() + ptrdiff_t(std::min(b.size(), at + 8 + size))};
    at += 8 + size + (size & 1);
  }
  return {};
}

class Dubladec : public ::testing::Test {
 protected:
  static inline std::unique_ptr<support::TempFolder> folder;

  // The plugin from the build, in a registry of the tests' own.
  static void SetUpTestSuite() {
    folder = std::make_unique<support::TempFolder>("dubladec");
    setenv("GST_PLUGIN_PATH", DUBLA_GST_PLUGIN_DIR, 1);
    // For the GStreamer tools started from here; this process has the library already.
    setenv("LD_LIBRARY_PATH", DUBLA_LIBRARY_DIR, 1);
    setenv("GST_REGISTRY", (*folder / "registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
  }
  static void TearDownTestSuite() { folder.reset(); }

  static fs::path File(const std::string& name) { return *folder / name; }

  // gst-launch-1.0's WAV of `module` against dubla-play's, sample for sample;
  // a module dubla-play refuses, an error from both.
  static void ExpectSamplesOfDublaPlay(const std::string& module) {
    const fs::path gst = File("gst.wav"), play = File("play.wav");
    const support::Outcome render =
        support::Run(std::string(DUBLA_PLAY) + " -q --force --rate 44100 --wav " + Quoted(play) + " " + Quoted(module));
    const support::Outcome launch =
        support::Run("gst-launch-1.0 -q filesrc location=" + Quoted(module) +
                     " ! dubladec ! audio/x-raw,format=S16LE,rate=44100 ! wavenc ! filesink location=" + Quoted(gst));
    ASSERT_EQ(launch.code, render.code) << module << ": " << launch.err << render.err;
    if (render.code != 0) return;
    const std::vector<uint8_t> expected = WavData(play);
    EXPECT_GT(expected.size(), 44100u * 4) << module;
    EXPECT_TRUE(WavData(gst) == expected) << module;
  }
};

TEST_F(Dubladec, InspectListsTheElementBelowGStreamersOwnModuleDecoders) {
  const support::Outcome inspect = support::Run("gst-inspect-1.0 dubladec");
  ASSERT_EQ(inspect.code, 0) << inspect.err;
  for (const char* text : {"Rank                     marginal (64)", "audio/x-mod", "(string)mod, (string)s3m", "S16LE",
                           "F32LE", "gain-db", "card-exact", "filter", "num-loops"})
    EXPECT_NE(inspect.out.find(text), std::string::npos) << text;
}

TEST_F(Dubladec, PipelineToWavGivesDublaPlaysSamplesAndFloatsTheSameOver32768) {
  ExpectSamplesOfDublaPlay(Preview);
  const support::Outcome launch =
      support::Run("gst-launch-1.0 -q filesrc location=" + Quoted(Preview) +
                   " ! dubladec ! audio/x-raw,format=F32LE,rate=44100 ! filesink location=" + Quoted(File("f32.raw")));
  ASSERT_EQ(launch.code, 0) << launch.err;
  const std::vector<uint8_t> wide = support::ReadBytes(File("f32.raw")), narrow = WavData(File("play.wav"));
  ASSERT_EQ(wide.size(), 2 * narrow.size());
  for (size_t i = 0; i < narrow.size() / 2; ++i) {
    float f;
    std::memcpy(&f, &wide[4 * i], 4);
    const auto s = int16_t(narrow[2 * i] | narrow[2 * i + 1] << 8);
    ASSERT_EQ(f, float(s) / 32768.0f) << "sample " << i;
  }
}

TEST_F(Dubladec, CorpusThroughAPipelineGivesDublaPlaysSamples) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "hours of sound take too long under the sanitizers";
#endif
  std::string corpus;
  if (!support::FetchCorpus(corpus)) GTEST_SKIP() << "corpus not available: " << corpus;
  int count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".mod" && ext != ".s3m")) continue;
    // GStreamer's typefinder knows a MOD by its tag; one without it is no audio/x-mod.
    const support::Outcome type = support::Run("gst-typefind-1.0 " + Quoted(entry.path()));
    if (type.out.find("audio/x-mod") == std::string::npos) continue;
    ExpectSamplesOfDublaPlay(entry.path().string());
    ++count;
  }
  EXPECT_GT(count, 10);
}

// Seeking a paused pipeline to 30 s plays from where dubla-play --start 30 does.
TEST_F(Dubladec, SeekInAPipelineGivesDublaPlaysStart) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(("filesrc location=" + Preview +
                                           " ! dubladec ! audio/x-raw,format=S16LE,rate=44100 ! fakesink name=out "
                                           "sync=false signal-handoffs=true")
                                              .c_str(),
                                          &error);
  ASSERT_TRUE(pipeline) << (error ? error->message : "");
  std::vector<uint8_t> got;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                     GstMapInfo map;
                     gst_buffer_map(buffer, &map, GST_MAP_READ);
                     auto* bytes = static_cast<std::vector<uint8_t>*>(data);
                     bytes->insert(bytes->end(), map.data, map.data + map.size);
                     gst_buffer_unmap(buffer, &map);
                   }),
                   &got);
  gst_object_unref(sink);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
  gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  gint64 duration = 0;
  EXPECT_TRUE(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration));
  EXPECT_NEAR(double(duration) / GST_SECOND, 92.166, 0.001);
  ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                      GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 30 * GST_SECOND));
  gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
  gint64 position = 0;
  EXPECT_TRUE(gst_element_query_position(pipeline, GST_FORMAT_TIME, &position));
  EXPECT_NEAR(double(position) / GST_SECOND, 30, 0.05);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* end =
      gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_TRUE(end);
  EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
  gst_message_unref(end);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);

  const fs::path play = File("start.wav");
  const support::Outcome render =
      support::Run(std::string(DUBLA_PLAY) + " -q --force --start 30 --wav " + Quoted(play) + " " + Quoted(Preview));
  ASSERT_EQ(render.code, 0) << render.err;
  const std::vector<uint8_t> expected = WavData(play);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Preferred as the page says, dubladec is what the discoverer plays, and the
// length it reports is the library's.
TEST_F(Dubladec, DiscovererReportsTheLibrarysDuration) {
  const std::vector<uint8_t> bytes = support::ReadBytes(Preview);
  dubla_module* song = nullptr;
  ASSERT_EQ(dubla_open(bytes.data(), bytes.size(), &song, nullptr, 0), DUBLA_OK);
  const auto nanoseconds = uint64_t(std::llround(dubla_duration(song) * 1e9));
  dubla_close(song);
  const support::Outcome discover =
      support::Run("GST_PLUGIN_FEATURE_RANK=dubladec:primary+10 gst-discoverer-1.0 -v " + Quoted(Preview));
  ASSERT_EQ(discover.code, 0) << discover.err;
  EXPECT_NE(discover.out.find("duration: " + std::to_string(nanoseconds)), std::string::npos) << discover.out;
  EXPECT_NE(discover.out.find("title: dubla - peel the beat"), std::string::npos) << discover.out;
  EXPECT_NE(discover.out.find("container format: S3M"), std::string::npos) << discover.out;
  EXPECT_NE(discover.out.find("comment: kick\nsnare"), std::string::npos) << discover.out;
}

TEST_F(Dubladec, DamagedModuleIsAnErrorOnTheBusNotACrash) {
  const std::vector<uint8_t> preview = support::ReadBytes(Preview);
  support::WriteBytes(File("cut.s3m"), {preview.begin(), preview.begin() + 700});
  // In this process, not through gst-launch-1.0, which now and then waits for
  // ever after a pipeline that does not preroll posted more than one error.
  GError* error = nullptr;
  GstElement* pipeline =
      gst_parse_launch(("filesrc location=" + File("cut.s3m").string() + " ! dubladec ! fakesink").c_str(), &error);
  ASSERT_TRUE(pipeline) << (error ? error->message : "");
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GST_MESSAGE_ERROR);
  ASSERT_TRUE(message) << "no error on the bus";
  GError* posted = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &posted, &debug);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(GST_MESSAGE_SRC(message)), "GstDublaDec");
  EXPECT_STREQ(posted->message, "damaged module");
  EXPECT_NE(std::string(debug).find("damaged: cut short or pointing past its end"), std::string::npos) << debug;
  g_error_free(posted);
  g_free(debug);
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

}  // namespace
