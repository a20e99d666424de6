// Large requests fail as they would on a small machine, so that a fuzz input
// asking for a huge network exercises the out-of-memory path instead of the
// fuzzer's memory limit.
#include <cstdlib>
#include <new>

namespace {
constexpr std::size_t kLargestRequest = std::size_t{64} << 20;

void* allocate(std::size_t size) {
  if (size > kLargestRequest) throw std::bad_alloc();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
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
