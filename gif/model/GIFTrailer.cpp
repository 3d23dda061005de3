#include "gif/model/GIFTrailer.h"

#include "gif/model/GIFExtension.h"
#include "gif/model/GIFStream.h"

// [0x3B].
void TGIFTrailer::SaveToStream(TStream* stream) { PutByte(stream, kTrailerByte); }

void TGIFTrailer::LoadFromStream(TStream* stream) {
    uint8_t byte = 0;
    // A stream that simply ends after its last block is accepted silently.
    if (stream->Read(&byte, 1) == 1 && byte != kTrailerByte) ReportWarning(svWarning, gifmsg::InvalidTrailer);
}
