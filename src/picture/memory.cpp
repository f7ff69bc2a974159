#include "memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace picture {
namespace {

std::atomic<std::uint64_t> memoryCap{0};

constexpr std::size_t kHugePage = std::size_t{2} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUseMappings = false;  // keep every buffer visible to AddressSanitizer
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUseMappings = false;
#else
constexpr bool kUseMappings = true;
#endif
#else
constexpr bool kUseMappings = true;
#endif

std::uint64_t memAvailableFromProc() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  std::fclose(f);
  return static_cast<std::uint64_t>(kib) * 1024;
}

}  // namespace

std::uint64_t availableMemory() {
  std::uint64_t available = memAvailableFromProc();
  if (available == 0) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
      available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
  }
  std::uint64_t cap = memoryCap.load(std::memory_order_relaxed);
  if (cap != 0 && (available == 0 || cap < available)) available = cap;
  return available;
}

void setMemoryLimit(std::uint64_t bytes) { memoryCap.store(bytes, std::memory_order_relaxed); }

PixelBuffer::PixelBuffer(std::size_t size) {
  if (size == 0) return;
  if (kUseMappings && size >= kHugePage) {
    // Map one huge page more than needed and trim, so the block starts 2 MiB-aligned.
    std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    std::size_t span = rounded + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    std::uintptr_t end = start + span;
    if (end > aligned + rounded)
      munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // advice only
#endif
    mapping_ = reinterpret_cast<void*>(aligned);
    mappedSize_ = rounded;
    data_ = static_cast<std::uint8_t*>(mapping_);
  } else {
    data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!data_) throw std::bad_alloc();
  }
  size_ = size;
}

PixelBuffer::~PixelBuffer() { release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      mappedSize_(other.mappedSize_),
      mapping_(other.mapping_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.mappedSize_ = 0;
  other.mapping_ = nullptr;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    mappedSize_ = other.mappedSize_;
    mapping_ = other.mapping_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mappedSize_ = 0;
    other.mapping_ = nullptr;
  }
  return *this;
}

void PixelBuffer::release() noexcept {
  if (mapping_) {
    munmap(mapping_, mappedSize_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  mappedSize_ = 0;
  mapping_ = nullptr;
}

}  // namespace picture
