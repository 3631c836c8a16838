/*
 * Holds an flock through an open descriptor of the folder, without waiting when another holder has
 * it.
 */
#include "files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

bool FolderLock::Take(const std::string& folder, std::string& why) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return why = std::strerror(errno), false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The reason is taken before close, which may change errno.
    why = errno == EWOULDBLOCK ? Busy : std::strerror(errno);
    close(fd);
    return false;
  }
  // An earlier lock goes only once the new one is held.
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  return true;
}

}  // namespace files
