// Shared by the fault tests that drive the engine as a host does: the C
// exports of libvelmor.so, loaded once per process with dlopen, and the
// texts that the library's message handler received. ctest runs each test
// in a process of its own; when the whole binary runs in one process the
// tests start from InitBrain and their own handler, so order does not
// matter.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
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

// Runs body where file permissions are enforced: directly for an ordinary
// user; for root on a thread of its own whose file system identity is
// "nobody" (the identity is per thread, and leaving 0 drops the capability
// to override permissions), so that a folder or file made unwritable or
// unreadable really is so. The folders body touches must let others in.
inline void WithFilePermissionsEnforced(const std::function<void()>& body) {
  if (::geteuid() != 0) return body();
  std::thread worker([&] {
    ::setfsgid(65534);
    ::setfsuid(65534);
    body();
  });
  worker.join();
}

}  // namespace velmor::faults

// Declares a local of the export's own type, bound to the loaded library.
#define FAULTS_EXPORT(name) auto name = ::velmor::faults::L().Get<decltype(&::name)>(#name)
