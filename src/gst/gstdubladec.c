/* dubladec: MOD and S3M modules decoded by libdubla, on GStreamer's base
 * class for formats that are loaded whole and then rendered. */
#include <dubla/dubla.h>
#include <gst/audio/audio.h>
#include <gst/audio/gstnonstreamaudiodecoder.h>
#include <gst/gst.h>
#include <math.h>
#include <stdio.h>

/* Used twice, in the property specs and in gst_dubla_dec_init, so that what the element reports as
   default is what it starts with. */
#define DEFAULT_GAIN_DB 0.0
#define DEFAULT_CARD_EXACT FALSE
#define DEFAULT_FILTER FALSE
#define DEFAULT_STEREO 100.0
#define DEFAULT_RATE 44100
/* Frames made per buffer. */
#define BUFFER_FRAMES 1024

GST_DEBUG_CATEGORY_STATIC(dubladec_debug);
#define GST_CAT_DEFAULT dubladec_debug

/* The parent must stay the first member: GObject casts the same pointer between the two types. The
   settings below are kept here as well as in the song, as they can be set before a song exists. */
typedef struct {
  GstNonstreamAudioDecoder parent;
  /* Null until load_from_buffer has opened a module; the calls that may come earlier test for
     that. */
  dubla_module* song;
  int rate;
  /* Fixed with the rate when a module is loaded, as decode must deliver the format that was
     announced to the base class. */
  gboolean wide; /* F32 rather than S16 */
  gint num_loops;
  gdouble gain_db;
  gboolean card_exact;
  gboolean filter;
  gdouble stereo;
} GstDublaDec;

typedef struct {
  GstNonstreamAudioDecoderClass parent_class;
} GstDublaDecClass;

/* GObject reserves property id 0, so the real ones start at 1. */
enum { PROP_0, PROP_GAIN_DB, PROP_CARD_EXACT, PROP_FILTER, PROP_STEREO };

/* Declares gst_dubla_dec_parent_class, which finalize needs, and ties in gst_dubla_dec_class_init
   and gst_dubla_dec_init by their names. */
G_DEFINE_TYPE(GstDublaDec, gst_dubla_dec, GST_TYPE_NONSTREAM_AUDIO_DECODER)
#define GST_DUBLA_DEC(obj) ((GstDublaDec*)(obj))

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-mod, type = (string) { mod, s3m }"));
/* Samples are written into the buffers as native floats and 16-bit integers, hence the
   native-endian formats. The rate limits here are the ones load_from_buffer tests; change both
   together. */
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) { " GST_AUDIO_NE(S16) ", " GST_AUDIO_NE(
                                F32) " }, layout = (string) interleaved, rate = (int) [ 8000, 192000 ], "
                                     "channels = (int) 2"));

/* The settings as the library takes them; the base class's num-loops
 * counts the repeats after the first pass, -1 for ever. */
static void apply_settings(GstDublaDec* self) {
  /* g_ascii_dtostr always writes a decimal point, where printf would write a comma in some
     locales. */
  char loops[16], gain[G_ASCII_DTOSTR_BUF_SIZE], stereo[G_ASCII_DTOSTR_BUF_SIZE];
  /* From repeats to passes: 0 becomes "1", 2 becomes "3", and -1, for ever, becomes "0". */
  snprintf(loops, sizeof loops, "%d", self->num_loops < 0 ? 0 : self->num_loops + 1);
  g_ascii_dtostr(gain, sizeof gain, self->gain_db);
  g_ascii_dtostr(stereo, sizeof stereo, self->stereo);
  /* Each on its own: one refused leaves the others as set. */
  dubla_set(self->song, "loops", loops);
  dubla_set(self->song, "gain_db", gain);
  dubla_set(self->song, "stereo", stereo);
  dubla_set(self->song, "card_exact", self->card_exact ? "1" : "0");
  dubla_set(self->song, "filter", self->filter ? "1" : "0");
}

/* Seconds to GStreamer's nanoseconds, rounded to the nearest: 1.5 gives 1500000000. A negative
   number becomes GST_CLOCK_TIME_NONE, the mark for an unknown time. */
static GstClockTime to_clock(double seconds) { return seconds < 0 ? GST_CLOCK_TIME_NONE : (GstClockTime)llround(seconds * GST_SECOND); }

