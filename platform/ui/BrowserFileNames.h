// The names files are saved under. The engine names a download after the
// server's Content-Disposition, else the last part of its address; what a
// page saves itself (the PDF viewer's Save button writes the document from
// memory, through a blob: or data: address) has no such name, and the viewer
// calls every document "document.pdf". Such a save of a PDF shown in the view
// gets the document's own name instead, found the same way for the PDF the
// view shows.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

// The name the PDF viewer gives whatever it saves.
inline constexpr const char* kPdfViewerSaveName = "document.pdf";
inline constexpr const char* kPdfExtension = ".pdf";

// The name of a document: the response's Content-Disposition name when it
// has one, else the last part of its address (percent escapes undone),
// "document" when that is empty; with ".pdf" added to a PDF's name without it.
std::string DocumentName(const std::string& uri, const char* dispositionName, const char* mimeType);

// The name download should be saved under, given the engine's suggestion: the
// shown PDF's own name for a save of the viewer, else the suggestion.
std::string DownloadName(WebKitDownload* download, const std::string& suggested);
