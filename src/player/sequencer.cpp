#include "player/sequencer.h"

#include <algorithm>
#include <optional>

#include "player/effects.h"
#include "player/music_system.h"
#include "player/notes.h"

namespace dubla {

namespace {

// Order entries from 128 up name no pattern: the skip marker, the end marker
// and whatever else an S3M order list may hold below its song length.
bool Playable(uint8_t entry) { return entry < MaxPatterns; }

// The order actually entered for a candidate position: wrapped into the song
// and moved past entries that name no pattern. None when the song has no
// playable order at all.
std::optional<uint8_t> ChooseOrder(const MusicSystem& s, unsigned candidate) {
  const unsigned length = std::clamp<unsigned>(s.song.SongLength, 1, MaxOrders);
  if (candidate >= length) candidate = 0;
  for (unsigned tried = 0; tried < length; ++tried) {
    if (Playable(s.song.OrderList[candidate])) return uint8_t(candidate);
    if (++candidate == length) candidate = 0;
  }
  return std::nullopt;
}

// The store learns which pattern comes next when a change is near.
void Announce(MusicSystem& s) {
  const SequencerState& q = s.seq;
  const auto& orders = s.song.OrderList;
  if (q.NextOrder != q.SongOrder) {
    s.load.store.AnnouncePattern(s, orders[q.NextOrder]);
  } else if (q.SongRow == RowsPerPattern - 1) {
    const int next = q.SongOrder + 1;
    const int length = std::min<int>(s.song.SongLength, int(orders.size()));
    s.load.store.AnnouncePattern(s, orders[next > length - 1 ? 0 : next]);
  }
  if (q.JumpPending) s.load.store.AnnouncePattern(s, orders[q.NextOrder]);
}

void ProcessRow(MusicSystem& s, uint8_t pattern) {
  s.load.store.EnterPattern(s, pattern);
  TriggerNotes(s);
  RowEffects(s);
  s.load.store.LeavePattern(s, pattern);
}

}  // namespace

void SequencerTick(MusicSystem& s) {
  SequencerState& q = s.seq;
  const uint8_t oldOrder = q.SongOrder, oldRow = q.SongRow;

  // A song without a playable order stays where it is, silent.
  const std::optional<uint8_t> switched = ChooseOrder(s, q.NextOrder);
  if (!switched) return;
  q.SongOrder = *switched;
  q.SongRow = q.NextRow;

  if (q.Speed > 0 && int16_t(q.Tick) >= int16_t(q.Speed)) {
    q.Tick = 0;
    if (q.PatternDelay == 0) {
      if (!q.JumpPending) ++q.SongRow;
      if (q.SongRow >= RowsPerPattern) {
        q.SongRow = 0;
        q.SongOrder = ChooseOrder(s, q.SongOrder + 1u).value_or(q.SongOrder);
      }
    }
  }
  if ((q.SongOrder != oldOrder || q.SongRow != oldRow) && s.events.position) s.events.position();

  const uint8_t pattern = s.song.OrderList[q.SongOrder];
  q.NextOrder = q.SongOrder;
  q.NextRow = q.SongRow;

  if (q.Speed > 0) {
    if (++q.Tick == 1) {
      if (q.PatternDelay == 0)
        ProcessRow(s, pattern);
      else
        --q.PatternDelay;
    }
    TickEffects(s);
  }
  Announce(s);
}

}  // namespace dubla
