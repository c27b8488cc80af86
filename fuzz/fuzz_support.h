#pragma once

// What the fuzz targets share: libFuzzer's entry point and the one way a target reports a broken rule.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace tallyra::fuzz {

inline std::string_view textOf(const std::uint8_t *data, std::size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

// A rule of the reader did not hold for this input: libFuzzer keeps the input as a crash.
[[noreturn]] inline void broken(const char *rule) {
    std::fprintf(stderr, "broken rule: %s\n", rule);
    std::abort();
}

} // namespace tallyra::fuzz
