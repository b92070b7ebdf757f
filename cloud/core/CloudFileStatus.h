#pragma once

// Status of an item in the synced container. Callers treat ICLOUD_SYCNED as available and every
// other value as not yet available. 2 and 3 are never produced; the names keep their spelling
// because they are the program's own table of status texts.
enum CloudFileStatus : int
{
    ICLOUD_DISABLED = 0,             // syncing is off
    ICLOUD_SYCNED = 1,               // local and current; also when a status lookup fails
    ICLOUD_UPLOAD_NEEDED = 2,        // not produced
    ICLOUD_UPLOAD_IN_PROGRESS = 3,   // not produced
    ICLOUD_DOWNLOAD_IN_PROGRESS = 4, // not downloaded, downloading
    ICLOUD_DOWNLOAD_NEEDED = 5,      // not downloaded, not downloading
    ICLOUD_CONFLICT = 6,             // the item has unresolved conflicts
};
