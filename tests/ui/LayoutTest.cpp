// Reading stored layouts: values, nesting and the faults a layout may have.
#include <gtest/gtest.h>

#include "platform/ui/Form.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Panel.h"
#include "platform/ui/Timer.h"
#include "tests/ui/UiTestSupport.h"

namespace {

// Checks layout reading at two levels. The LayoutParse tests turn text into a tree of objects and
// typed properties with ParseLayout and look at that tree or at the line named in the error, with
// no form involved. The LayoutRead tests apply text to a live TLooseForm, where properties,
// classes, methods and component names must also exist, and finally compare stored positions with
// those of the GTK widgets.
TEST(LayoutParse, ValuesOfEveryKind) {
    const auto root = ParseLayout(
        "object F: TForm\n"
        "  Caption = 'it''s '#22312 + \n"
        "    ' next'#13\n"
        "  Left = -21\n"
        "  Font.Style = [fsBold, fsItalic]\n"
        "  Empty = []\n"
        "  Color = clBtnFace\n"
        "  Data = {0a FF\n 10}\n"
        "  object TTimer\n"
        "  end\n"
        "end\n");
    ASSERT_EQ(root->name, "F");
    ASSERT_EQ(root->className, "TForm");
    const auto& p = root->properties;
    ASSERT_EQ(p.size(), 6u);
    // Quoted parts and character codes join without a separator, and + carries the string on to
    // the next line. The doubled quote becomes one, 22312 (U+5728) becomes the UTF-8 bytes E5 9C
    // A8, and 13 a carriage return.
    EXPECT_EQ(std::get<std::string>(p[0].value.value), "it's \xE5\x9C\xA8 next\r");
    EXPECT_EQ(std::get<int64_t>(p[1].value.value), -21);
    EXPECT_EQ(p[2].name, "Font.Style");
    EXPECT_EQ(std::get<TLayoutSet>(p[2].value.value).members, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(std::get<TLayoutSet>(p[3].value.value).members.empty());
    EXPECT_EQ(std::get<TLayoutIdentifier>(p[4].value.value).name, "clBtnFace");
    // Digit case, blanks and line breaks between the braces do not matter.
    EXPECT_EQ(std::get<TLayoutBinary>(p[5].value.value), (TLayoutBinary{0x0A, 0xFF, 0x10}));
    EXPECT_EQ(p[5].line, 8);
    ASSERT_EQ(root->children.size(), 1u);
    // A single word after "object" is the class; the name may be left out.
    EXPECT_EQ(root->children[0]->className, "TTimer");
}

TEST(LayoutParse, FaultsNameTheirLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"object F: TForm\n  Left = 1\n", "line 3: \"end\" expected"},
        {"object F: TForm\n  Caption = 'open\nend\n", "line 2: unterminated string"},
        {"object F: TForm\n  Data = {0A1}\nend\n", "line 2: odd number of hexadecimal digits"},
        {"object F: TForm\n  Data = {0G}\nend\n", "line 2: hexadecimal digit expected"},
        {"object F: TForm\n  Left = 12px\nend\n", "line 2: integer expected"},
        {"object F: TForm\n  Left = 99999999999\nend\n", "line 2: integer out of range"},
        {"object F: TForm\n  Caption = #55296\nend\n", "line 2: character code out of range"},
        {"object F: TForm\nend\nend\n", "line 3: text after the last \"end\""},
        {"form F: TForm\nend\n", "line 1: \"object\" expected"},
    };
    for (const auto& c : cases) {
        try {
            ParseLayout(c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const EReadError& e) {
            // Only part of the message is compared, so the parser may put other words around it.
            EXPECT_NE(std::string(e.Message()).find(c.message), std::string::npos) << e.Message();
        }
    }
}

// A form that reads a layout given at run time.
class TLooseForm : public TForm {
public:
    explicit TLooseForm(TComponent* owner) : TForm(owner) {
        // The one method name this class registers; the OnTimer case below asks for another, so
        // its lookup fails.
        RegisterMethod("Known", TNotifyEvent([](TObject*) {}));
    }
    std::string ClassName() const override { return "TLooseForm"; }
    void Read(const std::string& text) { ReadLayout(text); }
};

TEST(LayoutRead, FaultsOfContentNameComponentAndProperty) {
    // The message names the component that directly holds the property, T.OnTimer and not a path
    // through L. Unlike the parser's faults, these are compared word for word.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"object L: TLooseForm\n  Bogus = 1\nend", "Error reading L.Bogus: Property Bogus does not exist"},
        {"object L: TLooseForm\n  Left = 'x'\nend", "Error reading L.Left: Invalid property value"},
        {"object L: TLooseForm\n  Color = clNoSuch\nend", "Error reading L.Color: Invalid property value"},
        {"object L: TLooseForm\n  object P: TNoSuchClass\n  end\nend", "Class TNoSuchClass not found"},
        {"object L: TLooseForm\n  object T: TTimer\n    OnTimer = Missing\n  end\nend",
         "Error reading T.OnTimer: Method Missing not found"},
        {"object L: TOtherForm\nend", "Layout of class TOtherForm cannot be read into a TLooseForm"},
        {"object L: TLooseForm\n  object P: TPanel\n  end\n  object P: TPanel\n  end\nend",
         "A component named P already exists"},
    };
    for (const auto& c : cases) {
        // A new form for each case, since a failed read may already have set properties or created
        // components, and a leftover P would clash by name.
        TLooseForm form(nullptr);
        try {
            form.Read(c.text);
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(LayoutRead, ScrolledFormKeepsChildrenInTheScrolledView) {
    TLooseForm form(nullptr);
    // Stored positions are relative to the scrolled view. Q ends at 323 + 25 + 29 = 377 in the
    // unscrolled content, beyond the form's height of 375, so there is something to scroll.
    form.Read(
        "object L: TLooseForm\n  Width = 544\n  Height = 375\n  VertScrollBar.Position = 29\n"
        "  object P: TPanel\n    Left = 8\n    Top = -21\n    Width = 361\n    Height = 105\n  end\n"
        "  object Q: TPanel\n    Left = 368\n    Top = 323\n    Width = 75\n    Height = 25\n  end\nend");
    form.AfterConstruction();
    form.Show();
    auto* p = dynamic_cast<TPanel*>(form.FindComponent("P"));
    ASSERT_NE(p, nullptr);
    GtkWidget* layout = gtk_widget_get_parent(p->Widget());
    GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout));
    // The scroll position takes effect only once the main loop has laid out the window, so it is
    // awaited.
    ASSERT_TRUE(uitest::ProcessUntil([&] { return gtk_adjustment_get_value(v) == 29; }));
    int x = 0;
    int y = 0;
    // The container's child position ignores scrolling: -21 + 29 = 8 here, while Top() below keeps
    // the stored -21.
    gtk_container_child_get(GTK_CONTAINER(layout), p->Widget(), "x", &x, "y", &y, nullptr);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 8);  // -21 in the view scrolled by 29
    EXPECT_EQ(p->Top(), -21);
    EXPECT_EQ(form.VertScrollBar()->Position(), 29);
}

}  // namespace
