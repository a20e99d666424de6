// Large requests fail as they would on a small machine, so that a fuzz input
// asking for a huge network exercises the out-of-memory path instead of the
// fuzzer's memory limit. Every form of new and delete is replaced, so that
// none pairs with the sanitizer's own.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kLargestRequest = std::size_t{8} << 20;
// Only the program under test is held to the limit, not the fuzzer itself.
bool capping = false;

void* allocate(std::size_t size, std::size_t alignment, bool throws) {
  void* block = nullptr;
  if (!capping || size <= kLargestRequest) {
    if (size == 0) size = 1;
    if (alignment <= alignof(std::max_align_t)) {
      block = std::malloc(size);
    } else {
      size = (size + alignment - 1) / alignment * alignment;
      block = std::aligned_alloc(alignment, size);
    }
  }
  if (block == nullptr && throws) throw std::bad_alloc();
  return block;
}
constexpr std::size_t kPlain = alignof(std::max_align_t);
}  // namespace

void cap_allocations(bool on) {
  capping = on;
}

void* operator new(std::size_t size) {
  return allocate(size, kPlain, true);
}
void* operator new[](std::size_t size) {
  return allocate(size, kPlain, true);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, kPlain, false);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, kPlain, false);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(alignment), false);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(block);
}
