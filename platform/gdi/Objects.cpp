/*
 * Keeps a last-error code for each thread and implements the GDI calls that accept handles of
 * several object types. Each of those calls resolves its handle through the shared HandleTable and
 * then branches on the type of the object found. SelectObject records in a bitmap which DC holds
 * it, and DeleteObject reads that record, both under GdiLock. A bitmap must therefore be replaced
 * in its DC, or the DC must be gone, before it can be deleted.
 */
#include <cstring>
#include <string>

#include "platform/gdi/GdiObjects.h"
#include "platform/rtl/SysUtils.h"

namespace korvane::win {

using gdi::DeviceContext;
using gdi::HandleTable;
using gdi::Lookup;

namespace {
// Calls in this file write the code only when they fail, so an older error survives a later
// success.
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// Only the message number, the buffer and its size are used. The result is the number of
// characters stored, without the terminator.
DWORD FormatMessage(DWORD, const void*, DWORD messageId, DWORD, char* buffer, DWORD size, void*) {
    std::string text;
    switch (messageId) {
        case ERROR_SUCCESS: text = "The operation completed successfully."; break;
        case ERROR_INVALID_HANDLE: text = "The handle is invalid."; break;
        case ERROR_NOT_ENOUGH_MEMORY: text = "Not enough memory resources are available to process this command."; break;
        case ERROR_INVALID_PARAMETER: text = "The parameter is incorrect."; break;
        default: text = SysErrorMessage(static_cast<int>(messageId)); break;
    }
    // This also keeps size - 1 below from wrapping around when size is 0.
    if (buffer == nullptr || size == 0) return 0;
    // Text that is too long is cut to leave room for the terminator: with size 8, "The handle is
    // invalid." becomes the 7 characters "The han", and the zero goes to buffer[7].
    const DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

HGDIOBJ GetStockObject(int index) {
    switch (index) {
        // The default palette is not in StockObject's array; it is created separately by
        // DefaultPalette.
        case DEFAULT_PALETTE: return HandleCast<HGDIOBJ>(gdi::DefaultPalette());
        default: return gdi::StockObject(index);
    }
}

BOOL DeleteObject(HGDIOBJ object) {
    auto found = HandleTable::Instance().Find(object);
    // DCs share the handle table but may not be deleted through this call, so they are refused
    // like an unknown handle.
    if (!found || found->ObjectType() == OBJ_DC || found->ObjectType() == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Deleting a stock object succeeds and leaves it in place.
    if (found->stock) return TRUE;
    // A bitmap selected into a live DC stays: the DC still draws on it.
    if (auto bitmap = std::dynamic_pointer_cast<gdi::Bitmap>(found)) {
        std::lock_guard lock(gdi::GdiLock());
        // The lookup matters: a bitmap may still name a DC that no longer exists, and such a
        // record must not block deletion.
        if (bitmap->selectedInto != nullptr && Lookup<DeviceContext>(bitmap->selectedInto)) return FALSE;
    }
    return HandleTable::Instance().Remove(object) ? TRUE : FALSE;
}

DWORD GetObjectType(HGDIOBJ object) {
    auto found = HandleTable::Instance().Find(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return found->ObjectType();
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
    auto found = HandleTable::Instance().Find(object);
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A palette describes itself by its entry count alone, in one WORD; the colours are read with
    // GetPaletteEntries.
    if (auto palette = std::dynamic_pointer_cast<gdi::Palette>(found)) {
        if (buffer == nullptr) return static_cast<int>(sizeof(WORD));
        if (size < static_cast<int>(sizeof(WORD))) return 0;
        const WORD count = static_cast<WORD>(palette->entries.size());
        std::memcpy(buffer, &count, sizeof count);
        return static_cast<int>(sizeof count);
    }
    return gdi::DescribeObject(*found, size, buffer);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto context = Lookup<DeviceContext>(dc);
    auto found = HandleTable::Instance().Find(object);
    if (!context || !found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Held across both the check and the update of selectedInto, so that two DCs cannot claim the
    // same bitmap.
    std::lock_guard lock(gdi::GdiLock());
    HGDIOBJ* slot = nullptr;
    switch (found->ObjectType()) {
        case OBJ_BITMAP: {
            if (!context->memory || !gdi::CanSelectBitmap(*context, object)) return nullptr;
            HGDIOBJ previous = context->bitmap;
            // The old bitmap is released before the new one is claimed. When a bitmap is
            // reselected into the same DC both are one object, and the opposite order would leave
            // it marked as free.
            if (auto old = Lookup<gdi::Bitmap>(previous)) old->selectedInto = nullptr;
            std::static_pointer_cast<gdi::Bitmap>(found)->selectedInto = dc;
            context->bitmap = object;
            return previous;
        }
        case OBJ_BRUSH: slot = &context->brush; break;
        case OBJ_PEN: slot = &context->pen; break;
        case OBJ_FONT: slot = &context->font; break;
        // Handled apart from the slot types because the DC keeps an HPALETTE. Unlike
        // SelectPalette, this leaves paletteInForeground as it was.
        case OBJ_PAL: {
            HPALETTE previous = context->palette;
            context->palette = HandleCast<HPALETTE>(object);
            return HandleCast<HGDIOBJ>(previous);
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
    // The slot is set here, since the other cases have returned. The old handle goes back to the
    // caller, who can select it again later.
    HGDIOBJ previous = *slot;
    *slot = object;
    return previous;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context || !Lookup<gdi::Palette>(palette)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard lock(gdi::GdiLock());
    HPALETTE previous = context->palette;
    context->palette = palette;
    context->paletteInForeground = forceBackground == FALSE;
    return previous;
}

UINT RealizePalette(HDC dc) {
    auto context = Lookup<DeviceContext>(dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Every colour of a palette fits a true-colour surface; on a palette screen
    // the entries beyond the static colours are the ones mapped.
    auto palette = Lookup<gdi::Palette>(context->palette);
    // A palette can be deleted while a DC still names it, because DeleteObject checks only bitmaps
    // for being selected.
    if (!palette) return 0;
    if (context->palette == gdi::DefaultPalette()) return 0;
    return static_cast<UINT>(palette->entries.size());
}

BOOL GdiFlush() { return TRUE; }

}  // namespace korvane::win
