// The owning list of children: random edits applied to it and to a
// std::vector of unique_ptrs side by side leave both holding the same
// children in the same order, and every child is destroyed exactly once.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "model/owned_list.h"

namespace velmor {
namespace {

int live = 0;
struct Child {
  explicit Child(int v) : value(v) { ++live; }
  ~Child() { --live; }
  int value;
};

template <class List>
std::vector<int> Values(const List& list) {
  std::vector<int> out;
  for (const auto& c : list) out.push_back(c ? c->value : -1);
  return out;
}

TEST(OwnedList, RandomEditsMatchAVectorAndFreeEveryChild) {
  std::mt19937 r(11);
  for (int round = 0; round < 200; ++round) {
    {
      OwnedList<Child> list;
      std::vector<std::unique_ptr<Child>> model;
      int next = 0;
      for (int step = 0; step < 40; ++step) {
        const unsigned op = r() % 8;
        if (op < 3 || model.empty()) {
          list.push_back(std::make_unique<Child>(next));
          model.push_back(std::make_unique<Child>(next++));
        } else if (op == 3) {
          const size_t at = r() % (model.size() + 1);
          list.insert(list.begin() + at, std::make_unique<Child>(next));
          model.insert(model.begin() + static_cast<long>(at), std::make_unique<Child>(next++));
        } else if (op == 4) {
          const size_t at = r() % model.size();
          list.erase(list.begin() + at);
          model.erase(model.begin() + static_cast<long>(at));
        } else if (op == 7) {
          list.pop_back();
          model.pop_back();
        } else if (op == 5 && r() % 2 == 0) {
          // A child moved out, then its place erased (TakeOwned).
          const size_t at = r() % model.size();
          std::unique_ptr<Child> taken = std::move(list[at]);
          list.erase(list.begin() + at);
          EXPECT_EQ(taken->value, model[at]->value);
          model.erase(model.begin() + static_cast<long>(at));
        } else if (op == 6) {
          // Moving the list away and back keeps it whole.
          OwnedList<Child> moved(std::move(list));
          EXPECT_TRUE(list.empty());
          list = std::move(moved);
        } else if (op == 5) {
          list.clear();
          model.clear();
        }
        ASSERT_EQ(Values(list), Values(model)) << "round " << round << " step " << step;
        ASSERT_EQ(list.size(), model.size());
        if (!model.empty()) {
          EXPECT_EQ(list.front()->value, model.front()->value);
          EXPECT_EQ(list.back()->value, model.back()->value);
        }
      }
      EXPECT_EQ(live, 2 * static_cast<int>(model.size()));
    }
    EXPECT_EQ(live, 0);
  }
}

TEST(OwnedList, OneChildNeedsNoBlockOfItsOwn) {
  EXPECT_EQ(sizeof(OwnedList<Child>), sizeof(void*));
  OwnedList<Child> list;
  list.push_back(std::make_unique<Child>(7));
  // The one child lives in the list itself.
  EXPECT_EQ(static_cast<const void*>(list.data()), static_cast<const void*>(&list));
  list.push_back(std::make_unique<Child>(8));
  EXPECT_NE(static_cast<const void*>(list.data()), static_cast<const void*>(&list));
  EXPECT_EQ(Values(list), (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace velmor
