// libFuzzer targets of one platform reader each, built from this file with
// KORVANE_FUZZ_READER naming the reader: bmp_load_fuzzer (.bmp files, their
// run-length, bit-field and colour-table paths), ico_load_fuzzer (.ico
// directories, shared and overlapping entries, DIB and PNG images, AND masks)
// and metafile_load_fuzzer (stored metafiles: record counts and sizes,
// coordinates, nested graphics). Each starts from seeds of its own format
// (make-reader-seeds.py), so that mutations stay inside the paths of that
// reader; what loads is checked as ReaderFuzz.h says.
#include "fuzz/ReaderFuzz.h"

#define KORVANE_READER_BMP 1
#define KORVANE_READER_ICO 2
#define KORVANE_READER_METAFILE 3

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if KORVANE_FUZZ_READER == KORVANE_READER_BMP
    reader_fuzz::CheckBitmap(data, size);
#elif KORVANE_FUZZ_READER == KORVANE_READER_ICO
    reader_fuzz::CheckIcon(data, size);
#elif KORVANE_FUZZ_READER == KORVANE_READER_METAFILE
    reader_fuzz::CheckMetafile(data, size);
#else
#error "KORVANE_FUZZ_READER names no reader"
#endif
    return 0;
}
