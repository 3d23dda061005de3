// Comment Extension (label 0xFE): lines of text.
#pragma once

#include <memory>

#include "gif/model/GIFExtension.h"

inline constexpr uint8_t kCommentLabel = 0xFE;

class TGIFCommentExtension : public TGIFExtension {
public:
    explicit TGIFCommentExtension(TGIFSubImage* frame);

    std::string ClassName() const override { return "TGIFCommentExtension"; }
    static TGIFExtensionClass ClassInfo();
    TGIFExtensionClass ExtensionClass() const override { return ClassInfo(); }
    uint8_t ExtensionLabel() const override { return kCommentLabel; }

    // The comment's lines; owned, never null. Each data sub-block read is a
    // line; a line longer than 255 bytes is written as several sub-blocks and
    // so reads back as several lines.
    TStringList* CommentLines() const { return commentLines_.get(); }

    void SaveToStream(TStream* stream) override;
    void LoadFromStream(TStream* stream) override;

private:
    // Created in the constructor and never replaced, so CommentLines() does not return null.
    std::unique_ptr<TStringList> commentLines_;
};