static gboolean load_from_buffer(GstNonstreamAudioDecoder* dec, GstBuffer* source, guint initial_subsong,
                                 GstNonstreamAudioSubsongMode initial_subsong_mode, GstClockTime* initial_position,
                                 GstNonstreamAudioOutputMode* initial_output_mode, gint* initial_num_loops) {
  /* Opens the song, passes it the settings, agrees on the output format and then moves to the
     starting position. The initial_* pointers work both ways: they bring the base class's wishes
     and carry back what was really set. */
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  GstMapInfo map;
  char why[256];
  int code;
  /* Starting values for the talk with downstream: the base class picks what is nearest to them,
     and leaves them alone when downstream has no caps yet. */
  GstAudioFormat format = GST_AUDIO_FORMAT_S16;
  gint rate = DEFAULT_RATE, channels = 2;
  (void)initial_subsong;
  (void)initial_subsong_mode;

  if (!gst_buffer_map(source, &map, GST_MAP_READ)) return FALSE;
  /* The mapping ends right after this call, so the song must not depend on map.data later. */
  code = dubla_open(map.data, map.size, &self->song, why, sizeof why);
  gst_buffer_unmap(source, &map);
  if (code != DUBLA_OK) {
    /* Posting an error can run application code that comes back into this element, and
       set_property takes the same mutex; holding it here could deadlock. It is taken again before
       returning, as the base class expects to find it locked. */
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", dubla_error_string(code)), ("%s", why));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    return FALSE;
  }
  /* A number below -1 is no request, and the count set earlier stays. */
  if (*initial_num_loops >= -1) self->num_loops = *initial_num_loops;
  apply_settings(self);

  gst_nonstream_audio_decoder_get_downstream_info(dec, &format, &rate, &channels);
  self->wide = format == GST_AUDIO_FORMAT_F32;
  /* A rate outside the pad template's range falls back to 44100. Channels are not looked at again:
     the output is stereo whatever downstream prefers. */
  self->rate = rate >= 8000 && rate <= 192000 ? rate : DEFAULT_RATE;
  gst_nonstream_audio_decoder_set_output_format_simple(dec, (guint)self->rate,
                                                       self->wide ? GST_AUDIO_FORMAT_F32 : GST_AUDIO_FORMAT_S16, 2);

  /* Position 0 needs no seek, and an unset one counts as 0. After a seek the position is read back
     from the song, so that the base class gets the place reached, not the one asked for. */
  if (*initial_position != GST_CLOCK_TIME_NONE && *initial_position > 0) {
    dubla_seek_seconds(self->song, (double)*initial_position / GST_SECOND);
    *initial_position = to_clock(dubla_position(self->song));
  } else {
    *initial_position = 0;
  }
  *initial_output_mode = GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
  *initial_num_loops = self->num_loops;
  return TRUE;
}

static gboolean seek(GstNonstreamAudioDecoder* dec, GstClockTime* new_position) {
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  /* On failure *new_position keeps the requested time; on success it is replaced by where the song
     now stands. 90000000000 ns is passed on as 90.0 seconds. */
  if (!self->song || dubla_seek_seconds(self->song, (double)*new_position / GST_SECOND) != DUBLA_OK) return FALSE;
  *new_position = to_clock(dubla_position(self->song));
  return TRUE;
}

static GstClockTime tell(GstNonstreamAudioDecoder* dec) {
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  /* Asks the song itself, so there is no second position count here that a seek would have to
     correct. */
  return self->song ? to_clock(dubla_position(self->song)) : GST_CLOCK_TIME_NONE;
}

static GstTagList* get_main_tags(GstNonstreamAudioDecoder* dec) {
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  GstTagList* tags;
  GString* names;
  int i, samples;
  const char* title;
  if (!self->song) return NULL;
  /* The list belongs to the caller once returned. */
  tags = gst_tag_list_new_empty();
  title = dubla_text(self->song, "title");
  /* An absent or empty title adds no tag at all. */
  if (title && *title) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, NULL);
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, dubla_text(self->song, "format"), NULL);
  if (*dubla_text(self->song, "tracker"))
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_ENCODER, dubla_text(self->song, "tracker"), NULL);
  /* Trackers' users write their messages in the sample names. */
  names = g_string_new(NULL);
  samples = dubla_count(self->song, "samples");
  for (i = 0; i < samples; ++i) {
    const char* name = dubla_sample_name(self->song, i);
    /* Empty names are dropped and the line break goes only between names that remain: "by", "",
       "me" becomes two lines with no gap. */
    if (!*name) continue;
    if (names->len > 0) g_string_append_c(names, '\n');
    g_string_append(names, name);
  }
  if (names->len > 0) gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT, names->str, NULL);
  /* TRUE frees the text as well; the tag list holds its own copy. */
  g_string_free(names, TRUE);
  return tags;
}

