#include "platform/ui/ClipboardBridge.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/rtl/Classes.h"
#include "platform/ui/Application.h"
#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Picture.h"
#include "platform/vcl/RasterImage.h"

using namespace korvane::win;

namespace {

constexpr const char* kPngType = "image/png";
constexpr const char* kBmpType = "image/bmp";
constexpr const char* kJpegType = "image/jpeg";
constexpr const char* kWebPType = "image/webp";
// Types that the picture classes read themselves, whatever gdk-pixbuf loads.
constexpr const char* kOwnImageTypes[] = {kPngType, kJpegType, kWebPType};
// Bitmap types read before any other: lossless ones first, the lossy one last.
constexpr const char* kPreferredImageTypes[] = {kPngType, kBmpType, "image/x-bmp", "image/x-MS-bmp", "image/tiff",
                                                kWebPType, kJpegType};
constexpr gint kSelectionFormatBits = 8;  // selection data in bytes
constexpr gint64 kMicrosecondsPerMs = 1000;
constexpr int kOpaque = 255;
constexpr int kWhite = 255;
constexpr int kRgbChannels = 3;
constexpr int kBytesPer24BitPixel = 3;
constexpr int kBytesPer32BitPixel = 4;

// unique_ptr calls its deleter only for a non-null pointer, so neither this nor GErrorFree needs a
// null check.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The store, open by this thread until the scope ends.
class TOpenedStore {
public:
    TOpenedStore() {
        // When this throws, the destructor does not run, so a store that was never opened is not
        // closed either.
        if (!OpenClipboard(nullptr)) throw EClipboardException(SCannotOpenClipboard);
    }
    ~TOpenedStore() { CloseClipboard(); }
    TOpenedStore(const TOpenedStore&) = delete;
    TOpenedStore& operator=(const TOpenedStore&) = delete;
};

// Copies the block so that the bytes outlive the open store. A block of size zero returns before
// the lock and gives an empty vector, not an exception.
std::vector<uint8_t> BlockBytes(HANDLE block) {
    const size_t size = GlobalSize(block);
    std::vector<uint8_t> bytes(size);
    if (size == 0) return bytes;
    const void* memory = GlobalLock(block);
    if (memory == nullptr) throw EClipboardException(SCannotOpenClipboard);
    std::memcpy(bytes.data(), memory, size);
    GlobalUnlock(block);
    return bytes;
}

// The owner's answer to one request. The waiter deletes it, unless it gave up
// waiting: then the callback, which GTK always calls in the end, does.
template <class T>
struct TPendingAnswer {
    bool answered = false;
    bool abandoned = false;
    // Set when an answer came but brought nothing usable; a missing answer shows as a null result
    // of AwaitAnswer instead.
    bool failed = false;
    T value{};
};

// Each callback calls this before anything else. On false the pending object has just been deleted
// and must not be touched again.
template <class T>
bool Settle(TPendingAnswer<T>* pending) {
    if (pending->abandoned) {
        delete pending;
        return false;
    }
    pending->answered = true;
    return true;
}

void TargetsArrived(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
    auto* pending = static_cast<TPendingAnswer<std::vector<std::string>>*>(data);
    if (!Settle(pending)) return;
    // No atoms: nobody owns the clipboard, or the owner would not tell.
    pending->failed = atoms == nullptr || count <= 0;
    for (gint i = 0; i < count && atoms != nullptr; ++i) {
        // gdk_atom_name allocates the string, so it is freed here once copied; g_free accepts
        // null.
        gchar* name = gdk_atom_name(atoms[i]);
        if (name != nullptr) pending->value.emplace_back(name);
        g_free(name);
    }
}

void ContentsArrived(GtkClipboard*, GtkSelectionData* selection, gpointer data) {
    auto* pending = static_cast<TPendingAnswer<std::vector<uint8_t>>*>(data);
    if (!Settle(pending)) return;
    const gint length = gtk_selection_data_get_length(selection);
    // GTK marks a failed transfer with a negative length. Length zero is a valid empty answer:
    // failed stays false and value stays empty.
    pending->failed = length < 0;
    if (length > 0) {
        const guchar* bytes = gtk_selection_data_get_data(selection);
        pending->value.assign(bytes, bytes + length);
    }
}

gboolean DeadlinePassed(gpointer expired) {
    *static_cast<bool*>(expired) = true;
    return G_SOURCE_REMOVE;
}

// Runs the main loop until the answer came or the deadline passed; answers
// the answer, or null after handing it to its callback.
template <class T>
std::unique_ptr<TPendingAnswer<T>> AwaitAnswer(TPendingAnswer<T>* pending, gint64 deadline) {
    bool expired = false;
    // The deadline is a moment, not a duration, so a second wait gets only what the first left:
    // with 10000 ms allowed and 4000 ms used, the timer runs 6000 ms. The clamp to zero matters
    // because a negative number cast to guint would become a very long wait.
    const gint64 remainingMs = std::max<gint64>(0, (deadline - g_get_monotonic_time()) / kMicrosecondsPerMs);
    GSource* timer = g_timeout_source_new(static_cast<guint>(remainingMs));
    g_source_set_callback(timer, DeadlinePassed, &expired, nullptr);
    // Attached to the default context, the one iterated below. Without this timer the blocking
    // iteration could sleep forever when the owner never answers.
    g_source_attach(timer, nullptr);
    while (!pending->answered && !expired) g_main_context_iteration(nullptr, TRUE);
    // Must happen before returning on either path, since the timer holds a pointer to the local
    // expired.
    g_source_destroy(timer);
    g_source_unref(timer);
    if (!pending->answered) {
        // From here on the object belongs to its callback; Settle sees the flag and deletes it
        // when the late answer arrives.
        pending->abandoned = true;
        return nullptr;
    }
    return std::unique_ptr<TPendingAnswer<T>>(pending);
}

[[noreturn]] void RaiseTimeout(int timeoutMs) { throw EClipboardException(Format(SClipboardTimeout, timeoutMs)); }

// A 24-bit bitmap of the pixbuf's pixels; partly transparent ones are composed
// over white, as a picture with transparency shows on a white page.
std::unique_ptr<TBitmap> BitmapFromPixbuf(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows start a whole stride apart, which can be more than width times channels because of
        // padding. The cast makes the product ptrdiff_t, so it does not overflow int on large
        // pictures.
        const guchar* in = pixels + static_cast<ptrdiff_t>(y) * stride;
        auto* out = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x, in += channels, out += kBytesPer24BitPixel) {
            // The fourth byte exists only with an alpha channel. Otherwise the pixel counts as
            // opaque, and the formula below returns the colour unchanged.
            const int a = alpha ? in[kRgbChannels] : kOpaque;
            // Adding half of 255 before the division rounds to nearest. A colour value of 200 with
            // alpha 128 gives (25600 + 32385 + 127) / 255 = 227; alpha 0 gives 255, plain white.
            for (int c = 0; c < kRgbChannels; ++c) {
                // Blue first in the bitmap, red first in the pixbuf.
                const int value = (in[c] * a + kWhite * (kOpaque - a) + kOpaque / 2) / kOpaque;
                out[kRgbChannels - 1 - c] = static_cast<uint8_t>(value);
            }
        }
    }
    return bitmap;
}

