/*
 * Ties a form's layout to member pointers and to handlers that log what they receive. The
 * constructor registers the component fields and then the handlers under their names, and reads
 * the layout last, so both sets of names are known by the time the layout is read. Tests look at
 * the recorded calls, positions and ticks afterwards.
 */
#include "tests/ui/TestForm.h"

#include "platform/ui/LayoutResource.h"

KORVANE_LAYOUT(kLayout_TTestForm);

TTestForm::TTestForm(TComponent* owner) : TForm(owner) {
    RegisterField("Panel1", Panel1);
    RegisterField("Panel2", Panel2);
    RegisterField("Image1", Image1);
    RegisterField("BitBtn1", BitBtn1);
    RegisterField("Timer1", Timer1);
    RegisterMethod("FormCreate", TNotifyEvent([this](TObject* sender) {
                       calls.push_back(sender == this ? "FormCreate" : "FormCreate from another sender");
                   }));
    RegisterMethod("Image1Click", TNotifyEvent([this](TObject*) { calls.push_back("Image1Click"); }));
    RegisterMethod("Image1MouseMove", TMouseMoveEvent([this](TObject*, TShiftState, int32_t x, int32_t y) {
                       lastX = x;
                       lastY = y;
                       moves.emplace_back(x, y);
                   }));
    RegisterMethod("BitBtn1Click", TNotifyEvent([this](TObject*) {
                       calls.push_back("BitBtn1Click");
                       // The call is recorded before the throw, so a failing click still appears
                       // in calls.
                       if (raiseInClick) throw EConvertError("The handler failed");
                   }));
    RegisterMethod("Timer1Timer", TNotifyEvent([this](TObject*) { ++ticks; }));
    ReadLayout(kLayout_TTestForm);
}
