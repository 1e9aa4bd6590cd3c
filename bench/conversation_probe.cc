// A separate process for what conversations over one shared model cost,
// through the C interface as a host uses it: loads a generated bot's script
// into a model, starts CONVERSATIONS conversations over it, lets each
// answer INPUTS inputs (learning nothing), and prints
//   model_rss_kb rss_per_conversation_bytes record_bytes new_conversation_us load_seconds
// where the memory per conversation is the growth of the resident set over
// all of them (measured from /proc/self/statm), the record is one
// conversation's snapshot text, and the new conversation's time the median
// of creating one (velmor_new_conversation, its start-up clauses run).
// The benchmark runs it so that its own brains do not count.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bots.h"
#include "velmor/velmor_brain.h"

namespace {

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: velmor_conversation_probe BOT PATTERNS CONVERSATIONS INPUTS\n");
    return 2;
  }
  const std::string bot_name = argv[1];
  const auto bot = bot_name == "mixed" ? velmor::bench::Bot::Mixed
                   : bot_name == "three_word" ? velmor::bench::Bot::ThreeWord
                                              : velmor::bench::Bot::Keyword;
  const int n = std::atoi(argv[2]), conversations = std::atoi(argv[3]), inputs = std::atoi(argv[4]);
  const std::string file = "/tmp/velmor_probe_" + std::to_string(getpid()) + ".vlf";
  {
    std::ofstream out(file, std::ios::binary);
    out << velmor::bench::BotScript(bot, n);
  }
  const auto t0 = std::chrono::steady_clock::now();
  velmor_status status;
  velmor_model* model = velmor_model_load(file.c_str(), nullptr, nullptr, nullptr, &status);
  const double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::remove(file.c_str());
  if (!model) return 1;
  const std::vector<std::string> texts = velmor::bench::BotInputs(bot, n, inputs * 4);

  // The time of a new conversation, alone.
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    const auto a = std::chrono::steady_clock::now();
    velmor_brain* b = velmor_new_conversation(model);
    const auto z = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::micro>(z - a).count());
    velmor_free(b);
  }
  std::sort(times.begin(), times.end());

  const long before = ResidentKb();
  std::vector<velmor_brain*> live;
  live.reserve(static_cast<size_t>(conversations));
  char reply[4096];
  for (int c = 0; c < conversations; ++c) {
    velmor_brain* b = velmor_new_conversation(model);
    velmor_take_output(b, reply, sizeof reply);
    for (int i = 0; i < inputs; ++i)
      velmor_reply(b, texts[static_cast<size_t>((c + i) % static_cast<int>(texts.size()))].c_str(), reply, sizeof reply);
    live.push_back(b);
  }
  const long after = ResidentKb();
  std::string record;
  velmor_snapshot_text(live[0], [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, &record);
  std::printf("%ld %.0f %zu %.1f %.3f\n", before, (after - before) * 1024.0 / conversations, record.size(),
              times[times.size() / 2], load);
  for (velmor_brain* b : live) velmor_free(b);
  velmor_model_release(model);
  return 0;
}
