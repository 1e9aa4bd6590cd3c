// Conditions of "BranchIf" tasks: one comparison between two operands
// ('^Fact{COUNT}<5'), numeric when both sides read as decimal numbers and
// byte-wise text otherwise, or a bare truth word ("TRUE", "YES").
#pragma once

#include <string>

namespace velmor {

// Operator codes that Compare receives.
enum CompareCode { kCmpEqual = 0, kCmpGreater = 1, kCmpLess = 2, kCmpGreaterEqual = 3, kCmpLessEqual = 4, kCmpNotEqual = 5 };

bool EvaluateCondition(const std::string& text);
bool Compare(int code, const std::string& left, const std::string& right);

}  // namespace velmor
