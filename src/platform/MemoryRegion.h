#pragma once

#include <cstddef>

namespace platform {

// The size of a virtual-memory page.
std::size_t PageSize();

// `bytes` rounded up to whole pages.
std::size_t RoundUpToPages(std::size_t bytes, std::size_t page);

// A page-aligned, zero-filled read/write region, reserved and committed at
// once and released when the object goes. Empty when it could not be had.
class MemoryRegion {
 public:
  explicit MemoryRegion(std::size_t bytes);
  ~MemoryRegion();
  MemoryRegion(const MemoryRegion&) = delete;
  MemoryRegion& operator=(const MemoryRegion&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
