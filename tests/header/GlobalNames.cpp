// A program whose own global names are those of the platform layer's
// Win32-style interface: it compiles only while gif/GIFImage.h keeps those in
// korvane::win and puts no using-directive into the global namespace.
#include "gif/GIFImage.h"

struct RECT {
    double left, top, right, bottom;
};
struct POINT {
    const char* name;
};
using HANDLE = int;
using HDC = const char*;
using DWORD = double;
using BOOL = bool;
using COLORREF = const char*;
const char* const SRCCOPY = "copy";
const char* const BI_RGB = "rgb";
int BitBlt = 1;
int GetDC = 2;
int CreateCompatibleDC = 3;
int OpenClipboard = 4;
int Sleep = 5;
int MulDiv = 6;

namespace {
RECT Rect(double left, double top, double right, double bottom) { return RECT{left, top, right, bottom}; }
}  // namespace

int GlobalNamesChecks() {
    int failures = 0;
    const RECT mine = Rect(0.5, 0, 1, 1);
    const BOOL copy = SRCCOPY[0] == 'c';
    if (mine.left != 0.5 || !copy || BitBlt + GetDC + CreateCompatibleDC + OpenClipboard + Sleep + MulDiv != 21)
        ++failures;
    // The component's own, qualified.
    const korvane::win::RECT theirs = korvane::win::Rect(0, 0, 2, 2);
    const TRect same = theirs;
    TGIFImage image;
    if (korvane::win::MulDiv(6, 2, 4) != 3 || same.right != 2 || !image.GetEmpty()) ++failures;
    return failures;
}
