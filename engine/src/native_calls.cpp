#include "native_calls.h"

#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace talvane::engine {
namespace {

template <class T>
constexpr bool kIn = std::is_integral_v<T>;
template <class T>
constexpr bool kOut = std::is_same_v<T, int32_t*>;

// How many of the first K of A are inputs (or outputs).
template <size_t K, class... A>
constexpr size_t inputs_before() {
  size_t n = 0, i = 0;
  ((n += (i++ < K && kIn<A>) ? 1 : 0), ...);
  return n;
}
template <size_t K, class... A>
constexpr size_t outputs_before() {
  size_t n = 0, i = 0;
  ((n += (i++ < K && kOut<A>) ? 1 : 0), ...);
  return n;
}

template <size_t K, class... A>
auto argument(const int64_t* in, int32_t* out) {
  using T = std::tuple_element_t<K, std::tuple<A...>>;
  if constexpr (kIn<T>) {
    return static_cast<T>(in[inputs_before<K, A...>()]);
  } else {
    return out + outputs_before<K, A...>();
  }
}

template <auto Fn, class... A, size_t... K>
int32_t invoke(talvane_engine_context* context, const char* server, const int64_t* in, int32_t* out,
               std::index_sequence<K...>) {
  return Fn(context, server, 0, argument<K, A...>(in, out)...);
}

// The entry of an export of the shape, or one with `run` null.
template <auto Fn, class... A>
constexpr NativeCall entry_of(const char* name,
                              int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*,
                                                            int32_t, A...)) {
  if constexpr (((kIn<A> || kOut<A>)&&...)) {
    return {
        name, (size_t{kIn<A>} + ... + 0), (size_t{kOut<A>} + ... + 0),
        [](talvane_engine_context* context, const char* server, const int64_t* in, int32_t* out) {
          return invoke<Fn, A...>(context, server, in, out, std::index_sequence_for<A...>{});
        }};
  } else {
    return {name, 0, 0, nullptr};
  }
}
// The one export without a reserved word takes no arguments of its own.
template <auto Fn>
constexpr NativeCall entry_of(const char* name,
                              int32_t(TALVANE_ENGINE_CALL*)(talvane_engine_context*, const char*)) {
  return {name, 0, 0,
          [](talvane_engine_context* context, const char* server, const int64_t*, int32_t*) {
            return Fn(context, server);
          }};
}

#define TALVANE_ENGINE_NATIVE_ENTRY(name, params, args) \
  entry_of<&talvane_engine_##name>(#name, &talvane_engine_##name),
const NativeCall kCalls[] = {TALVANE_ENGINE_REMOTE_CALLS(TALVANE_ENGINE_NATIVE_ENTRY)};
#undef TALVANE_ENGINE_NATIVE_ENTRY

}  // namespace

const NativeCall* native_call(const char* name) {
  if (name == nullptr) return nullptr;
  for (const NativeCall& call : kCalls) {
    if (call.run != nullptr && std::strcmp(call.name, name) == 0) return &call;
  }
  return nullptr;
}

}  // namespace talvane::engine
