/*
 * Picks the mutex for an image or a frame's owner and locks it for the guard's lifetime.
 */
#include "gif/image/FrameCacheGuard.h"

#include "gif/image/GIFImage.h"
#include "gif/model/GIFSubImage.h"

namespace {

std::shared_ptr<std::recursive_mutex> LockOf(const TGIFImage* image) {
    static const std::shared_ptr<std::recursive_mutex> withoutImage = std::make_shared<std::recursive_mutex>();
    return image != nullptr ? image->FrameCacheLock() : withoutImage;
}

}  // namespace

// mutex_ is declared before lock_, so it is set first and destroyed last.
TFrameCacheGuard::TFrameCacheGuard(const TGIFImage* image) : mutex_(LockOf(image)), lock_(*mutex_) {}

TFrameCacheGuard::TFrameCacheGuard(const TGIFSubImage* frame) : TFrameCacheGuard(frame->OwnerImage()) {}
