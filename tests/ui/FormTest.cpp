// A form read from its embedded layout: properties, alignment, bound handlers,
// painting through the picture framework, the timer and default exception handling.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/Application.h"
#include "platform/vcl/Canvas.h"
#include "tests/ui/TestForm.h"
#include "tests/ui/UiTestSupport.h"

using namespace korvane::win;

namespace {

// Builds a TTestForm from its layout for each test and checks what GTK makes of it: bounds,
// pixels, events, timer ticks and shown messages. Tests of plain properties look at the form
// directly; those that need real windows call ShowAndWait first, as pixels and pointer positions
// need mapped widgets. Painting and real input arrive through the main loop, so their results are
// awaited with ProcessUntil. The form's handlers leave their traces in calls, moves and ticks,
// which the tests compare. The colours here are written 0xRRGGBB, to match WidgetPixel.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kLime = 0x00FF00;

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The message list is shared by the tests in this process, so leftovers would spoil the
        // counts.
        uitest::ShownMessages().Clear();
        form = std::make_unique<TTestForm>(nullptr);
        form->AfterConstruction();
    }
    void ShowAndWait() {
        form->Show();
        ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_widget_get_mapped(form->Image1->Widget()); }));
        // Being mapped does not mean being painted; the extra 50 ms handle the events that follow.
        uitest::ProcessFor(50);
    }
    std::unique_ptr<TTestForm> form;
};

TEST_F(FormTest, LayoutSetsPropertiesAlignsAndBindsHandlers) {
    EXPECT_EQ(form->Caption(), "Korvane\xE5\x9C\xA8\xE7\xBA\xBF \xE2\x80\x9Cx\xE2\x80\x9D");
    EXPECT_STREQ(gtk_window_get_title(form->Window()), form->Caption().c_str());
    EXPECT_EQ(form->Font()->Name(), "MS Sans Serif");
    EXPECT_EQ(form->Font()->Size(), 8);
    EXPECT_EQ(form->ClientWidth(), 400);
    EXPECT_EQ(form->ClientHeight(), 200);
    EXPECT_EQ(form->calls, (std::vector<std::string>{"FormCreate"}));
    EXPECT_FALSE(form->Visible());  // the layout does not make it visible

    // Top and bottom panels take the client width at their ends.
    EXPECT_EQ(form->Panel1->BoundsRect(), Rect(0, 0, 400, 52));
    EXPECT_EQ(form->Panel2->BoundsRect(), Rect(0, 170, 400, 200));
    EXPECT_EQ(form->Image1->Parent(), form->Panel1);
    EXPECT_EQ(form->Image1->BoundsRect(), Rect(10, 2, 58, 50));
    EXPECT_EQ(form->Image1->Hint(), "first");
    EXPECT_EQ(form->BitBtn1->Caption(), "BitBtn1");
    EXPECT_EQ(form->Timer1->Interval(), 20u);
    EXPECT_FALSE(form->Timer1->Enabled());

    // A wider client re-aligns them.
    form->SetWidth(608);
    // SetWidth sets the outer width, of which 8 pixels are not client area: 608 gives 600.
    EXPECT_EQ(form->Panel1->Width(), 600);
    EXPECT_EQ(form->Panel2->Width(), 600);

    form->Image1->Click();
    form->BitBtn1->Click();
    EXPECT_EQ(form->calls, (std::vector<std::string>{"FormCreate", "Image1Click", "BitBtn1Click"}));
}

TEST_F(FormTest, ImageShowsItsBitmapStretchedOverThePanelColour) {
    ShowAndWait();
    GtkWidget* image = form->Image1->Widget();
    // The 2 x 2 bitmap stretched to 48 x 48: quadrants of 24 pixels.
    const struct {
        // The last two points lie on either side of the centre, where 48 / 2 = 24: pixel 23 still
        // belongs to the first source pixel and 24 to the second, so a smoothed stretch would
        // fail.
        int x, y;
        uint32_t rgb;
    } expected[] = {{3, 3, kRed}, {44, 3, kGreen}, {3, 44, kBlue}, {44, 44, kWhite}, {23, 23, kRed}, {24, 24, kWhite}};
    for (const auto& e : expected)
        EXPECT_TRUE(uitest::ProcessUntil([&] { return uitest::WidgetPixel(image, e.x, e.y) == e.rgb; }, 2000))
            << e.x << "," << e.y << " is " << std::hex << uitest::WidgetPixel(image, e.x, e.y);
    EXPECT_EQ(uitest::WidgetPixel(form->Panel1->Widget(), 2, 2), kLime);
}