static guint get_num_subsongs(GstNonstreamAudioDecoder* dec) {
  (void)dec;
  /* A module counts as one song, number 0, which is why load_from_buffer ignores the subsong
     arguments. */
  return 1;
}

static guint get_current_subsong(GstNonstreamAudioDecoder* dec) {
  (void)dec;
  return 0;
}

static GstClockTime get_subsong_duration(GstNonstreamAudioDecoder* dec, guint subsong) {
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  (void)subsong;
  return self->song ? to_clock(dubla_duration(self->song)) : GST_CLOCK_TIME_NONE;
}

static gboolean set_num_loops(GstNonstreamAudioDecoder* dec, gint num_loops) {
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  /* Anything below -1 also means for ever and is stored as -1, which is what get_num_loops then
     reports. Without a song the number is just kept. */
  self->num_loops = num_loops < -1 ? -1 : num_loops;
  if (self->song) apply_settings(self);
  return TRUE;
}

static gint get_num_loops(GstNonstreamAudioDecoder* dec) { return GST_DUBLA_DEC(dec)->num_loops; }

static guint get_supported_output_modes(GstNonstreamAudioDecoder* dec) {
  (void)dec;
  /* A bit mask with one bit per mode. In the steady mode the position keeps rising through the
     repeats instead of jumping back to the loop's start. */
  return 1u << GST_NONSTREAM_AUDIO_OUTPUT_MODE_STEADY;
}

/* Makes one buffer per call, and the base class calls again until FALSE, which stands for the end
   as well as for an error. Each early return after the allocation has to release `out`, which the
   base class owns only once it is stored in *buffer. */
static gboolean decode(GstNonstreamAudioDecoder* dec, GstBuffer** buffer, guint* num_samples) {
  GstDublaDec* self = GST_DUBLA_DEC(dec);
  /* Two channels to a frame: 8 bytes as float, 4 as S16, so a full buffer is 8192 or 4096 bytes. */
  const gsize frame_bytes = self->wide ? 2 * sizeof(float) : 2 * sizeof(int16_t);
  GstBuffer* out;
  GstMapInfo map;
  size_t made;
  if (!self->song) return FALSE;
  out = gst_nonstream_audio_decoder_allocate_output_buffer(dec, BUFFER_FRAMES * frame_bytes);
  if (!out) return FALSE;
  gst_buffer_map(out, &map, GST_MAP_WRITE);
  made = self->wide ? dubla_read_float(self->song, self->rate, BUFFER_FRAMES, (float*)map.data)
                    : dubla_read_s16(self->song, self->rate, BUFFER_FRAMES, (int16_t*)map.data);
  gst_buffer_unmap(out, &map);
  /* Looked at before the count, or a failure that made no frames would pass for the normal end of
     the song. Frames made in the failing call are dropped. */
  if (dubla_error(self->song) != DUBLA_OK) {
    gst_buffer_unref(out);
    GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(dec);
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", dubla_error_string(dubla_error(self->song))),
                      ("%s", dubla_error_message(self->song)));
    GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(dec);
    return FALSE;
  }
  if (made == 0) {
    gst_buffer_unref(out);
    return FALSE;
  }
  /* The last buffer may be short: 300 frames of S16 shrink it to 1200 bytes, so that no unwritten
     samples are played. */
  gst_buffer_set_size(out, made * frame_bytes);
  *buffer = out;
  *num_samples = (guint)made;
  return TRUE;
}

static void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstDublaDec* self = GST_DUBLA_DEC(object);
  /* Properties are set from the application's threads while the streaming thread may be in decode;
     the mutex keeps the song from being changed in the middle of a read. */
  GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
  switch (id) {
    case PROP_GAIN_DB:
      self->gain_db = g_value_get_double(value);
      break;
    case PROP_CARD_EXACT:
      self->card_exact = g_value_get_boolean(value);
      break;
    case PROP_FILTER:
      self->filter = g_value_get_boolean(value);
      break;
    case PROP_STEREO:
      self->stereo = g_value_get_double(value);
      break;
    default:
      /* Leaves by break, not return, so that the unlock below is reached. */
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  /* Sends all the settings again, not only the changed one. Before a song is loaded they wait in
     the fields for load_from_buffer. */
  if (self->song) apply_settings(self);
  GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
}

