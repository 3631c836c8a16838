/*
 * Plays 16-bit stereo through a PulseAudio stream, calling libpulse through a table of pointers
 * filled at run time. Open loads the table, starts the library's main loop on its own thread, then
 * connects under that loop's lock; a PulseOut exists only once its stream is ready. After that
 * Queue writes sound, Lead tells how much is still to be heard, and Clear and Pause act on what
 * the server holds. Callbacks run on the loop's thread and just signal, which wakes the waits in
 * Connect and Finish.
 */
#include "live/live_pulse.h"

#include <dlfcn.h>
#include <pulse/pulseaudio.h>

#include <cstdint>

namespace live {

namespace {

// libpulse under its ABI's name, as every system installs it.
constexpr const char* PulseLibrary = "libpulse.so.0";
// One frame is two int16_t samples, 4 bytes; the sizes and the fallback in Lead count on it.
constexpr int Channels = 2;

// clang-format off
#define DUBLA_PULSE_FUNCTIONS(F)  \
  F(pa_threaded_mainloop_new)     \
  F(pa_threaded_mainloop_free)    \
  F(pa_threaded_mainloop_start)   \
  F(pa_threaded_mainloop_stop)    \
  F(pa_threaded_mainloop_lock)    \
  F(pa_threaded_mainloop_unlock)  \
  F(pa_threaded_mainloop_wait)    \
  F(pa_threaded_mainloop_signal)  \
  F(pa_threaded_mainloop_get_api) \
  F(pa_context_new)               \
  F(pa_context_unref)             \
  F(pa_context_connect)           \
  F(pa_context_disconnect)        \
  F(pa_context_get_state)         \
  F(pa_context_set_state_callback)\
  F(pa_context_errno)             \
  F(pa_context_get_server_info)   \
  F(pa_stream_new)                \
  F(pa_stream_unref)              \
  F(pa_stream_connect_playback)   \
  F(pa_stream_disconnect)         \
  F(pa_stream_get_state)          \
  F(pa_stream_set_state_callback) \
  F(pa_stream_write)              \
  F(pa_stream_flush)              \
  F(pa_stream_cork)               \
  F(pa_stream_get_latency)        \
  F(pa_operation_unref)           \
  F(pa_operation_get_state)       \
  F(pa_strerror)
// clang-format on

struct Pulse {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` names the member, it is no expression
#define DUBLA_PULSE_POINTER(name) decltype(&::name) name;
  // Each member takes its type from the header's declaration, so the calls are type-checked though
  // nothing here links libpulse.
  DUBLA_PULSE_FUNCTIONS(DUBLA_PULSE_POINTER)
#undef DUBLA_PULSE_POINTER
};

// Loaded at the first call and kept to the end: its threads live in it.
const Pulse* LoadPulse(std::string& why) {
  static Pulse loaded{};
  // Set only once every function has been found, so a failed load is tried again at the next call.
  static const Pulse* table = nullptr;
  if (table) return table;
  void* library = dlopen(PulseLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) return why = dlerror(), nullptr;
#define DUBLA_PULSE_LOAD(name)                                                  \
  loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(library, #name)); \
  if (!loaded.name) {                                                           \
    why = std::string(PulseLibrary) + " lacks " #name;                          \
    dlclose(library);                                                           \
    return nullptr;                                                             \
  }
  DUBLA_PULSE_FUNCTIONS(DUBLA_PULSE_LOAD)
#undef DUBLA_PULSE_LOAD
  return table = &loaded;
}

}  // namespace

// The server's connection and the stream, behind the main loop's lock.
struct PulseOut::Connection {
  // Refers to the static table in LoadPulse, which outlives every connection.
  const Pulse& pa;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  uint32_t rate = 0;
  uint64_t written = 0;  // bytes since the start or the last drop: the lead before the server has told its own

  explicit Connection(const Pulse& p) : pa(p) {}
  // Must run without the lock held: stopping joins the loop's thread, which needs the lock to
  // finish. With the thread gone no callback can reach this object, so the stream, the context and
  // the loop are then released without locking, in that order. Members still null, after a Connect
  // that failed midway, are skipped.
  ~Connection() {
    if (!loop) return;
    pa.pa_threaded_mainloop_stop(loop);
    if (stream) {
      pa.pa_stream_disconnect(stream);
      pa.pa_stream_unref(stream);
    }
    if (context) {
      pa.pa_context_disconnect(context);
      pa.pa_context_unref(context);
    }
    pa.pa_threaded_mainloop_free(loop);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Lock() { pa.pa_threaded_mainloop_lock(loop); }
  void Unlock() { pa.pa_threaded_mainloop_unlock(loop); }
  std::string Error() { return pa.pa_strerror(pa.pa_context_errno(context)); }

  // Waits, locked, until the operation is done; false if there was none.
  bool Finish(pa_operation* op) {
    // A null operation means the request was not even sent, so there is nothing to wait for. The
    // wait gives up the lock while it sleeps, and the state is read again after each wake, as the
    // signal may have been for something else.
    if (!op) return false;
    while (pa.pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa.pa_threaded_mainloop_wait(loop);
    pa.pa_operation_unref(op);
    return true;
  }
  // Gives up our reference without waiting; the request itself still goes to the server.
  void Forget(pa_operation* op) {
    if (op) pa.pa_operation_unref(op);
  }

  // Connects, locked; false, with the reason, when the server cannot be reached.
  bool Connect(const char* name, double latencySeconds, double requestSeconds, std::string& why) {
    context = pa.pa_context_new(pa.pa_threaded_mainloop_get_api(loop), name);
    if (!context) return why = "no PulseAudio context", false;
    pa.pa_context_set_state_callback(context, &Connection::Wake, this);
    // A server that is not running is not started for us.
    if (pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return why = Error(), false;
    // The state is read before each wait, with the lock held between the two, so a change cannot
    // slip by unseen. A failed or ended context leaves the loop with the reason.
    for (pa_context_state_t s; (s = pa.pa_context_get_state(context)) != PA_CONTEXT_READY;) {
      if (!PA_CONTEXT_IS_GOOD(s)) return why = Error(), false;
      pa.pa_threaded_mainloop_wait(loop);
    }
    // The server's own rate, so that it does not resample.
    if (!Finish(pa.pa_context_get_server_info(context, &Connection::TakeInfo, this)) || rate == 0)
      return why = Error(), false;
    const pa_sample_spec format{PA_SAMPLE_S16NE, rate, Channels};
    stream = pa.pa_stream_new(context, name, &format, nullptr);
    if (!stream) return why = Error(), false;
    pa.pa_stream_set_state_callback(stream, &Connection::Wake, this);
    // Whole frames first, then bytes, so a size never splits a frame: 0.05 s at 48000 Hz is 2400
    // frames, 9600 bytes.
    const auto bytes = [&](double seconds) { return uint32_t(seconds * rate) * Channels * uint32_t(sizeof(int16_t)); };
    // UINT32_MAX leaves a value to the server; fragsize matters only for recording.
    const pa_buffer_attr attr{.maxlength = UINT32_MAX,
                              .tlength = bytes(latencySeconds),
                              // It starts (and starts again after a drop) once a request's worth is there.
                              .prebuf = bytes(requestSeconds),
                              .minreq = bytes(requestSeconds),
                              .fragsize = UINT32_MAX};
    // ADJUST_LATENCY makes the server count the sink's own latency within tlength. The two timing
    // flags keep the latency updated and estimated between updates, so Lead can ask for it without
    // a round trip.
    const auto flags =
        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa.pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) return why = Error(), false;
    for (pa_stream_state_t s; (s = pa.pa_stream_get_state(stream)) != PA_STREAM_READY;) {
      if (!PA_STREAM_IS_GOOD(s)) return why = Error(), false;
      pa.pa_threaded_mainloop_wait(loop);
    }
    return true;
  }

  // Two overloads, as libpulse's context and stream callbacks differ in their first parameter; the
  // type expected picks one.
  static void Wake(pa_context*, void* self) { static_cast<Connection*>(self)->Signal(); }
  static void Wake(pa_stream*, void* self) { static_cast<Connection*>(self)->Signal(); }
  static void TakeInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* c = static_cast<Connection*>(self);
    // Without info the rate stays 0, which Connect takes as a failure.
    if (info) c->rate = info->sample_spec.rate;
    c->Signal();
  }
  // The 0 means the loop's thread does not wait for the woken one to take note.
  void Signal() { pa.pa_threaded_mainloop_signal(loop, 0); }
};

std::unique_ptr<PulseOut> PulseOut::Open(const char* name, double latencySeconds, double requestSeconds,
                                         std::string& why) {
  const Pulse* pa = LoadPulse(why);
  if (!pa) return nullptr;
  auto c = std::make_unique<Connection>(*pa);
  c->loop = pa->pa_threaded_mainloop_new();
  if (!c->loop) return why = "no PulseAudio main loop", nullptr;
  if (pa->pa_threaded_mainloop_start(c->loop) < 0) {
    // Freed and cleared here, so that the destructor does not stop and free a loop that never ran.
    pa->pa_threaded_mainloop_free(c->loop);
    c->loop = nullptr;
    return why = "no PulseAudio thread", nullptr;
  }
  c->Lock();
  const bool connected = c->Connect(name, latencySeconds, requestSeconds, why);
  // Unlocked before a failed connection is destroyed on return, since its destructor stops the
  // loop.
  c->Unlock();
  if (!connected) return nullptr;
  // Not make_unique, which cannot reach the private constructor.
  return std::unique_ptr<PulseOut>(new PulseOut(std::move(c)));
}

PulseOut::PulseOut(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

// Defined here, where Connection is a complete type, as unique_ptr needs to delete it.
PulseOut::~PulseOut() = default;

void PulseOut::Queue(const int16_t* frames, size_t frameCount) {
  if (frameCount == 0) return;
  const size_t bytes = frameCount * Channels * sizeof(int16_t);
  c_->Lock();
  // With no free callback libpulse copies the samples, so the caller may reuse its buffer at once.
  c_->pa.pa_stream_write(c_->stream, frames, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  c_->written += bytes;
  c_->Unlock();
}

double PulseOut::Lead() {
  pa_usec_t usec = 0;
  int negative = 0;
  c_->Lock();
  const bool known = c_->pa.pa_stream_get_latency(c_->stream, &usec, &negative) == 0;
  const uint64_t written = c_->written;
  c_->Unlock();
  // Until the first timing data arrives, all that was written counts as unheard: 9600 bytes at
  // 48000 Hz are 0.05 s.
  if (!known) return double(written) / (Channels * sizeof(int16_t)) / c_->rate;
  // A negative latency is reported as 0, so the lead never falls below it.
  return negative ? 0 : double(usec) / 1e6;
}

void PulseOut::Clear() {
  c_->Lock();
  c_->Forget(c_->pa.pa_stream_flush(c_->stream, nullptr, nullptr));
  // Reset along with the flush, or the fallback in Lead would still count the dropped sound.
  c_->written = 0;
  c_->Unlock();
}

void PulseOut::Pause(bool paused) {
  c_->Lock();
  c_->Forget(c_->pa.pa_stream_cork(c_->stream, paused ? 1 : 0, nullptr, nullptr));
  c_->Unlock();
}

// Needs no lock: the rate is settled in Connect, before the PulseOut exists.
uint32_t PulseOut::Rate() const { return c_->rate; }

}  // namespace live
