// Components: named objects owned by another component, the unit that stored
// layouts create by class name and whose properties they set by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TForm;
struct TLayoutValue;

inline constexpr const char* SPropertyNotFound = "Error reading %s.%s: Property %s does not exist";
inline constexpr const char* SInvalidPropertyValue = "Error reading %s.%s: Invalid property value";
inline constexpr const char* SDuplicateName = "A component named %s already exists";

class TComponent : public TPersistent {
public:
    // The owner, when given, takes ownership through InsertComponent.
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    std::string ClassName() const override { return "TComponent"; }

    const std::string& Name() const { return name_; }
    // Raises EComponentError when a sibling of the same owner has the name already.
    void SetName(const std::string& name);
    TComponent* Owner() const { return owner_; }

    // Owned components in creation order.
    int32_t ComponentCount() const { return static_cast<int32_t>(components_.size()); }
    TComponent* Components(int32_t index) const { return components_.at(static_cast<size_t>(index)).get(); }
    // The owned component of that name (any case), or null.
    TComponent* FindComponent(const std::string& name) const;
    // Takes ownership of component; answers it.
    TComponent* InsertComponent(std::unique_ptr<TComponent> component);
    template <class T>
    T* Add(std::unique_ptr<T> component) {
        T* raw = component.get();
        InsertComponent(std::move(component));
        return raw;
    }

    // Releases the owned components, newest first.
    void DestroyComponents();

    // Sets a property read from a stored layout. Derived classes handle their
    // own names and pass the others on; the base raises EReadError naming the
    // component and the property. form binds event names to its methods.
    virtual void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form);
    // Called once every property and child of the layout has been read.
    virtual void Loaded() {}

    // "Error reading <Name>.<property>: Invalid property value".
    [[noreturn]] void InvalidPropertyValue(const std::string& property) const;

private:
    std::string name_;
    TComponent* owner_;  // not owned; the owner owns this object
    std::vector<std::unique_ptr<TComponent>> components_;
};

class EComponentError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EComponentError"; }
};
