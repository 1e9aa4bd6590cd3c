// The separator the engine puts between a folder and a name it joins
// (the current directory and a script name): a backslash on Windows.
#pragma once

namespace velmor {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace velmor
