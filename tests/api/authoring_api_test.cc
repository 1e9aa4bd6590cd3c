// The brain author's functions of the multi-brain interface, as a host sees
// them: velmor_reload keeps a conversation across an edit of its script,
// velmor_check reports findings with file, line and explanation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api_support.h"
#include "velmor/velmor_brain.h"

namespace {

using api_test::Dir;

// LF line ends, as an editor writes them.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s = "Velmor 9.0 Velmor-Language File\n";
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Owns one brain and gathers its messages. The handler is given this as its user data, so a Host
// must stay at one address and must not be copied while the brain lives.
struct Host {
  velmor_brain* b = velmor_new();
  std::vector<std::string> messages;
  Host() {
    velmor_set_message_handler(
        b, [](void* user, const char* text) { static_cast<Host*>(user)->messages.push_back(text); }, this);
  }
  ~Host() { velmor_free(b); }
  // The texts of one reply, empty ones left out, joined by two blanks.
  std::string Reply(const char* input) {
    // No buffer is passed here. The texts are fetched one by one afterwards from what the brain
    // keeps of its last reply.
    velmor_reply(b, input, nullptr, 0);
    std::string joined;
    for (int i = 0; i < velmor_last_count(b); ++i) {
      char buf[1024];
      velmor_last_text(b, i, buf, sizeof buf);
      // Skipping before the separator is added keeps an empty text from leaving stray blanks in
      // the joined string.
      if (!*buf) continue;
      if (!joined.empty()) joined += "  ";
      joined += buf;
    }
    return joined;
  }
  // Fits the getters that need just a brain and a buffer, such as velmor_get_mode. A fact also
  // needs a name, hence the separate Fact below.
  std::string Get(size_t (*fn)(velmor_brain*, char*, size_t)) {
    char buf[256];
    fn(b, buf, sizeof buf);
    return buf;
  }
  std::string Fact(const char* name) {
    char buf[256];
    velmor_get_fact(b, name, buf, sizeof buf);
    return buf;
  }
};

// A shop: a second mode, a state, facts, and a procedure of three steps.
std::vector<std::string> Shop(const std::string& size_answer, bool with_pay_step) {
  // size_answer is the reply an edit changes. with_pay_step also picks the target of that reply's
  // Goto Step, so the script does not name a step it lacks.
  std::vector<std::string> lines = {
      "Fact {SHOP} = {Corner}",
      "Mode {Shop}",
      "For-Mode 0,0",
      "  Response {Hm?},Just Text,{},{}",
      "For-Mode 0,0",
      "  Fragment AND,0,0, {buy}, {}, {}",
      "  Response {},Task List,{},{}",
      "    Task {},Assignment,{ITEM},{tea}",
      "    Task {},Start Proc,{Purchase},{}",
      "Procedure {Purchase}",
      "Step {size},{Which size?}",
      "For-Step",
      "  Response {" + size_answer + "},Task List,{},{}",
      "    Task {},Goto Step,{" + std::string(with_pay_step ? "pay" : "done") + "},{}",
  };
  // The step pay goes in between size and done. The step size is therefore the first one in both
  // variants, which the reload test counts on.
  if (with_pay_step) {
    lines.insert(lines.end(), {"Step {pay},{Cash or card?}", "For-Step", "  Response {Paid.},Task List,{},{}",
                               "    Task {},Goto Step,{done},{}"});
  }
  // Default has one Initialize pattern that welcomes and switches to Shop, so a fresh brain greets
  // on its first reply and is in Shop from then on.
  lines.insert(lines.end(), {"Step {done},{Thanks!}", "For-Step", "  Response {Bye.},Halt Proc,{},{}",
                             "Mode {Default}", "For-Mode 0,0", "  Fragment Initialize,0,0, {}, {}, {}",
                             "  Response {Welcome.},Mode Change,{Shop},{}"});
  return lines;
}

TEST(AuthoringApi, ReloadKeepsTheConversationInTheMiddleOfAProcedure) {
  Dir dir;
  const std::string file = dir.Write("shop.vlf", Lines(Shop("A small one.", true)));
  Host h;
  ASSERT_EQ(velmor_load(h.b, file.c_str()), VELMOR_OK);
  // One input runs through both modes: Default says "Welcome." and changes to Shop, where "buy"
  // stores tea in ITEM and starts Purchase, whose first step asks for the size.
  EXPECT_EQ(h.Reply("I want to buy"), "Welcome.  Which size?");
  EXPECT_EQ(h.Reply("small"), "A small one.  Cash or card?");
  // Both values differ from the script, which has Corner in SHOP and declares no state, so the
  // checks below can tell a kept value from one read again.
  velmor_set_state(h.b, "Busy");
  velmor_set_fact(h.b, "SHOP", "Changed by the host");

  // The author edits a reply of the step and reloads: nothing is said, the
  // brain stays where it was, and the new text is used from then on.
  dir.Write("shop.vlf", Lines(Shop("A SMALL one.", true)));
  ASSERT_EQ(velmor_reload(h.b, file.c_str()), VELMOR_OK);
  // The streamed part is evaluated just when the check fails, so messages[0] is not touched while
  // the list is empty.
  EXPECT_TRUE(h.messages.empty()) << h.messages[0];
  EXPECT_EQ(h.Get(velmor_get_mode), "Shop");
  EXPECT_EQ(h.Get(velmor_get_proc), "Purchase");
  EXPECT_EQ(h.Get(velmor_get_step), "pay");
  EXPECT_EQ(h.Get(velmor_get_state), "Busy");
  EXPECT_EQ(h.Fact("ITEM"), "tea");
  EXPECT_EQ(h.Fact("SHOP"), "Changed by the host");
  // The procedure resumes at pay: its response says "Paid." and goes to done, which prompts
  // "Thanks!".
  EXPECT_EQ(h.Reply("card"), "Paid.  Thanks!");

  // The step the conversation is at disappears: said, and the procedure
  // goes on at its first step.
  EXPECT_EQ(h.Reply("bye"), "Bye.");
  // The Halt Proc of the step done has ended the procedure, so "buy" starts it afresh. No welcome
  // comes this time because the conversation is still in Shop.
  EXPECT_EQ(h.Reply("buy"), "Which size?");
  EXPECT_EQ(h.Reply("large"), "A SMALL one.  Cash or card?");
  // The conversation stands at pay while the file loses that step, and the answer to size now
  // leads straight to done.
  dir.Write("shop.vlf", Lines(Shop("A small one.", false)));
  ASSERT_EQ(velmor_reload(h.b, file.c_str()), VELMOR_OK);
  ASSERT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.messages[0],
            "Reload: the step pay of the procedure Purchase is gone; the procedure goes on at its first step, size.");
  EXPECT_EQ(h.Get(velmor_get_step), "size");
  // From size the reloaded script skips payment, so the answer is followed directly by the prompt
  // of done.
  EXPECT_EQ(h.Reply("large"), "A small one.  Thanks!");
}

