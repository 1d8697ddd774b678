/*
 * Checks ownership between components: an owner releases what it owns, newest first, and a
 * component deleted early leaves its owner's list. Probes write their names to a shared list as
 * they are destroyed, so the list's order is the order of release.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Component.h"

namespace {

// Records its name in a shared list when it is released.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* Owner, std::string Name, std::vector<std::string>& Released)
      : TComponent(Owner), FReleased(Released) {
    SetName(std::move(Name));
  }
  ~TProbe() override { FReleased.push_back(Name()); }

 private:
  std::vector<std::string>& FReleased;
};

}  // namespace

TEST(Component, OwnerReleasesWhatItOwnsLastCreatedFirst) {
  // Declared before the components, because their destructors still write to it.
  std::vector<std::string> Released;
  {
    TProbe Window(nullptr, "Form1", Released);
    new TProbe(&Window, "first", Released);
    auto* Second = new TProbe(&Window, "second", Released);
    new TProbe(Second, "grandchild", Released);
    // The grandchild belongs to Second, so only direct children are counted.
    EXPECT_EQ(Window.ComponentCount(), 2);
  }
  // A component's own destructor runs before it releases what it owns.
  EXPECT_EQ(Released, (std::vector<std::string>{"Form1", "second", "grandchild", "first"}));
}

TEST(Component, ReleasingEarlyLeavesTheOwnersList) {
  std::vector<std::string> Released;
  TProbe Window(nullptr, "Form1", Released);
  auto* Engine = new TProbe(&Window, "engine", Released);
  EXPECT_EQ(Engine->Owner(), &Window);
  delete Engine;
  EXPECT_EQ(Window.ComponentCount(), 0);
  EXPECT_EQ(Released, std::vector<std::string>{"engine"});
}
