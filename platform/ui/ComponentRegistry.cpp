/*
 * Maps class names to factories so that components can be created from a name alone.
 * CreateComponent looks up the factory, passes it the owner and hands the new object to the
 * caller, without inserting it into the owner itself.
 */
#include "platform/ui/ComponentRegistry.h"

#include <map>
#include <mutex>

#include "platform/ui/BitBtn.h"
#include "platform/ui/Image.h"
#include "platform/ui/OpenPictureDialog.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Timer.h"
#include "platform/ui/WebBrowser.h"
#include "platform/vcl/Picture.h"

namespace {

template <class T>
TComponentFactory Factory() {
    return [](TComponent* owner) -> std::unique_ptr<TComponent> { return std::make_unique<T>(owner); };
}

std::map<std::string, TComponentFactory>& Registry() {
    // Built on the first call, so a registration made during static initialisation elsewhere finds
    // the standard classes already there and can replace them.
    static std::map<std::string, TComponentFactory> registry = [] {
        std::map<std::string, TComponentFactory> r;
        r["TPanel"] = Factory<TPanel>();
        r["TImage"] = Factory<TImage>();
        r["TBitBtn"] = Factory<TBitBtn>();
        r["TTimer"] = Factory<TTimer>();
        r["TOpenPictureDialog"] = Factory<TOpenPictureDialog>();
        r["TWebBrowser"] = Factory<TWebBrowser>();
        return r;
    }();
    return registry;
}

}  // namespace

void RegisterComponentClass(const std::string& className, TComponentFactory factory) {
    Registry()[className] = std::move(factory);
}

std::unique_ptr<TComponent> CreateComponent(const std::string& className, TComponent* owner) {
    auto it = Registry().find(className);
    if (it == Registry().end()) throw EClassNotFound(Format(SComponentClassNotFound, className.c_str()));
    return it->second(owner);
}
