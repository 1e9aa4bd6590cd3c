// Where `velmor test --coverage` leaves how often each pattern fired (in
// the current directory, as coverage tools do), and the first line of that
// file; velmor lsp reads it for its hover and outline.
#pragma once

namespace velmor::cli {

inline constexpr const char* kCoverageFile = ".velmor-coverage";
inline constexpr const char* kCoverageHeader = "velmor coverage 1";

}  // namespace velmor::cli
