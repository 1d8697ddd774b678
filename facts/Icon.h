#pragma once
// An icon object of the file-facts layer. This layer knows nothing of windows,
// so an icon is held by its name in the freedesktop.org icon naming scheme
// ("folder", "text-x-generic", ...), which the window layer can look up in
// the icon theme. An empty name is an empty icon.

#include <string>

#include "base/Component.h"

class TIcon : public TObject {
 public:
  bool Empty() const { return FIconName.empty(); }
  const std::string& IconName() const { return FIconName; }
  // Takes the new icon in place of the previous one.
  void SetIconName(const std::string& Value) { FIconName = Value; }
  void Clear() { FIconName.clear(); }

 private:
  std::string FIconName;
};
