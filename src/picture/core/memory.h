// Pixel storage and the memory check that comes before it.
//
// Every pixel buffer is checked against the memory the system can give before any of it is
// touched, so a picture too large for the machine fails cleanly instead of getting the program
// killed. Large buffers come 2 MiB-aligned and advised for transparent huge pages, which makes
// their first touch many times cheaper; small ones come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace picture {

// Bytes of memory the process can have now: the smallest of the machine's available memory,
// what its control groups' limits leave (v2 and v1, each group up to the root) and what the
// address-space limit leaves, or the cap a test has set, if lower.
std::uint64_t availableMemory();

// Sets a cap on availableMemory() (0 removes it). Tests and fuzzers use it.
void setMemoryLimit(std::uint64_t bytes);

// Keeps `bytes` of what there is out of availableMemory() (0 keeps none): room for a runtime
// that takes memory beside each allocation, as AddressSanitizer's shadow does. Fuzzers use it.
void setMemoryReserve(std::uint64_t bytes);

// Throws EOutOfResources naming a bitmap of `width` by `height` pixels.
[[noreturn]] void throwNotEnoughMemory(long long width, long long height);

// The one way the engine allocates what a picture needs: checks that `bytes` fit in the memory
// there is (0: the size is not known before, as for the rest of a file), then runs `allocate`;
// too large, or refused by the system, fails by `shortage`, which throws the error the caller
// reports a shortage of memory with.
//
//   std::vector<std::uint8_t> file = checkedAllocation(size, [] { throw EReadError(...); },
//                                                      [&] { return source.readRest(0); });
template <class Shortage, class Allocate>
auto checkedAllocation(std::uint64_t bytes, Shortage&& shortage, Allocate&& allocate)
    -> decltype(allocate()) {
  if (bytes > 0 && bytes > availableMemory()) {
    shortage();
    throw std::bad_alloc();  // for a `shortage` that does not throw
  }
  try {
    return std::forward<Allocate>(allocate)();
  } catch (const std::bad_alloc&) {
    shortage();
    throw;
  }
}

// The same, failing as EOutOfResources naming the `width` by `height` bitmap the memory was for.
//
//   std::vector<std::uint8_t> row = checkedAllocation(bytes, width, height, [&] {
//     return std::vector<std::uint8_t>(bytes);
//   });
template <class Allocate>
auto checkedAllocation(std::uint64_t bytes, long long width, long long height,
                       Allocate&& allocate) -> decltype(allocate()) {
  return checkedAllocation(
      bytes, [&] { throwNotEnoughMemory(width, height); }, std::forward<Allocate>(allocate));
}

// An owned block of zeroed bytes.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  // Zeroed bytes; throws std::bad_alloc when the system refuses them. Callers check the size
  // against availableMemory() first.
  explicit PixelBuffer(std::size_t size);
  ~PixelBuffer();
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // Changes the size to `size` bytes, keeping the first bytes up to the smaller of the two
  // sizes where they are; bytes past the former size are unspecified. The memory already held
  // is reused: a mapping grows in place where the system allows (mremap); a shrink keeps the
  // memory, except that below half of it the rest goes back to the system (for a mapping,
  // lazily: the system takes those pages when it needs them, and growing back before that
  // costs no fresh pages). Throws std::bad_alloc when the system refuses, leaving the buffer
  // as it was.
  void resize(std::size_t size);
  // Bytes held and not given back, at least size(): what a growth needs no new memory for.
  std::size_t capacity() const { return mapping_ ? heldSize_ : capacity_; }

  // Writable bytes: from now on any byte may have been written.
  std::uint8_t* data() {
    zeroFrom_ = size_;
    return data_;
  }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The bytes from zeroFrom() to the end are still the zeros they were made as: a writer may
  // write zeros for them without reading (and so without making their pages resident). A new
  // buffer is zero throughout; data() ends what is known, markZeroFrom() records it again.
  std::size_t zeroFrom() const { return zeroFrom_; }
  void markZeroFrom(std::size_t offset) { zeroFrom_ = offset < size_ ? offset : size_; }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t zeroFrom_ = 0;
  std::size_t capacity_ = 0;    // bytes held by a heap block
  std::size_t mappedSize_ = 0;  // nonzero when the block is a mapping of its own
  std::size_t heldSize_ = 0;    // of the mapping: the bytes not given back
  void* mapping_ = nullptr;
};

}  // namespace picture
