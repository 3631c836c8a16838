/* libdubla: MOD and S3M modules played by dubla's own module player on its
 * emulated GF1 (Gravis UltraSound) card, as a C library.
 *
 *   dubla_module* song;
 *   char why[256];
 *   if (dubla_open(bytes, size, &song, why, sizeof why) != DUBLA_OK) { report why; }
 *   int16_t frames[2 * 1024];
 *   size_t n;
 *   while ((n = dubla_read_s16(song, 48000, 1024, frames)) > 0) { use n stereo frames; }
 *   if (dubla_error(song) != DUBLA_OK) { report dubla_error_message(song); }
 *   dubla_close(song);
 *
 * One handle per module; the library keeps no state of its own, so several
 * threads may each use their own handles at once. No call aborts the
 * process: a failure is an error code, and a message where one helps.
 */
#ifndef DUBLA_DUBLA_H
#define DUBLA_DUBLA_H

#include <stddef.h>
#include <stdint.h>

#if defined(DUBLA_BUILDING) && defined(__GNUC__)
#define DUBLA_API __attribute__((visibility("default")))
#else
#define DUBLA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's interface version: it changes when a program built
 * against an older one could no longer run (the shared library's soname). */
#define DUBLA_ABI_VERSION 0

typedef struct dubla_module dubla_module;

enum dubla_error_code {
  DUBLA_OK = 0,
  DUBLA_ERROR_NOT_MODULE = 1,  /* neither a MOD nor an S3M */
  DUBLA_ERROR_UNSUPPORTED = 2, /* a module the player cannot play (more than 32 channels) */
  DUBLA_ERROR_DAMAGED = 3,     /* cut short, pointing past its end, or otherwise broken */
  DUBLA_ERROR_TOO_LARGE = 4,   /* more than the emulated PC's memory holds */
  DUBLA_ERROR_ARGUMENT = 5,    /* a null pointer, an unknown key, a value out of range */
  DUBLA_ERROR_MEMORY = 6,      /* the host's memory ran out */
  DUBLA_ERROR_PLAYBACK = 7     /* the player stopped with a run-time error while playing */
};

/* "0.1.0", the version of the library's release. */
DUBLA_API const char* dubla_version(void);
/* DUBLA_ABI_VERSION of the library loaded, which may be newer than the header's. */
DUBLA_API int dubla_abi_version(void);
/* A short English text for an error code. */
DUBLA_API const char* dubla_error_string(int error);

/* Loads a module from memory (the bytes are copied) onto a fresh emulated
 * PC. DUBLA_OK with the handle in *module, or an error code with *module
 * NULL and the reason (dubla-play's words) in `message`, cut to
 * message_size bytes with its NUL; message may be NULL. */
DUBLA_API int dubla_open(const void* data, size_t size, dubla_module** module, char* message, size_t message_size);
/* Frees the handle; NULL does nothing. */
DUBLA_API void dubla_close(dubla_module* module);

/* The last failure on this handle, DUBLA_OK when none, and its message
 * (empty when none), valid until the next call on the handle. */
DUBLA_API int dubla_error(const dubla_module* module);
DUBLA_API const char* dubla_error_message(const dubla_module* module);

/* --- Sound ---
 * Up to `frames` interleaved stereo frames at `rate` hertz (8000 to 192000,
 * or 0 for the card's own rate, which follows the voices the module uses),
 * the same frames dubla-play writes to a WAV file at that rate. Returns the
 * frames made: fewer only at the song's end, 0 once it has ended or on a
 * failure (dubla_error tells). The float form gives the same samples over
 * 32768. A rate other than the last read's starts the conversion anew. */
DUBLA_API size_t dubla_read_s16(dubla_module* module, int rate, size_t frames, int16_t* interleaved);
DUBLA_API size_t dubla_read_float(dubla_module* module, int rate, size_t frames, float* interleaved);
/* The card's own rate at the moment, in hertz. */
DUBLA_API int dubla_card_rate(const dubla_module* module);

/* --- Time and position ---
 * The song's length in seconds by the player's end rule: where it first
 * starts over after `loops` passes (one pass with loops 0, which plays for
 * ever); costs a silent run through the song, once per setting. Negative
 * on a failure. */
DUBLA_API double dubla_duration(dubla_module* module);
/* Seconds of song time of the sound read so far. */
DUBLA_API double dubla_position(const dubla_module* module);
/* The order and row the player is at (a little ahead of what was read). */
DUBLA_API int dubla_order(const dubla_module* module);
DUBLA_API int dubla_row(const dubla_module* module);
/* Plays from `seconds` after the start on: the song run there unheard, as
 * dubla-play --start does. Past the end, the next read gives nothing. */
DUBLA_API int dubla_seek_seconds(dubla_module* module, double seconds);
/* Goes on at row 0 of `order` from the player's next tick, the notes
 * sounding going on, as dubla-play's order keys do; dubla_count "orders"
 * bounds it. */
DUBLA_API int dubla_seek_order(dubla_module* module, int order);

/* --- Playing along: what a live player's keys and status line need ---
 * A read runs the song only as far as the frames asked for need (and the
 * rate conversion's few milliseconds more), so what these change is heard
 * from the next read's frames on. */
/* Channels left unheard: bit c for channel c, 0 for all heard; kept over
 * seeks and settings. */
DUBLA_API int dubla_mute_channels(dubla_module* module, uint32_t mask);
DUBLA_API uint32_t dubla_muted_channels(const dubla_module* module);
/* Row 0 of the order `step` playable orders on (back, when negative) from
 * the one playing, passing over the skip markers, from the player's next
 * tick, as dubla-play's order keys: on past the last order is the first,
 * back past the first stays there. */
DUBLA_API int dubla_step_order(dubla_module* module, int step);
/* Plays on `seconds` (0 to 1000000) from the sound read so far, unheard:
 * the song where it would be, with the order steps made on the way, as
 * dubla-play's seek key on. Past the end, the next read gives nothing. */
DUBLA_API int dubla_skip_seconds(dubla_module* module, double seconds);
/* Seconds into the song by its own clock, as dubla-play's status line
 * shows it: the time the row playing first came in the song's first pass,
 * and how far into that row the sound read has come; so order steps move
 * it and a new pass brings it back. Costs the run dubla_duration makes,
 * once. Negative on a failure. */
DUBLA_API double dubla_song_time(dubla_module* module);
/* The pattern playing, its speed (ticks a row) and tempo (beats a minute). */
DUBLA_API int dubla_pattern(const dubla_module* module);
DUBLA_API int dubla_speed(const dubla_module* module);
DUBLA_API int dubla_tempo(const dubla_module* module);
/* How loud channel `channel` (0 to dubla_count "channels" - 1) sounds
 * now, 0 (silent) to 64: its voice's volume on the card, the top 48 dB of
 * it, muted or not; -1 past the channels. */
DUBLA_API int dubla_channel_level(dubla_module* module, int channel);

/* --- What the module holds ---
 * dubla_text keys: "title", "format" ("MOD" or "S3M"), "tracker" (the MOD's
 * tag or the S3M's tracker), "end" (why the song ends: "repeat", "speed 0",
 * "no order to play", "time limit"; found as dubla_duration finds it). UTF-8,
 * valid until the handle is closed; NULL for an unknown key.
 * dubla_count keys: "channels", "orders", "patterns", "samples"; -1 for an
 * unknown key. */
DUBLA_API const char* dubla_text(dubla_module* module, const char* key);
DUBLA_API int dubla_count(const dubla_module* module, const char* key);
/* Sample (instrument) `index`'s name, 0 to dubla_count "samples" - 1; NULL past them. */
DUBLA_API const char* dubla_sample_name(const dubla_module* module, int index);

/* --- Settings, by key and value as text ---
 *   loops       passes through the song, 0 (for ever) to 1000000; default 1
 *   gain_db     the gain over the default level, -30 to 20; default 0
 *   card_exact  1: the card's own clipped output, no gain or limiter; default 0
 *   filter      1: the classic board's analog low-pass; default 0
 *   stereo      the stereo separation in percent: 0 mono, 100 the card's own pan, to 200; default 100
 *   seconds     the most heard from the start or a seek, 0 (no limit) to 1000000; default 0
 * loops and gain_db act at once; card_exact, filter, stereo and seconds from the
 * position reached on (the song is sought there anew). */
DUBLA_API int dubla_set(dubla_module* module, const char* key, const char* value);
/* The setting's value as text, valid until the next call on the handle; NULL for an unknown key. */
DUBLA_API const char* dubla_get(dubla_module* module, const char* key);

#ifdef __cplusplus
}
#endif

#endif
