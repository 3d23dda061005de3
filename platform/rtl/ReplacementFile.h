// A new file that takes the place of another only once it is complete: the
// file it replaces stays whole whatever happens to the writer.
//
// The new content goes into a file of its own beside the target, which no one
// but its owner may read from the moment it exists (mode 0600). Where the file
// system allows it the file has no name at all while it is written (O_TMPFILE):
// a process killed in the middle, even with SIGKILL, leaves nothing behind.
// Elsewhere it is a hidden file ".<name>.XXXXXX.tmp" that the writer holds a
// lock on; SIGTERM, SIGINT, SIGHUP and SIGPIPE remove it before they end the
// process, and a later replacement of the same target removes those whose
// writer is gone (their lock is free), so a SIGKILL leaves one only until the
// next save. Hidden ".<name>.XXXXXX" files of earlier versions, which carried
// no lock, are removed once they have not changed for a day.
//
// Commit gives the file the target's permission bits (and owner and group, as
// far as the process may), or those of a plain create for a new target, puts
// it in the target's place with one rename, and by default makes the content
// and the rename durable (fsync of the file and of its folder). A symbolic
// link as the target is kept and the file it names is replaced.
//
// Signal handling: the handlers are installed only while a named file exists
// and put back afterwards. A signal whose previous disposition was the
// default (which ends the process) removes the named files, puts the default
// back and raises the signal again; a signal that the program ignores stays
// ignored; a handler of the program's own is called instead, and the file is
// left to the save, which either completes or removes it on its way out.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"

enum class TReplacementSync {
    rsDurable,   // fsync the file and its folder before Commit returns
    rsDeferred,  // no sync: the caller syncs once for many files (SyncFileSystemOf)
};

// Whether making a replacement first looks for the hidden files that earlier
// saves of the same target left behind. A writer of many files into one folder
// looks once for the whole folder instead (RemoveStaleReplacementsIn), since
// each look reads the folder.
enum class TStaleCleanup { scTarget, scNone };

class TReplacementFile {
public:
    // Raises EFCreateError naming fileName when the new file cannot be made.
    explicit TReplacementFile(const std::string& fileName, TStaleCleanup cleanup = TStaleCleanup::scTarget);
    // A replacement that was not committed is removed; the target is untouched.
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Where the new content is written; it gathers writes into large blocks.
    TBufferedWriteStream* Stream() { return stream_.get(); }

    // Puts the new file in the target's place. Raises EWriteError naming the
    // file and the cause when its content could not all be written, or
    // EFCreateError when it cannot take the target's place; the target is then
    // left as it was and the new file removed.
    void Commit(TReplacementSync sync = TReplacementSync::rsDurable);

private:
    void OpenUnnamed();
    void OpenNamed();
    void GiveTargetsOwnerAndMode();
    void LinkIntoPlace();

    std::string fileName_;    // as the caller gave it, for messages
    std::string target_;      // the file replaced, its links followed
    std::string folder_;      // the target's folder ("." for the current one)
    std::string targetName_;  // the target's name inside its folder
    std::string temporary_;   // the hidden name inside the folder, while there is one
    int folderHandle_ = -1;
    int handle_ = -1;
    int slot_ = -1;           // the signal handlers' entry for the hidden name
    bool unnamed_ = false;
    bool committed_ = false;
    std::unique_ptr<TBufferedWriteStream> stream_;
};

// Removes the hidden files of every target in folder whose writer is gone
// (their lock is free). Failures are left alone: this is tidying only.
void RemoveStaleReplacementsIn(const std::string& folder);

// Writes everything of the file system that holds folder to disk, and makes
// the folder's entries durable: the one sync of many deferred replacements.
// Raises EWriteError naming the folder and the cause when the system reports
// a failure.
void SyncFileSystemOf(const std::string& folder);
