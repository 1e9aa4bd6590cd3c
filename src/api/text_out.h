// Copying texts out to a host's buffer: the unbounded copy of the classic
// exports and the bounded-buffer rule of both interfaces. A text ends at its
// first NUL byte as the host sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/name_list.h"

namespace velmor {

// The length of text as a C string: up to its first NUL.
size_t CLength(const std::string& text);
// Unbounded copy: the text up to its first NUL, then a NUL.
void CopyOut(const std::string& text, char* buffer);
// Bounded copy: never more than size bytes, NUL-terminated when size >= 1
// (cutting the text); returns the full length. A null buffer only measures.
size_t CopyBounded(const std::string& text, char* buffer, size_t size);
// The same for the classic siblings' 32-bit sizes and lengths.
int32_t CopyBounded32(const std::string& text, char* buffer, int32_t size);
// The texts of an output queue joined by two blanks.
std::string JoinTexts(const NameList& list);

}  // namespace velmor
