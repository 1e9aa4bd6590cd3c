// Random brains for the linter's shadowed check, shared by the test suite
// and the fuzz target: the fast search and the plain one must report the
// same patterns, naming the same earlier pattern, in the same words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmor::lintdiff {

// Below(n) is in [0, n): a seeded generator in tests, the fuzzer's bytes.
using Chooser = std::function<uint32_t(uint32_t n)>;

// The lines of a brain of a few modes whose patterns share a small stock
// of words, facts, states and collections, with every fragment type that
// scores (External too), order bonuses and penalties of both signs, copies
// of earlier patterns and near-copies (another type or score on the same
// tests, the fragments in another order), named patterns and markers.
std::vector<std::string> MakeShadowBrain(const Chooser& below);

// Runs the shadowed check both ways on the brain in file; "" when the two
// reports are the same, else the first difference.
std::string CompareShadowSearches(const std::string& file);

}  // namespace velmor::lintdiff