// The conversation is first brought into mode Shop and procedure Purchase, so that the last reload
// has both to lose.
TEST(AuthoringApi, ReloadSaysWhatItCouldNotKeepAndAFailedReadChangesNothing) {
  Dir dir;
  const std::string file = dir.Write("shop.vlf", Lines(Shop("Small.", true)));
  Host h;
  ASSERT_EQ(velmor_load(h.b, file.c_str()), VELMOR_OK);
  EXPECT_EQ(h.Reply("buy"), "Welcome.  Which size?");

  // With a file that cannot be read, the running procedure is still at its step afterwards.
  EXPECT_EQ(velmor_reload(h.b, (file + ".missing").c_str()), VELMOR_ERROR_FILE);
  EXPECT_EQ(h.Get(velmor_get_step), "size");
  // Drops whatever the failed reload said, so the exact list below belongs to the next reload
  // alone.
  h.messages.clear();

  // Neither the mode nor the procedure exists any more.
  dir.Write("shop.vlf", Lines({"For-Mode 0,0", "  Response {Plain.},Just Text,{},{}"}));
  ASSERT_EQ(velmor_reload(h.b, file.c_str()), VELMOR_OK);
  // The order is part of the check: the lost mode is reported before the lost procedure.
  EXPECT_EQ(h.messages, (std::vector<std::string>{
                            "Reload: the mode Shop is gone; the conversation goes on in the mode Default.",
                            "Reload: the procedure Purchase is gone; no procedure is active."}));
  EXPECT_EQ(h.Get(velmor_get_proc), "");
  EXPECT_EQ(h.Reply("anything"), "Plain.");
  // Nothing in the new script sets ITEM; the value is left from the conversation before the
  // reload.
  EXPECT_EQ(h.Fact("ITEM"), "tea");
  EXPECT_EQ(velmor_reload(nullptr, file.c_str()), VELMOR_ERROR_ARGUMENT);
}

TEST(AuthoringApi, CheckReportsEachFindingWithFileLineAndHint) {
  Dir dir;
  const std::string file =
      dir.Write("a.vlf", Lines({"Response {early},Just Text,{},{}", "For-Mode 0,0",
                                "  Response {},Start Proc,{Purchse},{}", "Procedure {Purchase}",
                                "Step {s},{?}", "For-Step", "  Response {},Halt Proc,{},{}"}));
  struct Seen {
    std::vector<std::string> lines;
  } seen;
  // Starting at -1 shows that velmor_check really writes both counts.
  int errors = -1, warnings = -1;
  ASSERT_EQ(velmor_check(
                file.c_str(),
                [](void* user, const velmor_diagnostic* d) {
                  // The lambda captures nothing so that it converts to a C function pointer, and
                  // it reaches the list through user. Each finding is copied into a string, so no
                  // pointer of d is needed later.
                  static_cast<Seen*>(user)->lines.push_back(
                      std::to_string(d->line) + (d->severity == VELMOR_SEVERITY_ERROR ? " E " : " W ") + d->message +
                      (*d->hint ? " | hint" : "") + (*d->line_text ? std::string(" | ") + d->line_text : ""));
                },
                &seen, &errors, &warnings),
            VELMOR_OK);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(warnings, 1);
  ASSERT_EQ(seen.lines.size(), 2u);
  EXPECT_EQ(seen.lines[0], "2 E Mode Error In Line 2 | hint | Response {early},Just Text,{},{}");
  // Parts of the message are searched for, so the wording between them is left open.
  EXPECT_NE(seen.lines[1].find("4 W \"Start Proc\" names the procedure \"Purchse\""), std::string::npos)
      << seen.lines[1];
  EXPECT_NE(seen.lines[1].find("(did you mean \"Purchase\"?)"), std::string::npos) << seen.lines[1];
  // A null callback is accepted, and so are null counts in the next call. A null file name counts
  // as a file error, not an argument error.
  EXPECT_EQ(velmor_check((file + ".missing").c_str(), nullptr, nullptr, &errors, &warnings), VELMOR_ERROR_FILE);
  EXPECT_EQ(velmor_check(nullptr, nullptr, nullptr, nullptr, nullptr), VELMOR_ERROR_FILE);
}

}  // namespace
