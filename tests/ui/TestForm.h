// The form of tests/ui/TestForm.dfm with handlers that record their calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/BitBtn.h"
#include "platform/ui/Form.h"
#include "platform/ui/Image.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Timer.h"

class TTestForm : public TForm {
public:
    explicit TTestForm(TComponent* owner);
    std::string ClassName() const override { return "TTestForm"; }

    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;
    TImage* Image1 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TTimer* Timer1 = nullptr;

    std::vector<std::string> calls;
    int ticks = 0;
    int lastX = -1;
    int lastY = -1;
    std::vector<std::pair<int, int>> moves;  // every position Image1's OnMouseMove got
    bool raiseInClick = false;
};
