// The module's samples into the card's memory, one format's way each.
#pragma once

namespace dubla {

struct System;
struct File;

void UploadModSample(System& s, File& file, int sample);
void UploadS3mSample(System& s, File& file, int sample);
void UploadS3mSamples(System& s, File& file);

}  // namespace dubla
