/*
 * Holds a sub-block in a zeroed buffer whose length is fixed at construction, so loading asks for
 * exactly that many bytes.
 */
#include "gif/model/GIFBlock.h"

#include "gif/model/GIFStream.h"

TGIFBlock::TGIFBlock(uint8_t size) : size_(size), bytes_(std::make_unique<uint8_t[]>(size)) {}

// [size][size bytes].
void TGIFBlock::SaveToStream(TStream* stream) const {
    PutByte(stream, size_);
    stream->WriteBuffer(bytes_.get(), size_);
}

void TGIFBlock::LoadFromStream(TStream* stream) { ReadExact(stream, bytes_.get(), size_); }
