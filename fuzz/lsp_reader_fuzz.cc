// Fuzz target: the language server's message reader on any bytes (headers
// malformed, too long or missing, lengths wrong or huge, content that is no
// JSON). Every message it cannot take must come with a text saying why,
// reading must end within the data (each message takes at least a byte),
// and a message it takes must read back the same once framed again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lsp_messages.h"

namespace {

velmor::lsp::ByteSource Bytes(const uint8_t* data, size_t size, size_t chunk) {
  size_t at = 0;
  // Small reads as well as large ones: a header may arrive a byte at a time.
  return [=](char* buffer, size_t room) mutable -> long {
    const size_t n = std::min({room, size - at, chunk});
    std::memcpy(buffer, data + at, n);
    at += n;
    return static_cast<long>(n);
  };
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "lsp reader: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmor::lsp;
  const size_t chunk = size > 0 ? 1 + data[0] % 64 : 1;
  MessageReader reader(Bytes(data, size, chunk));
  for (size_t round = 0;; ++round) {
    if (round > size + 1) Fail("more messages than bytes: the reader does not move on");
    const ReadResult r = reader.Next();
    if (r.kind == ReadResult::kEnd) break;
    if (r.kind != ReadResult::kMessage) {
      if (r.Error.empty()) Fail("a message refused without a word");
      continue;
    }
    const std::string framed = Frame(r.Message);
    MessageReader again(Bytes(reinterpret_cast<const uint8_t*>(framed.data()), framed.size(), framed.size()));
    const ReadResult back = again.Next();
    if (back.kind != ReadResult::kMessage || back.Message != r.Message) Fail("a framed message reads back otherwise");
  }
  return 0;
}
