// The bridge between the process-wide clipboard store and the desktop's
// CLIPBOARD selection: publishing the store's content to other programs and
// importing what they offer into the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Windows.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/GtkPtr.h"

class EClipboardException : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EClipboardException"; }
};

inline constexpr const char* SCannotOpenClipboard = "Cannot open clipboard";
inline constexpr const char* SClipboardHasNoPicture = "The clipboard holds no picture";
inline constexpr const char* SClipboardTimeout = "The clipboard did not answer within %d ms";
inline constexpr const char* SClipboardTransferFailed = "The clipboard's %s data could not be read";
inline constexpr const char* SClipboardPictureNotValid = "The %s picture on the clipboard is not valid: %s";
inline constexpr const char* SClipboardBusy = "A clipboard transfer is already running";
inline constexpr const char* SClipboardNotPublished = "The desktop clipboard refused the picture";

// Long enough for a large picture from a slow program, short enough that a
// program that never answers does not seem to hang the window.
inline constexpr int kClipboardTimeoutMs = 10000;

// A store format of memory blocks whose bytes travel unchanged as a MIME type.
struct TClipboardBlockFormat {
    std::string name;  // the store's format name, as RegisterClipboardFormat takes it
    std::string mimeType;
};

// The block formats the program exchanges: complete GIF streams.
inline const std::vector<TClipboardBlockFormat> kDefaultClipboardBlockFormats = {{"GIF Image", "image/gif"}};

// What an import placed into the store.
enum class TClipboardImport : uint8_t { ciBlock, ciBitmap };

// Lives on the main thread, with the display open. Every block format is
// offered under its MIME type with the block's exact bytes; a CF_BITMAP (with
// CF_PALETTE for its colours) as "image/png" and "image/bmp". Importing takes
// the first block format offered, else the best image that gdk-pixbuf reads,
// as a 24-bit CF_BITMAP (partly transparent pixels composed over white).
class TClipboardBridge {
public:
    explicit TClipboardBridge(std::vector<TClipboardBlockFormat> blockFormats = kDefaultClipboardBlockFormats);
    ~TClipboardBridge();
    TClipboardBridge(const TClipboardBridge&) = delete;
    TClipboardBridge& operator=(const TClipboardBridge&) = delete;

    // Takes the desktop clipboard with a copy of what the store now holds in
    // the bridged formats; the copy is served on request until another
    // program takes the clipboard. Answers false, leaving the desktop
    // clipboard alone, when the store holds none of them. Raises
    // EClipboardException SCannotOpenClipboard while another thread has the
    // store open, SClipboardNotPublished when the display refuses.
    bool Publish();

    // Reads the desktop clipboard into the store, running the main loop until
    // the owner answered or timeoutMs passed; the store is emptied and gets
    // the one item only once the data was read and decoded. Raises
    // EClipboardException (no picture offered, no answer in time, a failed
    // transfer, the store open elsewhere, a transfer already running) or
    // EInvalidGraphic (an image that does not decode); the store then keeps
    // what it held.
    TClipboardImport Import(int timeoutMs = kClipboardTimeoutMs);

    // Gives the desktop clipboard up when this bridge's content is on it.
    void Withdraw();

    // This bridge's content is on the desktop clipboard.
    bool Publishing() const { return content_ != nullptr; }
    // An import is waiting for the clipboard's owner (the main loop runs meanwhile).
    bool Busy() const { return busy_; }

    // The MIME types Import may read an image from, best first: the block
    // formats', then the lossless bitmap types, then whatever else gdk-pixbuf loads.
    std::vector<std::string> ImportTypes() const;

private:
    struct TPublishedContent;
    static void ServeTarget(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer content);
    static void ContentCleared(GtkClipboard*, gpointer content);

    std::vector<TClipboardBlockFormat> blockFormats_;
    std::vector<korvane::win::UINT> blockIds_;  // the store's numbers of blockFormats_, same order
    GtkClipboard* clipboard_ = nullptr;  // not owned: GTK keeps one per display and selection
    TPublishedContent* content_ = nullptr;  // owned by GTK's clipboard until it calls ContentCleared
    bool busy_ = false;
};
