#pragma once
// The base of the file-facts components: a component that carries a free text.

#include <string>

#include "base/Component.h"

class TumdcComponent : public TComponent {
 public:
  using TComponent::TComponent;

  // The about text, empty unless set; nothing reads it but the user of the
  // component.
  const std::string& About() const { return FAbout; }
  void SetAbout(const std::string& Value) { FAbout = Value; }

 protected:
  std::string FAbout;
};
