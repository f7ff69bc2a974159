#include "memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

std::size_t roundToHugePages(std::size_t size) {
  return (size + kHugePage - 1) & ~(kHugePage - 1);
}

void adviseHugePages([[maybe_unused]] void* start, [[maybe_unused]] std::size_t length) {
#ifdef MADV_HUGEPAGE
  madvise(start, length, MADV_HUGEPAGE);  // advice only
#endif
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
    std::size_t rounded = roundToHugePages(size);
    std::size_t span = rounded + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    std::uintptr_t end = start + span;
    if (end > aligned + rounded)
      munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
    adviseHugePages(reinterpret_cast<void*>(aligned), rounded);
    mapping_ = reinterpret_cast<void*>(aligned);
    mappedSize_ = rounded;
    heldSize_ = rounded;
    data_ = static_cast<std::uint8_t*>(mapping_);
  } else {
    data_ = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!data_) throw std::bad_alloc();
    capacity_ = size;
  }
  size_ = size;
}

void PixelBuffer::resize(std::size_t size) {
  if (size == size_) return;
  if (!data_) {
    *this = PixelBuffer(size);  // nothing to keep: fresh zeroed bytes
    return;
  }
  if (size == 0) {
    release();
    return;
  }
  if (mapping_ && size <= mappedSize_) {
    // The mapping stays. Well below what is held, the pages past the new size go back to the
    // system as lazily freed: it takes them when it needs memory, and until then growing
    // again costs no fresh (zeroed) pages.
    const std::size_t needed = roundToHugePages(size);
    if (size < heldSize_ / 2 && needed < heldSize_) {
#ifdef MADV_FREE
      madvise(data_ + needed, mappedSize_ - needed, MADV_FREE);
#else
      madvise(data_ + needed, mappedSize_ - needed, MADV_DONTNEED);
#endif
      heldSize_ = needed;
    }
    heldSize_ = std::max(heldSize_, needed);
    size_ = size;
    return;
  }
  if (!mapping_ && size <= capacity_ && size >= capacity_ / 2) {
    size_ = size;  // a small shrink keeps the block
    return;
  }
  if (mapping_) {
    std::size_t rounded = roundToHugePages(size);
    void* moved = mremap(mapping_, mappedSize_, rounded, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    if (moved == mapping_) {
      adviseHugePages(static_cast<std::uint8_t*>(moved) + mappedSize_, rounded - mappedSize_);
    } else {
      adviseHugePages(moved, rounded);
    }
    mapping_ = moved;
    mappedSize_ = rounded;
    heldSize_ = rounded;
    data_ = static_cast<std::uint8_t*>(moved);
    size_ = size;
    return;
  }
  if (kUseMappings && size >= kHugePage) {
    // A heap block that grows large becomes a mapping: its bytes move over once.
    PixelBuffer grown(size);
    std::memcpy(grown.data_, data_, size_);
    *this = std::move(grown);
    return;
  }
  void* moved = std::realloc(data_, size);
  if (!moved) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(moved);
  capacity_ = size;
  size_ = size;
}

PixelBuffer::~PixelBuffer() { release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      capacity_(other.capacity_),
      mappedSize_(other.mappedSize_),
      heldSize_(other.heldSize_),
      mapping_(other.mapping_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
  other.mappedSize_ = 0;
  other.heldSize_ = 0;
  other.mapping_ = nullptr;
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    mappedSize_ = other.mappedSize_;
    heldSize_ = other.heldSize_;
    mapping_ = other.mapping_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
    other.mappedSize_ = 0;
    other.heldSize_ = 0;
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
  capacity_ = 0;
  mappedSize_ = 0;
  heldSize_ = 0;
  mapping_ = nullptr;
}

}  // namespace picture
