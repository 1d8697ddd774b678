#pragma once
// The component base: every object of the program derives from TObject, and
// components are owned. An owner releases the components it owns when it is
// released itself, the last one created first.

#include <string>
#include <vector>

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  // Owner may be null; otherwise the new component joins Owner's list and is
  // released by it, unless it is released earlier, which takes it off the list.
  explicit TComponent(TComponent* Owner);
  ~TComponent() override;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }

  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(Index); }

 private:
  TComponent* FOwner;
  std::string FName;
  std::vector<TComponent*> FComponents;
};
