// One writer per folder: an flock on the folder itself, held for the run
// and let go when the process ends, however it ends; nothing is left in the
// folder.
#pragma once

#include <string>

namespace files {

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False, with `why`, when the folder cannot be opened or another process
  // holds it (`why` is then Busy).
  bool Take(const std::string& folder, std::string& why);
  static constexpr const char* Busy = "another run is writing into it";

 private:
  int fd_ = -1;
};

}  // namespace files