static void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstDublaDec* self = GST_DUBLA_DEC(object);
  GST_NONSTREAM_AUDIO_DECODER_LOCK_MUTEX(self);
  switch (id) {
    case PROP_GAIN_DB:
      /* Gives the stored value, so it also works before a song is loaded and does not show whether
         the library accepted it. */
      g_value_set_double(value, self->gain_db);
      break;
    case PROP_CARD_EXACT:
      g_value_set_boolean(value, self->card_exact);
      break;
    case PROP_FILTER:
      g_value_set_boolean(value, self->filter);
      break;
    case PROP_STEREO:
      g_value_set_double(value, self->stereo);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
      break;
  }
  GST_NONSTREAM_AUDIO_DECODER_UNLOCK_MUTEX(self);
}

static void finalize(GObject* object) {
  /* The song goes first, as the parent's finalize, which must be called last, ends the object that
     holds the pointer. */
  dubla_close(GST_DUBLA_DEC(object)->song);
  G_OBJECT_CLASS(gst_dubla_dec_parent_class)->finalize(object);
}

static void gst_dubla_dec_class_init(GstDublaDecClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstNonstreamAudioDecoderClass* dec_class = GST_NONSTREAM_AUDIO_DECODER_CLASS(klass);
  /* Static strings: the names and texts below are literals, so GObject need not copy them. */
  const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS;

  GST_DEBUG_CATEGORY_INIT(dubladec_debug, "dubladec", 0, "dubla module decoder");
  object_class->finalize = finalize;
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  /* GObject holds values to the limits given here before set_property sees them, so there is no
     range check there. */
  g_object_class_install_property(
      object_class, PROP_GAIN_DB,
      g_param_spec_double("gain-db", "Gain", "Gain over the default level in decibels (not with card-exact)", -30, 20,
                          DEFAULT_GAIN_DB, flags));
  g_object_class_install_property(
      object_class, PROP_CARD_EXACT,
      g_param_spec_boolean("card-exact", "Card exact", "The card's own clipped output: no gain, no limiter",
                           DEFAULT_CARD_EXACT, flags));
  g_object_class_install_property(
      object_class, PROP_FILTER,
      g_param_spec_boolean("filter", "Filter", "The classic board's analog low-pass near 8 kHz", DEFAULT_FILTER, flags));
  g_object_class_install_property(
      object_class, PROP_STEREO,
      g_param_spec_double("stereo", "Stereo", "Stereo separation in percent: 0 mono, 100 the card's own pan", 0, 200,
                          DEFAULT_STEREO, flags));

  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "dubla module decoder", "Codec/Decoder/Audio",
                                        "Plays MOD and S3M modules on dubla's emulated GF1 card",
                                        "the dubla developers");

  /* The base class gathers the whole input, hands it to load_from_buffer once and then draws on
     decode. */
  dec_class->seek = seek;
  dec_class->tell = tell;
  dec_class->load_from_buffer = load_from_buffer;
  dec_class->get_main_tags = get_main_tags;
  dec_class->get_num_subsongs = get_num_subsongs;
  dec_class->get_current_subsong = get_current_subsong;
  dec_class->get_subsong_duration = get_subsong_duration;
  dec_class->set_num_loops = set_num_loops;
  dec_class->get_num_loops = get_num_loops;
  dec_class->get_supported_output_modes = get_supported_output_modes;
  dec_class->decode = decode;
}

/* The specs do not apply their defaults by themselves, as they lack the construct flag, so each is
   set here. `song` stays null because GObject clears new instances. */
static void gst_dubla_dec_init(GstDublaDec* self) {
  self->num_loops = 0;
  self->gain_db = DEFAULT_GAIN_DB;
  self->card_exact = DEFAULT_CARD_EXACT;
  self->filter = DEFAULT_FILTER;
  self->stereo = DEFAULT_STEREO;
}

/* Below GStreamer's own module decoders, so that autoplugging keeps them
 * where they are installed; GST_PLUGIN_FEATURE_RANK raises it. */
static gboolean plugin_init(GstPlugin* plugin) {
  return gst_element_register(plugin, "dubladec", GST_RANK_MARGINAL, gst_dubla_dec_get_type());
}

/* GStreamer's macro leaves its padding to the compiler to fill with zeros. */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, dubla, "MOD and S3M modules on dubla's emulated GF1 card",
                  plugin_init, DUBLA_VERSION, "MIT/X11", "dubla", DUBLA_HOMEPAGE)
