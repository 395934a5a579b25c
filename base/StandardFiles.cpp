#include "base/StandardFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace StandardFiles {

void FillClosed() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free number: this one, as the ones below are
    // open by now.
    int got = open("/dev/null", O_RDONLY | O_NOCTTY);
    // Without /dev/null (a bare chroot) a folder holds the number: reading
    // and writing it fail.
    if (got < 0) got = open("/", O_RDONLY | O_DIRECTORY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
  }
}

}  // namespace StandardFiles
