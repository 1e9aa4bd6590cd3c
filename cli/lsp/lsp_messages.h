// The Language Server Protocol's framing of JSON-RPC messages: headers
// ("Content-Length: N" and others, each ended by CR LF), an empty line,
// then N bytes of JSON. The reader takes whatever bytes come and never
// trusts them: every message it cannot take is said in a line of text, and
// it goes on with what follows when it can.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmor::lsp {

// Fills buffer with up to size bytes: the count, 0 at the end of the data,
// -1 when reading failed.
using ByteSource = std::function<long(char* buffer, size_t size)>;

// A header line may be this long, and all the headers of a message this
// long together; a message's content this long.
inline constexpr size_t kMaxHeaderLine = 4096;
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMaxContent = size_t{64} << 20;

struct ReadResult {
  enum Kind {
    kMessage,     // Message holds it
    kBadMessage,  // a message that could not be taken (Error says why); reading goes on
    kMalformed,   // a message whose content is no JSON (Error says why); reading goes on
    kEnd,         // no more messages; Error says why when the data ended inside one
  };
  Kind kind = kEnd;
  nlohmann::json Message;
  std::string Error;
};

class MessageReader {
 public:
  explicit MessageReader(ByteSource source) : source_(std::move(source)) {}
  ReadResult Next();
  // Whether bytes have been read that Next has not taken yet.
  bool Buffered() const { return at_ < buffer_.size(); }

 private:
  // Reads more bytes into the buffer; false at the end of the data.
  bool Fill();
  // The next header line without its line end; false at the end. A line
  // past kMaxHeaderLine is taken up to its end and reported too long.
  bool HeaderLine(std::string& line, bool& too_long);
  // Drops n bytes of content (read as they come, never held); false when
  // the data ended first.
  bool Skip(size_t n);

  ByteSource source_;
  std::string buffer_;
  size_t at_ = 0;
  bool ended_ = false;
};

// The message framed for sending.
std::string Frame(const nlohmann::json& message);

}  // namespace velmor::lsp
