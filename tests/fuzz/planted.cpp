// A fuzz target whose promise its own seed breaks, planted for the test of
// the fuzz harness (check_harness.sh): a run of it must fail.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr char kBroken[] = "planted";
  if (size >= sizeof kBroken - 1 && std::memcmp(data, kBroken, sizeof kBroken - 1) == 0) {
    __builtin_trap();
  }
  return 0;
}
