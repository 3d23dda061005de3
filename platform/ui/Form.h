// Top-level windows read from stored layouts.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ui/Font.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/WinControl.h"

struct TLayoutObject;

inline constexpr const char* SMethodNotFound = "Error reading %s.%s: Method %s not found";
inline constexpr const char* SLayoutClassMismatch = "Layout of class %s cannot be read into a %s";
inline constexpr const char* SFieldNotFound = "Component %s of the expected class not found in the layout of %s";

// The window frame that stored sizes count on the platform the layouts were
// made on: 4-pixel borders and a 19-pixel caption. Width and Height of a form
// include it; the GTK window gets the client size and the window manager adds
// its own frame.
inline constexpr int32_t kDesignFrameWidth = 8;
inline constexpr int32_t kDesignFrameHeight = 27;

using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    std::string ClassName() const override { return "TForm"; }

    // UTF-8 window title.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    TFont* Font() { return &font_; }
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    int32_t PixelsPerInch() const { return pixelsPerInch_; }
    TControlScrollBar* VertScrollBar() { return &vertScrollBar_; }

    int32_t ClientWidth() const { return Width() - frameWidth_; }
    int32_t ClientHeight() const { return Height() - frameHeight_; }
    TRect ClientRect() const override { return korvane::win::Rect(0, 0, ClientWidth(), ClientHeight()); }

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    // alClient on a top-level window fits it to the desktop work area.
    void SetAlign(TAlign value) override;
    void SetVisible(bool value) override;
    void Close();

    // The window handle of the form, for the window functions.
    korvane::win::HWND Handle();
    GtkWindow* Window() const { return GTK_WINDOW(Widget()); }

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    // Asked when the user closes the window (its close button, Alt+F4, the
    // window manager); a handler that clears canClose keeps the window, and
    // may call Close itself later.
    TCloseQueryEvent OnCloseQuery;

    // Runs OnCreate (its exception goes to the application's handler) and shows
    // the form when its layout made it visible. The application calls it once
    // the object is complete.
    virtual void AfterConstruction();

    void SetLayoutProperty(const std::string& name, const TLayoutValue& value, TForm* form) override;

    // Event handlers the layout binds by name.
    const TNotifyEvent* FindNotifyMethod(const std::string& name) const;
    const TMouseMoveEvent* FindMouseMoveMethod(const std::string& name) const;

protected:
    void RegisterMethod(const std::string& name, TNotifyEvent method) { methods_[name] = std::move(method); }
    void RegisterMethod(const std::string& name, TMouseMoveEvent method) { methods_[name] = std::move(method); }
    // After ReadLayout the field points at the component of that name, which
    // must be of class T.
    template <class T>
    void RegisterField(const std::string& name, T*& field) {
        fields_[name] = [&field, this, name](TComponent* c) {
            T* typed = dynamic_cast<T*>(c);
            if (typed == nullptr) FieldNotFound(name);
            field = typed;
        };
    }
    // Reads the stored layout: the form's own properties, then its components
    // created by class name (the parent of each is the object it is nested in),
    // then the registered fields are bound. The layout's class must be this one's.
    void ReadLayout(std::string_view text);

    void PlaceChild(TControl* child) override;
    void Resized() override;

private:
    void ReadObject(const TLayoutObject& object, TComponent* component);
    [[noreturn]] void FieldNotFound(const std::string& name) const;
    void ApplyFont();
    void PlaceOnScreen();
    void FitToWorkArea();
    void ScrollTo(int32_t position);
    static void OnLayoutAllocate(GtkWidget*, GdkRectangle* allocation, gpointer self);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);

    std::string caption_;
    TFont font_;
    TPosition position_ = poDesigned;
    int32_t pixelsPerInch_ = 96;
    TControlScrollBar vertScrollBar_;
    int32_t frameWidth_ = kDesignFrameWidth;
    int32_t frameHeight_ = kDesignFrameHeight;
    bool constructed_ = false;
    bool visibleAfterCreate_ = false;
    bool placed_ = false;  // shown once: the stored position has been applied
    bool followingWindow_ = false;  // taking the size the window was given
    std::string widgetName_;
    GtkCssProvider* fontCss_ = nullptr;  // owned reference
    std::map<std::string, std::variant<TNotifyEvent, TMouseMoveEvent>> methods_;
    std::map<std::string, std::function<void(TComponent*)>> fields_;
    korvane::win::HWND handle_ = nullptr;
};
