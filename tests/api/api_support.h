// Small helpers of the multi-brain interface tests: script files in a
// temporary folder, a handle freed with the test, texts read into strings.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "velmor/velmor_brain.h"

namespace api_test {

// Script text with CR LF line ends from lines, after the header.
inline std::string Script(std::initializer_list<std::string> lines) {
  std::string s = "Velmor 9.0 Velmor-Language File\r\n";
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class Dir {
 public:
  Dir() {
    char tmpl[] = "/tmp/velmor-api-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~Dir() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A handle freed with the test.
struct Brain {
  velmor_brain* b = velmor_new();
  ~Brain() { velmor_free(b); }
  operator velmor_brain*() const { return b; }
};

inline std::string Reply(velmor_brain* b, const char* input) {
  char buf[4096];
  velmor_reply(b, input, buf, sizeof buf);
  return buf;
}

inline std::string Fact(velmor_brain* b, const char* name) {
  char buf[1024];
  velmor_get_fact(b, name, buf, sizeof buf);
  return buf;
}

// Texts a callback receives, through its user data.
struct Collected {
  std::vector<std::string> texts;
  static void On(void* user, const char* text) { static_cast<Collected*>(user)->texts.emplace_back(text); }
};

}  // namespace api_test
