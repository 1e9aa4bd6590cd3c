// The program's brain handle: callbacks into std::function, set-up options
// around loads, and whole texts out of the bounded getters.
#include "cli_brain.h"

namespace velmor::cli {

// Owns one engine handle from construction to destruction and passes this as the user pointer of
// its three handlers, whose captureless lambdas cast it back to reach the stored functions. The
// object must therefore stay at one address while the handle lives. Load puts seed and fuel in
// place before reading the script and facts after it, and the getters copy engine text into
// strings through FetchText. Script errors are counted in the diagnostic handler and, for a file
// that yields no brain, in Load.
CliBrain::CliBrain(TextFn output, TextFn messages)
    : brain_(velmor_new()), output_(std::move(output)), messages_(std::move(messages)) {
  velmor_set_output(
      brain_, [](void* user, const char* text) { static_cast<CliBrain*>(user)->output_(text); }, this);
  velmor_set_message_handler(
      brain_, [](void* user, const char* text) { static_cast<CliBrain*>(user)->messages_(text); }, this);
  velmor_set_diagnostic_handler(
      brain_,
      [](void* user, const velmor_diagnostic* d) {
        auto* self = static_cast<CliBrain*>(user);
        if (d->severity == VELMOR_SEVERITY_ERROR) ++self->script_errors_;
        self->messages_(FormatDiagnostic(*d));
      },
      this);
}

// Members are destroyed after this body, so the stored functions still exist should a handler run
// during velmor_free.
CliBrain::~CliBrain() { velmor_free(brain_); }

velmor_status CliBrain::Load(const std::string& file, const BrainSetup& setup) {
  if (setup.Seed) velmor_seed(brain_, *setup.Seed);
  velmor_set_option(brain_, VELMOR_OPTION_FUEL, setup.Fuel);
  const velmor_status status = velmor_load(brain_, file.c_str());
  // A file error returns before any fact is set and leaves script_errors_ as it was.
  if (status == VELMOR_ERROR_FILE) return status;
  if (status == VELMOR_ERROR_FORMAT) {  // no brain: the message handler said why
    ++script_errors_;
    return status;
  }
  // The bundled demo finds its database wherever it is started from; a
  // --fact given by the user comes after and wins.
  if (const std::optional<DemoLocation> demo = DemoFor(file))
    velmor_set_fact(brain_, kDemoLorewellFact, demo->LorewellFolder.c_str());
  // Set in command-line order, so of two --fact options with the same name the later is set last.
  for (const auto& [name, value] : setup.Facts) velmor_set_fact(brain_, name.c_str(), value.c_str());
  return status;
}

velmor_status CliBrain::Reload(const std::string& file) { return velmor_reload(brain_, file.c_str()); }

// No reply buffer is given, because the text arrives through the output handler.
void CliBrain::Reply(const std::string& input) { velmor_reply(brain_, input.c_str(), nullptr, 0); }

std::string CliBrain::Text(size_t (*get)(velmor_brain*, char*, size_t)) const {
  return FetchText([&](char* buffer, size_t size) { return get(brain_, buffer, size); });
}

std::string CliBrain::Fact(const std::string& name) const {
  return FetchText([&](char* buffer, size_t size) { return velmor_get_fact(brain_, name.c_str(), buffer, size); });
}

std::vector<std::pair<std::string, std::string>> CliBrain::Facts() const {
  std::vector<std::pair<std::string, std::string>> facts;
  const int n = velmor_fact_count(brain_);
  for (int i = 0; i < n; ++i) {
    const std::string name =
        FetchText([&](char* buffer, size_t size) { return velmor_fact_name(brain_, i, buffer, size); });
    facts.emplace_back(name, Fact(name));
  }
  return facts;
}

std::vector<std::string> CliBrain::Members(const std::string& collection) const {
  std::vector<std::string> members;
  // A count of zero skips the loop and gives an empty list.
  const int n = velmor_collection_count(brain_, collection.c_str());
  for (int i = 0; i < n; ++i)
    members.push_back(FetchText([&](char* buffer, size_t size) {
      return velmor_collection_member(brain_, collection.c_str(), i, buffer, size);
    }));
  return members;
}

}  // namespace velmor::cli
