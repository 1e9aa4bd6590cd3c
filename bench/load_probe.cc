// A separate process for load time and peak memory: reads one generated bot
// from a script file into a fresh brain and builds its indexes, as a host's
// load does, answers one input, and prints
//   load_seconds peak_rss_kb_after_load first_reply_seconds peak_rss_kb_after_it
// The benchmark runs it so that its own brains do not count.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/brain.h"
#include "engine/engine_support.h"
#include "match/pattern_index.h"
#include "script/script_reader.h"

namespace {
long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmor_load_probe SCRIPT\n");
    return 2;
  }
  auto brain = std::make_unique<velmor::BrainClass>();
  brain->Engine->ShowMessage = [](const std::string&) {};
  brain->VolitionTimer.Manual = true;
  const auto t0 = std::chrono::steady_clock::now();
  velmor::ReadScriptFile(*brain, argv[1]);
  velmor::PrepareIndexes(*brain);
  const auto t1 = std::chrono::steady_clock::now();
  const long rss_load = PeakRssKb();
  brain->GetResponseFor("hello there");
  const auto t2 = std::chrono::steady_clock::now();
  std::printf("%.4f %ld %.7f %ld\n", Seconds(t0, t1), rss_load, Seconds(t1, t2), PeakRssKb());
  return 0;
}
