/*
 * Answers a fixed yes, with no check at run time.
 */
#include "PlatformCapabilities.h"

bool OffersSharedFolderWindows()
{
    return true;
}
