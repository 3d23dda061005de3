/*
 * Implements the ownership tree of components: each holds its children in creation order, finds
 * them by name without regard to case, and destroys them in reverse. Properties from a stored
 * layout end here when no derived class took them.
 */
#include "platform/ui/Component.h"

#include <strings.h>

#include "platform/ui/Layout.h"

TComponent::TComponent(TComponent* owner) : owner_(owner) {}

TComponent::~TComponent() { DestroyComponents(); }

// Later components may refer to earlier ones (a control to its parent), so
// they go first.
void TComponent::DestroyComponents() {
    while (!components_.empty()) components_.pop_back();
}

void TComponent::SetName(const std::string& name) {
    // Clearing a name is allowed for several siblings. Changing only the case of a component's own
    // name also passes, since the search then finds the component itself.
    if (owner_ != nullptr && !name.empty()) {
        TComponent* other = owner_->FindComponent(name);
        if (other != nullptr && other != this) throw EComponentError(Format(SDuplicateName, name.c_str()));
    }
    name_ = name;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    if (name.empty()) return nullptr;
    for (const auto& c : components_)
        if (strcasecmp(c->Name().c_str(), name.c_str()) == 0) return c.get();
    return nullptr;
}

TComponent* TComponent::InsertComponent(std::unique_ptr<TComponent> component) {
    // The constructor only records the owner; it is this call that makes the owner hold the
    // component.
    component->owner_ = this;
    components_.push_back(std::move(component));
    return components_.back().get();
}

void TComponent::SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) {
    (void)form;
    if (name == "Name") {
        SetName(value.AsString(*this, name));
        return;
    }
    throw EReadError(Format(SPropertyNotFound, name_.c_str(), name.c_str(), name.c_str()));
}

void TComponent::InvalidPropertyValue(const std::string& property) const {
    throw EReadError(Format(SInvalidPropertyValue, name_.c_str(), property.c_str()));
}
