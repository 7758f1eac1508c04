#pragma once

#include <string>

// Locks that keep a second writer of one archive waiting for the first.

// Waits for the exclusive lock on an open file; it lasts until the file is
// closed. It does not keep anyone from reading the file.
void LockExclusively(int fd, const std::string& path);

// Waits for the lock on a name, held until destroyed, among all runs of the
// archiver. POSIX locks the named folder itself, so the name must be a
// folder's; Windows locks the full path's name, of anything.
class NameLock {
public:
    explicit NameLock(const std::string& path);
    ~NameLock();
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

private:
    void* Handle; // the folder's descriptor, or the mutex
};

// Whether a file may stay open while another takes its name. Where it may
// not (Windows), a run holds the archive's name lock throughout and closes
// the old archive before the new one replaces it.
bool OpenFileCanBeReplaced();