// A PNG, JPEG or WebP picture, found by its first bytes whatever type it was
// offered as, read by the picture class of its format: 24 bits, the picture's
// alpha laid over white as for the other types. Null for other content.
std::unique_ptr<TBitmap> DecodeOwnImage(const std::string& type, const std::vector<uint8_t>& bytes) {
    const TGraphicClass found =
        TPicture::FindContentFormat(bytes.data(), std::min(bytes.size(), TPicture::kContentHeadBytes));
    if (found == nullptr) return nullptr;
    std::unique_ptr<TGraphic> graphic = found->create();
    auto* raster = dynamic_cast<TRasterImage*>(graphic.get());
    if (raster == nullptr) return nullptr;
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
    try {
        raster->LoadFromStream(&stream);
    } catch (const EInvalidGraphic& e) {
        throw EInvalidGraphic(Format(SClipboardPictureNotValid, type.c_str(), e.Message().c_str()));
    }
    TBitmap* picture = raster->Bitmap();
    const int width = picture->Width();
    const int height = picture->Height();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* in = static_cast<const uint8_t*>(picture->ScanLine(y));
        auto* out = static_cast<uint8_t*>(bitmap->ScanLine(y));
        for (int x = 0; x < width; ++x, in += kBytesPer32BitPixel, out += kBytesPer24BitPixel) {
            const int a = in[kRgbChannels];
            for (int c = 0; c < kRgbChannels; ++c)
                out[c] = static_cast<uint8_t>((in[c] * a + kWhite * (kOpaque - a) + kOpaque / 2) / kOpaque);
        }
    }
    return bitmap;
}