// A graphic that paints only the left half of its rectangle.
class THalfGraphic : public TGraphic {
public:
    static const TGraphicClassInfo Info;
    TGraphicClass GraphicClass() const override { return &Info; }
    void Draw(TCanvas* canvas, const TRect& rect) override {
        canvas->Brush()->SetColor(clBlue);
        // Of a rectangle from 0 to 48 this fills columns 0 to 23, since FillRect leaves out the
        // right edge.
        canvas->FillRect(Rect(rect.left, rect.top, (rect.left + rect.right) / 2, rect.bottom));
    }
    bool GetEmpty() const override { return false; }
    int32_t GetHeight() const override { return 10; }
    int32_t GetWidth() const override { return 10; }
    void SetHeight(int32_t) override {}
    void SetWidth(int32_t) override {}
    void LoadFromStream(TStream*) override {}
    void SaveToStream(TStream*) override {}
};
// The factory gives an empty pointer: the tests hand over finished THalfGraphic objects and do not
// create one through its class.
const TGraphicClassInfo THalfGraphic::Info{"THalfGraphic", [] { return std::unique_ptr<TGraphic>(); }};

TEST_F(FormTest, AnyGraphicDrawsItselfAndLeavesTheRestToTheParent) {
    form->Image1->Picture()->SetGraphic(std::make_unique<THalfGraphic>());
    ShowAndWait();
    GtkWidget* image = form->Image1->Widget();
    // Row 20 lies below the graphic's own height of 10, so blue here also shows that Draw got the
    // stretched rectangle.
    EXPECT_TRUE(uitest::ProcessUntil([&] { return uitest::WidgetPixel(image, 5, 20) == kBlue; }, 2000));
    EXPECT_EQ(uitest::WidgetPixel(image, 40, 20), kLime);
}

TEST_F(FormTest, CanvasOfAnEmptyImageIsABitmapAtTheControlSize) {
    form->Image1->Picture()->SetGraphic(static_cast<TGraphic*>(nullptr));
    form->Image1->SetWidth(30);
    // Asking for the canvas creates the bitmap, in the size the control has at that moment; the
    // width must therefore be set before.
    TCanvas* canvas = form->Image1->Canvas();
    auto* bitmap = dynamic_cast<TBitmap*>(form->Image1->Picture()->Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 30);
    EXPECT_EQ(bitmap->Height(), 48);
    canvas->Brush()->SetColor(clRed);
    canvas->FillRect(Rect(0, 0, 30, 48));
    ShowAndWait();
    EXPECT_TRUE(uitest::ProcessUntil([&] { return uitest::WidgetPixel(form->Image1->Widget(), 10, 10) == kRed; }));

    form->Image1->Picture()->SetGraphic(std::make_unique<THalfGraphic>());
    EXPECT_THROW(form->Image1->Canvas(), EInvalidOperation);
}

TEST_F(FormTest, PointerClicksAndMovesReachTheHandlers) {
    ShowAndWait();
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(form->Image1->Widget(), gtk_widget_get_toplevel(form->Image1->Widget()), 0,
                                     0, &x, &y);
    GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(form->Window()));
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(top, &ox, &oy);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    // The pointer is moved in screen coordinates: the image's place in the window plus the
    // window's origin on the screen, then 7 and 9 pixels into the image.
    gdk_device_warp(pointer, gdk_screen_get_default(), ox + x + 7, oy + y + 9);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return form->lastX == 7 && form->lastY == 9; }))
        << form->lastX << "," << form->lastY;
    // X reports the jump as an entry and a motion there: one move.
    uitest::ProcessFor(50);
    EXPECT_EQ(form->moves, (std::vector<std::pair<int, int>>{{7, 9}}));
    // A real click of the X server's pointer, where the pointer now is.
    gint status = -1;
    // This call blocks the main loop until xdotool ends; the click waits in the X queue and is
    // handled by the ProcessUntil below.
    ASSERT_TRUE(g_spawn_command_line_sync("xdotool click 1", nullptr, nullptr, &status, nullptr));
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return form->calls.back() == "Image1Click"; }));
}

// A pointer event as GDK hands it to a widget: entering it (with how it came)
// or moving over it.
struct TPointerEvent {
    GdkEventType type;
    int x;
    int y;
    // Used for entries only; the default stands for the pointer coming from an ancestor's window.
    GdkNotifyType detail = GDK_NOTIFY_ANCESTOR;
};

void SendPointerEvent(GtkWidget* widget, const TPointerEvent& e) {
    GdkEvent* event = gdk_event_new(e.type);
    GdkWindow* window = gtk_widget_get_window(widget);
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    if (e.type == GDK_ENTER_NOTIFY) {
        // gdk_event_free releases the event's window, so the event needs a reference of its own.
        event->crossing.window = GDK_WINDOW(g_object_ref(window));
        event->crossing.x = e.x;
        event->crossing.y = e.y;
        event->crossing.mode = GDK_CROSSING_NORMAL;
        event->crossing.detail = e.detail;
    } else {
        event->motion.window = GDK_WINDOW(g_object_ref(window));
        event->motion.x = e.x;
        event->motion.y = e.y;
    }
    // Delivers the event at once and past the X server, so the caller can check the result without
    // running the loop.
    gtk_widget_event(widget, event);
    gdk_event_free(event);
}

