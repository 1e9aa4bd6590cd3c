// Shared by the fault tests that drive the engine as a host does: the C
// exports of libvelmor.so, loaded once per process with dlopen, and the
// texts that the library's message handler received. ctest runs each test
// in a process of its own; when the whole binary runs in one process the
// tests start from InitBrain and their own handler, so order does not
// matter.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "velmor/velmor.h"

namespace velmor::faults {

struct Lib {
  void* handle = nullptr;
  Lib() { handle = dlopen(VELMOR_SHARED_LIB, RTLD_NOW | RTLD_LOCAL); }
  template <class F>
  F Get(const char* name) {
    void* p = handle ? dlsym(handle, name) : nullptr;
    EXPECT_NE(p, nullptr) << name << ": " << (handle ? "no such export" : dlerror());
    return reinterpret_cast<F>(p);
  }
};

inline Lib& L() {
  static Lib lib;
  return lib;
}

// The messages that the library showed through VelmorSetMessageHandler.
struct Messages {
  std::mutex mutex;
  std::vector<std::string> texts;

  static Messages& Get() {
    static Messages m;
    return m;
  }
  static void VELMOR_CALL Handler(const char* text) {
    Messages& m = Get();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.texts.emplace_back(text ? text : "");
  }
  // Installs the handler and forgets what earlier tests received.
  static void Capture() {
    Messages& m = Get();
    {
      std::lock_guard<std::mutex> lock(m.mutex);
      m.texts.clear();
    }
    L().Get<decltype(&::VelmorSetMessageHandler)>("VelmorSetMessageHandler")(Handler);
  }
  static std::vector<std::string> Taken() {
    Messages& m = Get();
    std::lock_guard<std::mutex> lock(m.mutex);
    std::vector<std::string> out;
    out.swap(m.texts);
    return out;
  }
};

}  // namespace velmor::faults

// Declares a local of the export's own type, bound to the loaded library.
#define FAULTS_EXPORT(name) auto name = ::velmor::faults::L().Get<decltype(&::name)>(#name)
