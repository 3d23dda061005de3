// Component classes by name, for the layout reader.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TComponent;

inline constexpr const char* SComponentClassNotFound = "Class %s not found";

using TComponentFactory = std::function<std::unique_ptr<TComponent>(TComponent* owner)>;

// Registers (or replaces) a class. The standard controls of this layer are
// registered from the start.
void RegisterComponentClass(const std::string& className, TComponentFactory factory);
// Creates a component of the class; EClassNotFound when none is registered.
std::unique_ptr<TComponent> CreateComponent(const std::string& className, TComponent* owner);
