// An output that appears under its name only when it is complete: written to
// a temporary file in the target's folder and renamed into place by Commit,
// after every write, the flush and the close were checked. Anything else
// (a failed write, an early return, an exception) removes the partial file.
//
//   files::OutputFile out;
//   if (!out.Open(path, why)) ...                  // why: one line
//   out.Write(bytes.data(), bytes.size());         // or fwrite/libpng on out.Stream()
//   if (!out.Commit(why)) ...                      // exit 1; nothing left behind
//
// "-" is standard output, and a FIFO or a device is written in place: both
// are streams, with no temporary file and no seeking back (Seekable() false).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace files {

// What Commit does when a file of the name exists already.
enum class Replace : uint8_t { Yes, No };

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with the reason in `why`, when the file cannot be created.
  bool Open(const std::string& path, std::string& why);
  std::FILE* Stream() const { return stream_; }
  // Each write goes out as it comes, without the stream's buffer: for a
  // writer of large chunks. Before the first write.
  void Unbuffered();
  bool Seekable() const { return !temporary_.empty(); }

  // Writes all or remembers the failure; false once anything failed.
  bool Write(const void* data, size_t size);
  // Overwrites bytes already written (a header's sizes); a seekable file only.
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  bool Failed() const { return error_ != 0 || (stream_ && std::ferror(stream_)); }
  // The first failure as a line: "No space left on device".
  std::string Why() const;

  // Flushes, closes and renames into place (Replace::No: fails with "exists"
  // rather than replace a file). On failure `why` says why and the partial
  // file is gone. Later calls fail.
  bool Commit(std::string& why, Replace replace = Replace::Yes);
  // Closes and removes the partial file; nothing happens once committed.
  void Discard();

 private:
  bool Remember(bool ok);

  std::FILE* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // the stream's, freed once it is closed
  bool ownsStream_ = false;
  std::string path_;
  std::string temporary_;  // empty for a stream
  int error_ = 0;          // errno of the first failure
};

// Removes from `folder` the temporaries that a killed run left: those no
// writer holds, and at least a few seconds old.
void RemoveStaleTemporaries(const std::string& folder);

// A whole file at once through an OutputFile; false with `why` on failure.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string& why,
                    Replace replace = Replace::Yes);
inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& why,
                           Replace replace = Replace::Yes) {
  return WriteWholeFile(path, bytes.data(), bytes.size(), why, replace);
}

}  // namespace files
