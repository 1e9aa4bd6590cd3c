// Session records as bytes (the framing is described in session_store.h).
// Every field is checked on the way back in: a record that was cut, edited,
// swapped or written by something else never passes for a good one.
#include "session_record.h"

#include <xxhash.h>

#include <charconv>
#include <cstdint>

#include "session_id.h"

namespace velmor::serve {
namespace {

// EncodeRecord writes the fields in a fixed order and ends with a hash of all that came before;
// DecodeRecord walks the same order with one moving position and hands out the record and its
// length only after the last check. Header lines end at their newline, but the state is taken by
// its stated length, so it may hold newlines itself. A change of order or wording in one of the
// two needs the same change in the other.
constexpr std::string_view kChecksumWord = "checksum ";
constexpr size_t kChecksumDigits = 16;

// One "NAME VALUE\n" line at pos; false when the bytes end first (cut) or
// the line is not that field (bad).
enum class Field { Ok, Cut, Bad };

// pos and value change only on Ok. A missing newline is Cut before the name is compared, so a torn
// line is not reported as a wrong field.
Field ReadLine(std::string_view bytes, size_t& pos, std::string_view name, std::string_view& value) {
  const size_t end = bytes.find('\n', pos);
  if (end == std::string_view::npos) return Field::Cut;
  std::string_view line = bytes.substr(pos, end - pos);
  // The size test also refuses a line that is the bare name, and keeps the index of the space in
  // range.
  if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ')
    return Field::Bad;
  value = line.substr(name.size() + 1);
  pos = end + 1;
  return Field::Ok;
}

template <class Number>
bool ParseDecimal(std::string_view text, Number& n) {
  // The largest uint64_t, 18446744073709551615, has 20 digits; a greater number of 20 digits fails
  // in from_chars as out of range.
  if (text.empty() || text.size() > 20) return false;
  // from_chars stops at the first character it cannot use and still succeeds, so "12x" has to be
  // refused here.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc();
}

bool IsIdentity(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 32 || static_cast<unsigned char>(c) >= 127) return false;
  return true;
}

StoreResult Unreadable(std::string detail) { return {StoreStatus::Unreadable, std::move(detail)}; }

}  // namespace

std::string RecordChecksum(std::string_view bytes) {
  const uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string out(kChecksumDigits, '0');
  // Highest four bits first: i = 0 shifts by 60 and i = 15 by 0, so leading zeros are kept.
  for (size_t i = 0; i < kChecksumDigits; ++i) out[i] = kHex[(h >> (60 - 4 * i)) & 15];
  return out;
}

std::string EncodeRecord(const SessionRecord& r) {
  std::string out;
  out.reserve(r.State.size() + 200);
  out += kRecordMagic;
  out += "id " + r.Id + "\n";
  out += "brain " + r.Brain + "\n";
  out += "version " + std::to_string(r.Version) + "\n";
  out += "written " + std::to_string(r.WrittenMs) + "\n";
  out += "state " + std::to_string(r.State.size()) + "\n";
  out += r.State;
  out += "\n";
  // Taken before the checksum word is added; DecodeRecord hashes the same span.
  const std::string sum = RecordChecksum(out);
  out += kChecksumWord;
  out += sum;
  out += "\n";
  return out;
}

StoreResult DecodeRecord(std::string_view bytes, SessionRecord& r, size_t& used) {
  // Too few bytes count as cut only when they are a beginning of the magic line, which empty input
  // is too.
  if (bytes.size() < kRecordMagic.size())
    return kRecordMagic.substr(0, bytes.size()) == bytes ? Unreadable("cut short") : Unreadable("not a session record");
  if (bytes.substr(0, kRecordMagic.size()) != kRecordMagic) return Unreadable("not a session record");
  size_t pos = kRecordMagic.size();
  std::string_view id, brain, version, written, length;
  for (auto [name, value] : {std::pair<std::string_view, std::string_view*>{"id", &id},
                             {"brain", &brain},
                             {"version", &version},
                             {"written", &written},
                             {"state", &length}}) {
    switch (ReadLine(bytes, pos, name, *value)) {
      case Field::Ok:
        break;
      case Field::Cut:
        return Unreadable("cut short");
      case Field::Bad:
        return Unreadable("no " + std::string(name) + " line where one belongs");
    }
  }
  SessionRecord out;
  size_t state_size = 0;
  if (!LooksLikeSessionId(std::string(id))) return Unreadable("the id line holds no session id");
  if (!IsIdentity(brain)) return Unreadable("the brain line holds no identity");
  if (!ParseDecimal(version, out.Version) || out.Version == 0) return Unreadable("the version is no number");
  if (!ParseDecimal(written, out.WrittenMs)) return Unreadable("the time written is no number");
  if (!ParseDecimal(length, state_size)) return Unreadable("the state's length is no number");
  if (bytes.size() - pos < state_size + 1) return Unreadable("cut short");
  out.State.assign(bytes.substr(pos, state_size));
  pos += state_size;
  if (bytes[pos] != '\n') return Unreadable("the state is not as long as its length says");
  ++pos;
  const size_t summed = pos;
  // With summed at 150, the word fills 150 to 158, the digits 159 to 174 and the newline 175, so
  // total is 176.
  const size_t total = summed + kChecksumWord.size() + kChecksumDigits + 1;
  if (bytes.size() < total) return Unreadable("cut short");
  if (bytes.substr(summed, kChecksumWord.size()) != kChecksumWord || bytes[total - 1] != '\n')
    return Unreadable("no checksum line where one belongs");
  if (bytes.substr(summed + kChecksumWord.size(), kChecksumDigits) != RecordChecksum(bytes.substr(0, summed)))
    return Unreadable("the checksum does not match (the record was changed or damaged)");
  out.Id.assign(id);
  out.Brain.assign(brain);
  // Until here r and used are untouched, so a failed read leaves the caller's values alone.
  r = std::move(out);
  used = total;
  return {};
}

}  // namespace velmor::serve
