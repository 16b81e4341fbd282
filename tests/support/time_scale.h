// Time limits inside tests. Where the tests run under an emulator every limit is multiplied by
// GAMECORE_TIMEOUT_SCALE, which tests/CMakeLists.txt gives each test in its environment.
#pragma once

#include <chrono>
#include <cstdlib>

namespace gx {
namespace test {

inline int timeoutScale() {
    const char* text = std::getenv("GAMECORE_TIMEOUT_SCALE");
    const int scale = text ? std::atoi(text) : 1;
    return scale > 0 ? scale : 1;
}

template <class Rep, class Period>
std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> limit) {
    return limit * timeoutScale();
}

}  // namespace test
}  // namespace gx
