// libFuzzer target over the platform's own file readers: loads the input as
// an .ico file, as a .bmp file and as a stored metafile, and checks what
// loads as ReaderFuzz.h says. The targets of one reader each
// (ReaderLoadFuzzer.cpp) start from seeds of their own format.
#include "fuzz/ReaderFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_fuzz::CheckIcon(data, size);
    reader_fuzz::CheckBitmap(data, size);
    reader_fuzz::CheckMetafile(data, size);
    return 0;
}
