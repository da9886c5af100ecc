// The menu's state table: every state the menu uses has exactly one handler,
// and the values that nothing sets have none.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "menu/states.h"

namespace {

const std::set<unsigned> kUnused = {9, 10, 11, 12, 22, 23, 26, 27, 35};

TEST(MenuStates, EveryUsedStateHasExactlyOneHandler) {
  std::array<int, 256> handlers{};
  for (const MenuStateList& list : menu_state_lists())
    for (const MenuStateEntry& e : list.states()) {
      handlers[e.state]++;
      EXPECT_NE(e.run, nullptr) << list.page << " state " << int(e.state);
    }
  for (unsigned s = 0; s < 256; s++) {
    const bool used = s <= kMenuStateLast && !kUnused.count(s);
    EXPECT_EQ(handlers[s], used ? 1 : 0) << "state " << s;
    EXPECT_EQ(menu_handler(uint8_t(s)) != nullptr, used) << "state " << s;
  }
}

}  // namespace