TEST_F(FormTest, EnteringAControlIsAMouseMoveAtTheEntryPoint) {
    struct TCase {
        const char* name;
        std::vector<TPointerEvent> events;
        std::vector<std::pair<int, int>> moves;
    };
    // An entry counts as a move unless it only passes through to a child. A motion straight after
    // it at the same point is dropped as a repeat, but a later return counts: 11,13 then 12,13
    // then 11,13 gives three moves.
    const std::vector<TCase> cases = {
        {"entry alone", {{GDK_ENTER_NOTIFY, 11, 13}}, {{11, 13}}},
        {"entry from a child", {{GDK_ENTER_NOTIFY, 4, 6, GDK_NOTIFY_INFERIOR}}, {{4, 6}}},
        {"passing on into a child", {{GDK_ENTER_NOTIFY, 4, 6, GDK_NOTIFY_VIRTUAL}}, {}},
        {"entry and its motion, then moves",
         {{GDK_ENTER_NOTIFY, 11, 13},
          {GDK_MOTION_NOTIFY, 11, 13},
          {GDK_MOTION_NOTIFY, 12, 13},
          {GDK_MOTION_NOTIFY, 11, 13}},
         {{11, 13}, {12, 13}, {11, 13}}},
        {"entry, then a motion elsewhere", {{GDK_ENTER_NOTIFY, 0, 30}, {GDK_MOTION_NOTIFY, 1, 30}}, {{0, 30}, {1, 30}}},
    };
    ShowAndWait();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one form, and showing it may already have recorded a move of the real
        // pointer.
        form->moves.clear();
        for (const TPointerEvent& e : c.events) SendPointerEvent(form->Image1->Widget(), e);
        EXPECT_EQ(form->moves, c.moves);
    }
}

TEST_F(FormTest, TimerTicksOnTheMainLoopWhileEnabled) {
    form->Timer1->SetEnabled(true);
    EXPECT_TRUE(uitest::ProcessUntil([&] { return form->ticks >= 3; }));
    form->Timer1->SetEnabled(false);
    // Taken after the timer is off; the 100 ms that follow would hold about five ticks of its 20
    // ms interval.
    const int ticks = form->ticks;
    uitest::ProcessFor(100);
    EXPECT_EQ(form->ticks, ticks);
}

TEST_F(FormTest, ExceptionInAHandlerIsShownAndTheProgramGoesOn) {
    form->raiseInClick = true;
    // Goes through GTK's signal, unlike Click(), so the exception starts inside a handler called
    // by GTK and has to be stopped before it reaches GTK's C code.
    gtk_button_clicked(GTK_BUTTON(form->BitBtn1->Widget()));
    EXPECT_EQ(uitest::ShownMessages().texts, (std::vector<std::string>{"The handler failed."}));
    // The application's own hook replaces the message box.
    std::string seen;
    Application->OnException = [&](TObject* sender, const Exception& e) {
        seen = e.ClassName() + ":" + e.Message() + (sender == form->BitBtn1 ? ":button" : "");
    };
    gtk_button_clicked(GTK_BUTTON(form->BitBtn1->Widget()));
    // The hook refers to the local seen and Application outlives the test, so it is removed before
    // returning.
    Application->OnException = nullptr;
    EXPECT_EQ(seen, "EConvertError:The handler failed:button");
    form->raiseInClick = false;
    gtk_button_clicked(GTK_BUTTON(form->BitBtn1->Widget()));
    EXPECT_EQ(form->calls.back(), "BitBtn1Click");
    EXPECT_EQ(uitest::ShownMessages().texts.size(), 1u);
}

// The window with the window manager's frame around it covers the work area;
// the form's client area is what is inside the frame.
TEST_F(FormTest, AlignClientFitsTheWindowToTheWorkArea) {
    form->SetPosition(poScreenCenter);
    form->SetAlign(alClient);
    ShowAndWait();
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(form->Window()));
    GdkRectangle frame{};
    EXPECT_TRUE(uitest::ProcessUntil([&] {
        // Read anew on each pass, because the window manager resizes the window in its own time.
        gdk_window_get_frame_extents(window, &frame);
        return frame.x == area.x && frame.y == area.y && frame.width == area.width && frame.height == area.height;
    })) << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height;
    const int clientWidth = gdk_window_get_width(window);
    const int clientHeight = gdk_window_get_height(window);
    EXPECT_EQ(form->ClientWidth(), clientWidth);
    EXPECT_EQ(form->ClientHeight(), clientHeight);
    EXPECT_EQ(form->Panel1->Width(), clientWidth);
    EXPECT_EQ(form->Panel2->Top(), clientHeight - 30);
}

TEST_F(FormTest, ScreenCenterPlacesTheShownWindow) {
    form->SetPosition(poScreenCenter);
    ShowAndWait();
    GdkRectangle screen{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    // The form's width includes the frame: a client width of 400 makes 408, and on a screen 1280
    // wide Left would be (1280 - 408) / 2 = 436.
    EXPECT_EQ(form->Left(), (screen.width - form->Width()) / 2);
    EXPECT_EQ(form->Top(), (screen.height - form->Height()) / 2);
}

}  // namespace