std::unique_ptr<TBitmap> DecodeImage(const std::string& type, const std::vector<uint8_t>& bytes) {
    if (std::unique_ptr<TBitmap> own = DecodeOwnImage(type, bytes)) return own;
    GError* openError = nullptr;
    GdkPixbufLoader* opened = gdk_pixbuf_loader_new_with_mime_type(type.c_str(), &openError);
    if (opened == nullptr) {
        GErrorPtr error(openError);
        throw EInvalidGraphic(Format(SClipboardPictureNotValid, type.c_str(), error->message));
    }
    GObjectPtr<GdkPixbufLoader> loader(opened);
    GError* writeError = nullptr;
    const bool written = bytes.empty() || gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &writeError);
    // Closed whatever happened (a loader must be closed before it goes); after
    // a failed write only the write's error counts.
    GError* closeError = nullptr;
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &closeError : nullptr);
    GErrorPtr error(written ? closeError : writeError);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;  // the loader's
    if (pixbuf == nullptr) {
        const char* reason = error ? error->message : "no picture in the data";
        throw EInvalidGraphic(Format(SClipboardPictureNotValid, type.c_str(), reason));
    }
    // Photographs keep their orientation tag: show them upright.
    GObjectPtr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(pixbuf));
    return BitmapFromPixbuf(upright ? upright.get() : pixbuf);
}

// The pixbuf of a bitmap's pixels, by way of a 24-bit copy.
GObjectPtr<GdkPixbuf> PixbufFromBitmap(TBitmap* bitmap) {
    // The conversion works on a copy, so the caller's bitmap keeps its own pixel format.
    TBitmap copy;
    copy.Assign(bitmap);
    copy.SetPixelFormat(pf24bit);
    const int width = copy.Width();
    const int height = copy.Height();
    // Here the 8 means bits per colour sample, the only depth gdk-pixbuf supports.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, kSelectionFormatBits, width, height));
    if (!pixbuf) throw EOutOfMemory(SOutOfMemory);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < height; ++y) {
        const auto* in = static_cast<const uint8_t*>(copy.ScanLine(y));
        guchar* out = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, in += kBytesPer24BitPixel, out += kRgbChannels) {
            // Swaps the first and third byte: the bitmap stores blue first, the pixbuf red first.
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return pixbuf;
}

std::vector<uint8_t> EncodePng(TBitmap* bitmap) {
    GObjectPtr<GdkPixbuf> pixbuf = PixbufFromBitmap(bitmap);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw, nullptr)) {
        GErrorPtr error(raw);
        throw EInvalidGraphic(error ? error->message : "PNG encoding failed");
    }
    // The buffer was allocated by GLib and has to go back through g_free, so the bytes are copied
    // into a vector first.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

