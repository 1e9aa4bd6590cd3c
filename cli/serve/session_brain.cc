// Sessions' brains on the multi-brain interface: one model for the brain,
// one handle a session conversing over it, its conversation carried in the
// records of conversations over a shared model.
#include "session_brain.h"

#include <strings.h>

#include <algorithm>
#include <functional>

#include <velmor/velmor_brain.h>

namespace velmor::serve {
namespace {

// Script errors were shown once, when the server checked the script.
void NoDiagnostic(void*, const velmor_diagnostic*) {}
void NoText(void*, const char*) {}

velmor_brain* NewHandle(const BrainSource& source, SessionBrain::TextFn output, SessionBrain::TextFn message,
                        void* user) {
  velmor_brain* brain = velmor_new();
  if (!brain) return nullptr;
  velmor_set_output(brain, output, user);
  velmor_set_message_handler(brain, message, user);
  velmor_set_diagnostic_handler(brain, NoDiagnostic, user);
  velmor_set_option(brain, VELMOR_OPTION_NATIVE_CODE, source.NativeCode ? 1 : 0);
  if (source.TurnFuel > 0) velmor_set_option(brain, VELMOR_OPTION_FUEL, source.TurnFuel);
  if (source.LearnBytes > 0) velmor_set_option(brain, VELMOR_OPTION_AUTHOR_BYTES, source.LearnBytes);
  // A restored brain takes its generator's state from the snapshot.
  if (source.Seeded) velmor_seed(brain, source.Seed);
  return brain;
}

// A text getter of the library, called until the buffer holds it whole.
std::string GetText(const std::function<size_t(char*, size_t)>& get) {
  std::string buf(256, '\0');
  size_t n = get(buf.data(), buf.size());
  if (n >= buf.size()) {
    buf.assign(n + 1, '\0');
    n = get(buf.data(), buf.size());
  }
  buf.resize(std::min(n, buf.size() - 1));
  return buf;
}

}  // namespace

bool LoadModel(BrainSource& source, std::string& why) {
  velmor_status status = VELMOR_OK;
  std::string said;
  velmor_model* model = velmor_model_load(
      source.Script.c_str(), NoDiagnostic,
      [](void* user, const char* text) {
        std::string& s = *static_cast<std::string*>(user);
        if (s.empty()) s = text;
      },
      &said, &status);
  if (!model) {
    why = said.empty() ? std::string(velmor_status_text(status)) : said;
    return false;
  }
  source.Model = std::shared_ptr<velmor_model>(model, velmor_model_release);
  source.Identity = GetText([model](char* buf, size_t n) { return velmor_model_identity(model, buf, n); });
  return true;
}

std::unique_ptr<SessionBrain> SessionBrain::Start(const BrainSource& source, TextFn output, TextFn message,
                                                  void* user, std::string& why) {
  velmor_brain* brain = NewHandle(source, output, message, user);
  if (!brain) {
    why = "out of memory";
    return nullptr;
  }
  if (const velmor_status status = velmor_load_model(brain, source.Model.get()); status != VELMOR_OK) {
    velmor_set_output(brain, nullptr, nullptr);
    velmor_free(brain);
    why = std::string("no conversation over ") + source.Script + " (" + velmor_status_text(status) + ")";
    return nullptr;
  }
  for (const auto& [name, value] : source.Facts) velmor_set_fact(brain, name.c_str(), value.c_str());
  velmor_wake(brain);
  return std::unique_ptr<SessionBrain>(new SessionBrain(brain));
}

std::unique_ptr<SessionBrain> SessionBrain::Restore(const BrainSource& source, const std::string& state,
                                                    TextFn output, TextFn message, void* user, std::string& why) {
  velmor_brain* brain = NewHandle(source, output, message, user);
  if (!brain) {
    why = "out of memory";
    return nullptr;
  }
  // All or nothing: a state that reads only in part (a script error) is
  // refused like one that does not read at all. A whole-brain snapshot (a
  // session of a server before brains were shared) comes back with a model
  // of its own.
  const velmor_status status = velmor_model_restore(brain, source.Model.get(), state.data(), state.size());
  if (status != VELMOR_OK) {
    velmor_evict(brain);
    why = std::string("its state does not read back (") + velmor_status_text(status) + ")";
    return nullptr;
  }
  return std::unique_ptr<SessionBrain>(new SessionBrain(brain));
}

SessionBrain::~SessionBrain() {
  if (brain_) velmor_evict(brain_);  // not the end of the conversation
}

bool SessionBrain::Reply(const std::string& text) {
  velmor_reply(brain_, text.c_str(), nullptr, 0);
  return velmor_last_status(brain_) == VELMOR_OK;
}

bool SessionBrain::State(std::string& state, std::string& why) {
  state.clear();
  const velmor_status status = velmor_snapshot_text(
      brain_, [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, &state);
  if (status != VELMOR_OK) why = std::string("its state cannot be written (") + velmor_status_text(status) + ")";
  return status == VELMOR_OK;
}

SessionInfo SessionBrain::Describe() {
  velmor_brain* b = brain_;
  SessionInfo info;
  info.Mode = GetText([b](char* buf, size_t n) { return velmor_get_mode(b, buf, n); });
  info.State = GetText([b](char* buf, size_t n) { return velmor_get_state(b, buf, n); });
  info.Procedure = GetText([b](char* buf, size_t n) { return velmor_get_proc(b, buf, n); });
  info.Step = GetText([b](char* buf, size_t n) { return velmor_get_step(b, buf, n); });
  return info;
}

void SessionBrain::End() {
  if (!brain_) return;
  // What the Finalize clauses say has no one to go to.
  velmor_set_output(brain_, nullptr, nullptr);
  velmor_free(brain_);
  brain_ = nullptr;
}

std::vector<std::string> NativeCodeLines(velmor_model* model) {
  std::vector<std::string> lines;
  velmor_brain* brain = velmor_new();
  if (!brain) return lines;
  velmor_set_output(brain, NoText, nullptr);
  velmor_set_message_handler(brain, NoText, nullptr);
  velmor_set_diagnostic_handler(brain, NoDiagnostic, nullptr);
  velmor_set_option(brain, VELMOR_OPTION_NATIVE_CODE, 0);
  velmor_load_model(brain, model);
  velmor_walk(
      brain,
      [](void* user, const velmor_object_info* o) {
        for (const char* native : {"Action", "External", "CallDLL"})
          if (::strcasecmp(o->type, native) == 0 && o->line > 0)
            static_cast<std::vector<std::string>*>(user)->push_back(std::string(o->file) + ":" +
                                                                    std::to_string(o->line) + ": " + native);
        return 0;
      },
      &lines);
  velmor_evict(brain);
  return lines;
}

}  // namespace velmor::serve
