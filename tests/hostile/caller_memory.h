// The memory a caller hands an export: every buffer and every integer is a
// heap block of its own with guard bytes right after it. Under
// AddressSanitizer the guard bytes are poisoned as well, so a write into
// them stops the run at the write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

class CallerMemory {
 public:
  static constexpr size_t kGuard = 32;
  static constexpr uint8_t kGuardByte = 0xEE;
  static constexpr uint8_t kFillByte = 0x5A;

  CallerMemory() = default;
  ~CallerMemory();
  CallerMemory(const CallerMemory&) = delete;
  CallerMemory& operator=(const CallerMemory&) = delete;

  // A buffer of `room` bytes, filled with kFillByte.
  char* bytes(size_t room);
  // A buffer holding `content` exactly (for what the caller sends).
  char* bytes(const std::string& content);
  // An in/out integer.
  int32_t* integer(int32_t value);
  template <class Record>
  Record* records(size_t count) {
    return reinterpret_cast<Record*>(bytes(count * sizeof(Record)));
  }

  // "" while every guard is intact, else where the first damage is.
  std::string damage() const;
  // The integers' values, and every block's bytes, in the order made.
  std::vector<int32_t> integers() const;
  std::vector<uint8_t> contents() const;

 private:
  struct Block {
    uint8_t* base;
    size_t size;
    bool integer;
  };
  uint8_t* make(size_t size, bool integer);
  std::vector<Block> blocks_;
};

// Under LeakSanitizer: whether blocks have leaked since the last check
// (each check reports a leak once). Elsewhere: false.
bool leaked_since_last_check();
bool leak_checks_available();

}  // namespace hostile
