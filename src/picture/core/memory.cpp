#include "core/memory.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace picture {
namespace {

std::atomic<std::uint64_t> memoryCap{0};
std::atomic<std::uint64_t> memoryReserve{0};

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

constexpr std::uint64_t kNoLimit = UINT64_MAX;

// A number in a control file: "max" and the huge values that stand for "no limit" give none.
std::uint64_t readLimitFile(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word == "max") return kNoLimit;
  char* end = nullptr;
  unsigned long long value = std::strtoull(word.c_str(), &end, 10);
  if (end == word.c_str() || value >= (1ULL << 62)) return kNoLimit;
  return value;
}

// The value of `key` in a "key value" list such as memory.stat, or 0.
std::uint64_t readStatField(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string name;
  unsigned long long value = 0;
  while (in >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

// One control-group folder whose memory limit holds for this process.
struct MemoryGroup {
  std::string folder;
  bool unified = false;  // cgroup v2 file names; v1 otherwise
};

// The folders of the process's memory control groups, its own and every one above it up to the
// root of their mount, each of which may set a limit. Found once: a process does not move.
std::vector<MemoryGroup> findMemoryGroups() {
  std::vector<MemoryGroup> groups;
  struct Mount {
    std::string root, point;
  };
  std::vector<std::pair<Mount, bool>> mounts;  // bool: unified
  std::ifstream mountInfo("/proc/self/mountinfo");
  for (std::string line; std::getline(mountInfo, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> word && word != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    if (type == "cgroup2") mounts.push_back({{root, point}, true});
    if (type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos) {
      mounts.push_back({{root, point}, false});
    }
  }
  std::ifstream membership("/proc/self/cgroup");
  for (std::string line; std::getline(membership, line);) {
    // "0::/path" for v2, "N:controller,...:/path" for v1.
    std::string::size_type first = line.find(':');
    std::string::size_type second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!unified && ("," + controllers + ",").find(",memory,") == std::string::npos) continue;
    for (const auto& [mount, mountUnified] : mounts) {
      if (mountUnified != unified) continue;
      // The path is seen from the namespace's root; the mount may show only part of the tree.
      std::string inside = path;
      if (mount.root != "/" && inside.compare(0, mount.root.size(), mount.root) == 0) {
        inside = inside.substr(mount.root.size());
      }
      std::string folder = mount.point;
      if (inside != "/") folder += inside;
      for (;;) {
        groups.push_back({folder, unified});
        if (folder.size() <= mount.point.size()) break;
        folder = folder.substr(0, folder.find_last_of('/'));
      }
      break;
    }
  }
  return groups;
}

// What the process's control groups still give: the smallest limit less its use, where the
// cache the kernel can drop at once does not count as use.
std::uint64_t cgroupHeadroom() {
  static const std::vector<MemoryGroup> groups = findMemoryGroups();
  std::uint64_t headroom = kNoLimit;
  for (const MemoryGroup& group : groups) {
    const std::string base = group.folder + "/";
    std::uint64_t limit =
        readLimitFile(base + (group.unified ? "memory.max" : "memory.limit_in_bytes"));
    if (limit == kNoLimit) continue;
    std::uint64_t usage =
        readLimitFile(base + (group.unified ? "memory.current" : "memory.usage_in_bytes"));
    if (usage == kNoLimit) usage = 0;
    const std::uint64_t cache = readStatField(
        base + "memory.stat", group.unified ? "inactive_file" : "total_inactive_file");
    usage -= std::min(usage, cache);
    headroom = std::min(headroom, limit > usage ? limit - usage : 0);
  }
  return headroom;
}

// What the address-space limit still allows, beside what the process has mapped already.
std::uint64_t addressSpaceHeadroom() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNoLimit;
  std::uint64_t mapped = 0;
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (statm >> pages) mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  return cap > mapped ? cap - mapped : 0;
}

std::size_t roundToHugePages(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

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
  if (available == 0) available = kNoLimit;
  available = std::min({available, cgroupHeadroom(), addressSpaceHeadroom()});
  std::uint64_t cap = memoryCap.load(std::memory_order_relaxed);
  if (cap != 0 && cap < available) available = cap;
  if (available == kNoLimit) return 0;
  const std::uint64_t reserve = memoryReserve.load(std::memory_order_relaxed);
  return available > reserve ? available - reserve : 0;
}

void setMemoryLimit(std::uint64_t bytes) { memoryCap.store(bytes, std::memory_order_relaxed); }

void setMemoryReserve(std::uint64_t bytes) {
  memoryReserve.store(bytes, std::memory_order_relaxed);
}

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
    zeroFrom_ = size_;  // what the kept bytes hold is no longer known to be zeros
    return;
  }
  if (!mapping_ && size <= capacity_ && size >= capacity_ / 2) {
    size_ = size;  // a small shrink keeps the block
    zeroFrom_ = size_;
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
    zeroFrom_ = size_;  // what the kept bytes hold is no longer known to be zeros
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
  zeroFrom_ = size_;
}

PixelBuffer::~PixelBuffer() { release(); }

// Starts empty (the members' defaults) and takes over `other`'s block.
PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept { *this = std::move(other); }

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    zeroFrom_ = other.zeroFrom_;
    capacity_ = other.capacity_;
    mappedSize_ = other.mappedSize_;
    heldSize_ = other.heldSize_;
    mapping_ = other.mapping_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.zeroFrom_ = 0;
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
  zeroFrom_ = 0;
  capacity_ = 0;
  mappedSize_ = 0;
  heldSize_ = 0;
  mapping_ = nullptr;
}

void throwNotEnoughMemory(long long width, long long height) {
  throw EOutOfResources(notEnoughMemoryMessage(width, height));
}

}  // namespace picture
