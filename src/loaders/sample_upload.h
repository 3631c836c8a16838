// The module's samples into the card's memory, one format's way each.
#pragma once

namespace dubla {

struct MusicSystem;
struct File;

void UploadModSample(MusicSystem& s, File& file, int sample);
void UploadS3mSample(MusicSystem& s, File& file, int sample);
void UploadS3mSamples(MusicSystem& s, File& file);

}  // namespace dubla
