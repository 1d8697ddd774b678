/*
 * Keeps owner and component lists in step: a component enlists when built and delists when
 * destroyed, so an owner's destructor empties its list.
 */
#include "base/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* Owner) : FOwner(Owner) {
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  while (!FComponents.empty()) {
    TComponent* Last = FComponents.back();
    delete Last;  // its destructor takes it off this list
  }
  if (FOwner) {
    auto& Siblings = FOwner->FComponents;
    Siblings.erase(std::find(Siblings.begin(), Siblings.end(), this));
  }
}
