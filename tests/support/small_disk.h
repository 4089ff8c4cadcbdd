#pragma once
// A disk with little room left, for the code that writes through a
// write(2)-shaped hook (the PDF printer, kvatool's PDF output).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace kva::test {

// How many more bytes the small disk takes before it is full.
inline long small_disk_room = 0;

// Writes as write(2) does until small_disk_room is used up, then fails
// with ENOSPC.
inline ssize_t write_to_small_disk(int fd, const void* data, size_t size) {
    if (small_disk_room <= 0) {
        errno = ENOSPC;
        return -1;
    }
    size = std::min(size, static_cast<size_t>(small_disk_room));
    ssize_t n = ::write(fd, data, size);
    if (n > 0) small_disk_room -= n;
    return n;
}

}  // namespace kva::test
