/*
 * Obtains zero-filled pages directly from the operating system, VirtualAlloc on Windows and mmap
 * elsewhere, and returns them in the destructor.
 */
#include "platform/MemoryRegion.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
#endif
}

std::size_t RoundUpToPages(std::size_t bytes, std::size_t page) {
  // Adding page - 1 makes the division round up: with 4096-byte pages, 4096 stays 4096 and 4097
  // becomes 8192. `page` must not be 0.
  return (bytes + page - 1) / page * page;
}

MemoryRegion::MemoryRegion(std::size_t bytes) {
  if (bytes == 0) return;
#if defined(_WIN32)
  void* p = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) return;
#else
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
#endif
  data_ = static_cast<std::byte*>(p);
  size_ = bytes;
}

MemoryRegion::~MemoryRegion() {
  if (data_ == nullptr) return;
#if defined(_WIN32)
  VirtualFree(data_, 0, MEM_RELEASE);
#else
  // munmap needs the length that was mapped, so size_ must keep it.
  munmap(data_, size_);
#endif
}

}  // namespace platform