// Indexed bitmaps keep their depth and colour table; others are written with
// 24 bits, which every reader takes as opaque (some read the fourth byte of 32
// as alpha, and ours is not).
std::vector<uint8_t> EncodeBmp(TBitmap* bitmap) {
    TBitmap copy;
    copy.Assign(bitmap);
    const TPixelFormat format = copy.PixelFormat();
    if (format != pf1bit && format != pf4bit && format != pf8bit) copy.SetPixelFormat(pf24bit);
    TMemoryStream stream;
    copy.SaveToStream(&stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

}  // namespace

// A copy of the store's content taken when it was published; the bitmap
// forms are encoded when first asked for.
struct TClipboardBridge::TPublishedContent {
    // Lets ContentCleared, which receives only the content, reset the bridge's content_. The
    // bridge must therefore outlive its published content.
    TClipboardBridge* bridge = nullptr;  // not owned
    std::vector<std::string> types;      // a target's info is its index
    std::vector<std::vector<uint8_t>> blocks;  // the first types, in order
    std::unique_ptr<TBitmap> bitmap;     // none when the store had no CF_BITMAP
    // Empty means not encoded yet, here and in bmp.
    std::vector<uint8_t> png;
    std::vector<uint8_t> bmp;

    // Maps a target's info to its bytes. With one GIF block and a bitmap, info 0 is the block, 1
    // the PNG and 2 the BMP; without the block, PNG is 0 and BMP 1. The bitmap is never null past
    // the first line, because Publish adds those two types only together with it. An encoder that
    // throws leaves its cache empty, so the next request tries again.
    const std::vector<uint8_t>& Bytes(guint info) {
        if (info < blocks.size()) return blocks[info];
        const std::string& type = types.at(info);
        if (type == kPngType) {
            if (png.empty()) png = EncodePng(bitmap.get());
            return png;
        }
        if (bmp.empty()) bmp = EncodeBmp(bitmap.get());
        return bmp;
    }
};

TClipboardBridge::TClipboardBridge(std::vector<TClipboardBlockFormat> blockFormats)
    : blockFormats_(std::move(blockFormats)) {
    // Keeps blockIds_ parallel to blockFormats_; Publish and Import use one index for both.
    for (const TClipboardBlockFormat& format : blockFormats_)
        blockIds_.push_back(RegisterClipboardFormat(format.name.c_str()));
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) throw EOSError(Format(SNoDisplay, ""));
    clipboard_ = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

TClipboardBridge::~TClipboardBridge() {
    if (content_ == nullptr) return;
    // A clipboard manager, where the desktop runs one, keeps the content after we go.
    gtk_clipboard_store(clipboard_);
    // Makes GTK call ContentCleared now, while the bridge that the content points to still exists.
    Withdraw();
}

bool TClipboardBridge::Publish() {
    auto content = std::make_unique<TPublishedContent>();
    content->bridge = this;
    {
        // The inner scope closes the store before GTK is called; by then everything needed has
        // been copied.
        TOpenedStore store;
        for (size_t i = 0; i < blockFormats_.size(); ++i) {
            const HANDLE block = GetClipboardData(blockIds_[i]);
            // An absent format adds neither a block nor a type, so the two lists stay in step.
            if (block == nullptr) continue;
            content->blocks.push_back(BlockBytes(block));
            content->types.push_back(blockFormats_[i].mimeType);
        }
        // Read after the blocks because Bytes expects the block types to hold the first indexes.
        const HANDLE bitmap = GetClipboardData(CF_BITMAP);
        if (bitmap != nullptr) {
            content->bitmap = std::make_unique<TBitmap>();
            content->bitmap->LoadFromClipboardFormat(CF_BITMAP, bitmap,
                                                     HandleCast<HPALETTE>(GetClipboardData(CF_PALETTE)));
            content->types.push_back(kPngType);
            content->types.push_back(kBmpType);
        }
    }
    if (content->types.empty()) return false;

    // The index given with each type comes back as info in ServeTarget.
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    for (size_t i = 0; i < content->types.size(); ++i)
        gtk_target_list_add(list, gdk_atom_intern(content->types[i].c_str(), FALSE), 0, static_cast<guint>(i));
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // Taking the clipboard over clears what this or another bridge had on it
    // first (ContentCleared), so content_ is set afterwards.
    TPublishedContent* raw = content.get();
    const bool taken = gtk_clipboard_set_with_data(clipboard_, targets, static_cast<guint>(count), ServeTarget,
                                                   ContentCleared, raw);
    if (taken) {
        // On success GTK owns the content and frees it through ContentCleared. On refusal GTK
        // ignores the callbacks, so the unique_ptr keeps it and deletes it.
        content.release();
        content_ = raw;
        // Names the types a clipboard manager may keep; the destructor's gtk_clipboard_store
        // relies on this.
        gtk_clipboard_set_can_store(clipboard_, targets, count);
    }
    gtk_target_table_free(targets, count);
    // Thrown only after the target table is freed, so a refusal does not leak it.
    if (!taken) throw EClipboardException(SClipboardNotPublished);
    return true;
}

// GTK calls this from C code, through which no exception may pass, so failures such as a PNG that
// cannot be encoded or an index out of range end in the catch.
void TClipboardBridge::ServeTarget(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer content) {
    // An empty vector may have a null data(), so an empty block is sent as a valid pointer with
    // length zero.
    static const guchar kNoBytes = 0;
    try {
        const std::vector<uint8_t>& bytes = static_cast<TPublishedContent*>(content)->Bytes(info);
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), kSelectionFormatBits,
                               bytes.empty() ? &kNoBytes : bytes.data(), static_cast<gint>(bytes.size()));
    } catch (...) {
        // Leaving the selection data unset refuses the request.
    }
}

void TClipboardBridge::ContentCleared(GtkClipboard*, gpointer content) {
    std::unique_ptr<TPublishedContent> owned(static_cast<TPublishedContent*>(content));
    // On a republish this clears the old pointer before Publish stores the new one. The comparison
    // keeps a bridge from losing track of other content than the one being freed.
    if (owned->bridge->content_ == owned.get()) owned->bridge->content_ = nullptr;
}

