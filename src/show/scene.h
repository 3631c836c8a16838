// The scene script: pieces of the pictures and palette effects, each step
// released by the song position the player publishes.
#pragma once

#include <cstdint>

#include "show/scene_cues.h"

namespace dubla {

struct System;

void SceneScript(System& s);

// Busy-waits on the song position; each test is a fresh read.
void WaitOrder(System& s, uint8_t order);
void WaitRow(System& s, uint8_t row);
void WaitRowNot(System& s, uint8_t row);
// Until bit 1 of the row is set, then until it is clear again.
void WaitRowPulse(System& s);

// Draws the sprite at MarchY, x moving right with the row (MarchX), until a
// drawing happens at MarchEndRow.
void SpriteMarch(System& s, const uint8_t* source, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

}  // namespace dubla
