// A test suite over the shipped DLL, as a Windows program uses it: loaded
// once for the suite, exports found by their plain names. With Initialize
// the suite also initialises the library once and each test requires that
// it did.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

namespace testsupport {

template <bool Initialize, class Base = ::testing::Test>
class DllSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    module = LoadLibraryA("admin_client.dll");
    if (Initialize && module != nullptr) {
      auto initialize = find<int32_t(__cdecl*)()>("InitializeTalvaneAdmin");
      if (initialize != nullptr) initialized = initialize() == 0;
    }
  }
  static void TearDownTestSuite() {
    if (module == nullptr) return;
    if (initialized) find<int32_t(__cdecl*)()>("UninitializeTalvaneAdmin")();
    FreeLibrary(module);
  }
  void SetUp() override {
    if (!Initialize) return;
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(initialized);
  }
  template <class F>
  static F find(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  static inline HMODULE module = nullptr;
  static inline bool initialized = false;
};

}  // namespace testsupport
