// Self-authoring: the patterns, responses and fragments that the brain
// creates for itself while it talks, each under a generated name. What is made
// here is ordinary model content: registered under its generated name and
// written out by the next save like hand-written script. Over a shared
// model it goes into the conversation's own version of the mode or pattern
// (BrainClass::Own): a new pattern is added after the model's patterns of
// its mode, which costs no copy of them.
#include "modify/self_authoring.h"

#include "brain/authoring_limits.h"
#include "brain/auto_name.h"

#include <memory>

#include "model/brain.h"
#include "model/fragment.h"
#include "model/fragment_types.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/response.h"
#include "model/response_types.h"
#include "script/script_syntax.h"
#include "text/name_list.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

std::unique_ptr<WordFragmentClass> CustomFragment(const std::string& word, int32_t bonus) {
  auto f = std::make_unique<WordFragmentClass>();
  f->WordFrag = word;
  f->Relation = kFragCustom;
  f->Bonus = bonus;
  f->Penalty = 0;
  return f;
}

std::unique_ptr<ResponseClass> TextResponse(BrainClass& brain, const std::string& reply) {
  auto r = std::make_unique<ResponseClass>();
  r->ResponseType = kRespJustText;
  r->OutText = reply;
  r->Name = AutoName(brain);
  return r;
}

// The pattern that LastPat names, or nullptr.
PatternClass* LastPattern(BrainClass& brain) {
  if (brain.LastPat.empty()) return nullptr;
  ModelObject* o = brain.FindNamed(brain.LastPat);
  return o && o->Kind == ObjectKind::Pattern ? static_cast<PatternClass*>(o) : nullptr;
}

}  // namespace

// With no valid current mode there is nowhere to put the pattern, and
// nothing is made: a pattern in some other mode would answer where the
// script never asked it to.
void CreateAutoPattern(BrainClass& brain, const std::string& sample, const std::string& bonus,
                       const std::string& reply) {
  if (sample.empty()) return;
  NameList words;
  SplitWords(sample, words);
  if (words.Empty()) return;
  KnowledgeClass* mode = brain.CurrentModeObject();
  if (!mode) return;
  if (!MayAuthor(brain, 2 + static_cast<uint64_t>(words.Count()), sample.size() + reply.size())) return;
  mode = brain.Own(mode);
  if (!mode) return;
  const int32_t b = ReadPlainInteger(bonus);
  auto pattern = std::make_unique<PatternClass>();
  pattern->Name = AutoName(brain);
  if (b > 0) {
    // Wraps like the scores it is added to rather than overflowing.
    const int64_t order = static_cast<int64_t>(b / 3 * 2 + 1) * words.Count();
    pattern->OrderBonus = static_cast<int32_t>(static_cast<uint32_t>(order));
  }
  PatternClass* p = pattern.get();
  mode->AddPattern(std::move(pattern));
  p->AddResponse(TextResponse(brain, reply));
  for (const auto& e : words.Entries()) p->AddFragment(CustomFragment(AsciiUpper(e.Text), b));
}

void AddResponseToLastPat(BrainClass& brain, const std::string& reply) {
  if (reply.empty()) return;
  PatternClass* p = LastPattern(brain);
  if (!p) return;
  if (!MayAuthor(brain, 1, reply.size())) return;
  p = brain.Own(p);
  if (!p) return;
  p->AddResponse(TextResponse(brain, reply));
}

void AddFragmentToLastPat(BrainClass& brain, const std::string& word, const std::string& bonus) {
  if (word.empty()) return;
  PatternClass* p = LastPattern(brain);
  if (!p) return;
  if (!MayAuthor(brain, 1, word.size())) return;
  p = brain.Own(p);
  if (!p) return;
  auto f = CustomFragment(word, ReadPlainInteger(bonus));
  f->Name = AutoName(brain);
  p->AddFragment(std::move(f));
}

}  // namespace velmor
