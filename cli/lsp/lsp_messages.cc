// Reading and framing Language Server Protocol messages.
#include "lsp_messages.h"

#include <cctype>
#include <charconv>

namespace velmor::lsp {

// Erasing the taken bytes moves the rest, so positions and views into buffer_ do not survive this
// call. A read error counts as the end of the data, and ended_ keeps the source from being asked
// again.
bool MessageReader::Fill() {
  if (ended_) return false;
  if (at_ > 0) {  // what was taken goes
    buffer_.erase(0, at_);
    at_ = 0;
  }
  char chunk[65536];
  const long n = source_(chunk, sizeof chunk);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

// On false, line still holds the unfinished part, from which Next tells an end inside the headers
// from one between messages. A bare LF ends a line as well as CR LF.
bool MessageReader::HeaderLine(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  while (true) {
    while (at_ < buffer_.size()) {
      const char c = buffer_[at_++];
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (line.size() < kMaxHeaderLine) line += c;
      else too_long = true;
    }
    if (!Fill()) return false;
  }
}

bool MessageReader::Skip(size_t n) {
  while (n > 0) {
    if (at_ == buffer_.size() && !Fill()) return false;
    // Takes what is buffered, then lets Fill discard it, so skipping a large message does not make
    // the buffer grow with its length.
    const size_t take = std::min(n, buffer_.size() - at_);
    at_ += take;
    n -= take;
  }
  return true;
}

// A faulty header is noted in problem and reading goes on to the empty line, so the following call
// does not start in the middle of these headers. With several faults the last one is reported.
ReadResult MessageReader::Next() {
  ReadResult result;
  // The headers, up to the empty line.
  std::string line, problem;
  size_t header_bytes = 0;
  bool have_length = false, started = false;
  size_t length = 0;
  while (true) {
    bool too_long = false;
    if (!HeaderLine(line, too_long)) {
      result.kind = ReadResult::kEnd;
      if (started || !line.empty()) result.Error = "the input ended inside a message's headers";
      return result;
    }
    // The 2 stands for the CR LF that HeaderLine removed: a line of 20 bytes counts as 22.
    header_bytes += line.size() + 2;
    if (line.empty() && !too_long) {
      if (!started) continue;  // blank lines between messages
      break;
    }
    started = true;
    if (too_long) {
      problem = "a header line longer than " + std::to_string(kMaxHeaderLine) + " bytes";
      continue;
    }
    if (header_bytes > kMaxHeaderBytes) {
      problem = "headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      problem = "a header line without \":\"";
      continue;
    }
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Other headers are passed over. The name was lower-cased above, so "CONTENT-LENGTH" is
    // recognised too.
    if (name != "content-length") continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    // Twenty digits are enough for the largest 64-bit number, 18446744073709551615. A larger one
    // of the same length, such as 99999999999999999999, is caught by from_chars below.
    bool digits = !value.empty() && value.size() <= 20;
    for (char c : value) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      problem = "a Content-Length that is no number: \"" + value.substr(0, 40) + "\"";
      continue;
    }
    if (std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc()) {
      problem = "a Content-Length past 64 bits: \"" + value + "\"";
      continue;
    }
    have_length = true;
  }
  if (problem.empty() && !have_length) problem = "a message without a Content-Length header";
  if (!problem.empty()) {
    // Without a length its content cannot be told from the next message's
    // headers: reading goes on right after the empty line.
    result.kind = ReadResult::kBadMessage;
    result.Error = problem;
    return result;
  }
  // Checked before any content is gathered, so an announced length alone cannot make the buffer
  // grow. Skipping exactly that many bytes brings the reader to the next message's headers.
  if (length > kMaxContent) {
    result.kind = ReadResult::kBadMessage;
    result.Error = "a message of " + std::to_string(length) + " bytes, more than the " +
                   std::to_string(kMaxContent) + " a message may hold; it is skipped";
    if (!Skip(length)) {
      result.kind = ReadResult::kEnd;
      result.Error += ", and the input ended inside it";
    }
    return result;
  }
  // The difference is worked out anew on each pass because Fill resets at_.
  while (buffer_.size() - at_ < length)
    if (!Fill()) {
      result.kind = ReadResult::kEnd;
      result.Error = "the input ended inside a message: " + std::to_string(buffer_.size() - at_) + " of its " +
                     std::to_string(length) + " bytes came";
      return result;
    }
  // The view points into buffer_ and must be used up before the next Fill. Moving at_ on before
  // parsing means that malformed content is passed over as well; a length of 0 ends up there,
  // since empty text is not JSON.
  const std::string_view content(buffer_.data() + at_, length);
  at_ += length;
  result.Message = nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
  if (result.Message.is_discarded()) {
    result.kind = ReadResult::kMalformed;
    result.Error = "a message whose content is no JSON";
    result.Message = nullptr;
    return result;
  }
  result.kind = ReadResult::kMessage;
  return result;
}

std::string Frame(const nlohmann::json& message) {
  // Invalid UTF-8 in a text (a script's bytes) is replaced, never thrown.
  const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Content-Length counts bytes, which is what size() gives, not characters.
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace velmor::lsp
