#include "UserFolders.h"