void TClipboardBridge::Withdraw() {
    // The clear runs ContentCleared, which deletes the content and resets content_, so a second
    // call does nothing. Another program's content is left alone.
    if (content_ != nullptr) gtk_clipboard_clear(clipboard_);
}

std::vector<std::string> TClipboardBridge::ImportTypes() const {
    std::vector<std::string> types;
    for (const TClipboardBlockFormat& format : blockFormats_) types.push_back(format.mimeType);
    std::vector<std::string> loadable;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f != nullptr; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        if (gdk_pixbuf_format_is_disabled(format)) continue;
        gchar** mimeTypes = gdk_pixbuf_format_get_mime_types(format);
        for (gchar** m = mimeTypes; m != nullptr && *m != nullptr; ++m) loadable.emplace_back(*m);
        g_strfreev(mimeTypes);
    }
    g_slist_free(formats);
    for (const char* type : kOwnImageTypes)
        if (std::find(loadable.begin(), loadable.end(), type) == loadable.end()) loadable.emplace_back(type);
    auto add = [&types](const std::string& type) {
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    };
    for (const char* type : kPreferredImageTypes)
        if (std::find(loadable.begin(), loadable.end(), type) != loadable.end()) add(type);
    for (const std::string& type : loadable) add(type);
    return types;
}

TClipboardImport TClipboardBridge::Import(int timeoutMs) {
    // The main loop runs during the wait and may dispatch an event that calls Import again; such a
    // nested call is refused here.
    if (busy_) throw EClipboardException(SClipboardBusy);
    busy_ = true;
    // Resets the flag on every way out, including the exceptions below.
    struct TBusyReset {
        bool& busy;
        ~TBusyReset() { busy = false; }
    } reset{busy_};
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * kMicrosecondsPerMs;

    // A raw pointer, because ownership goes either to AwaitAnswer's result or, after a timeout, to
    // the callback.
    auto* targets = new TPendingAnswer<std::vector<std::string>>;
    gtk_clipboard_request_targets(clipboard_, TargetsArrived, targets);
    const auto offered = AwaitAnswer(targets, deadline);
    if (!offered) RaiseTimeout(timeoutMs);
    std::string type;
    // The order of ImportTypes decides, not the order in which the owner lists its types.
    for (const std::string& candidate : ImportTypes()) {
        if (std::find(offered->value.begin(), offered->value.end(), candidate) != offered->value.end()) {
            type = candidate;
            break;
        }
    }
    if (type.empty()) throw EClipboardException(SClipboardHasNoPicture);

    auto* contents = new TPendingAnswer<std::vector<uint8_t>>;
    gtk_clipboard_request_contents(clipboard_, gdk_atom_intern(type.c_str(), FALSE), ContentsArrived, contents);
    const auto data = AwaitAnswer(contents, deadline);
    if (!data) RaiseTimeout(timeoutMs);
    if (data->failed) throw EClipboardException(Format(SClipboardTransferFailed, type.c_str()));

    for (size_t i = 0; i < blockFormats_.size(); ++i) {
        if (blockFormats_[i].mimeType != type) continue;
        const std::vector<uint8_t>& bytes = data->value;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        if (block == nullptr) throw EOutOfMemory(SOutOfMemory);
        if (!bytes.empty()) {
            void* memory = GlobalLock(block);
            std::memcpy(memory, bytes.data(), bytes.size());
            GlobalUnlock(block);
        }
        try {
            TOpenedStore store;
            // Emptied only now that the block is complete, so a timeout or failed transfer leaves
            // the old content in place.
            EmptyClipboard();
            if (SetClipboardData(blockIds_[i], block) == nullptr) throw EClipboardException(SCannotOpenClipboard);
        } catch (...) {
            // The store takes the block over only when SetClipboardData succeeds; until then it is
            // freed here.
            GlobalFree(block);
            throw;
        }
        return TClipboardImport::ciBlock;
    }

    // Decoding comes before the store is opened, so an invalid picture throws while the old
    // content is still there.
    std::unique_ptr<TBitmap> bitmap = DecodeImage(type, data->value);
    TOpenedStore store;
    EmptyClipboard();
    // Detaches the handle so that destroying bitmap does not delete it. Until the store accepts
    // it, this function must delete it itself.
    HBITMAP handle = bitmap->ReleaseHandle();
    if (SetClipboardData(CF_BITMAP, handle) == nullptr) {
        DeleteObject(handle);
        throw EClipboardException(SCannotOpenClipboard);
    }
    return TClipboardImport::ciBitmap;
}
