/*
 * Defines the logging category by which platform messages can be filtered.
 */
#include "PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "tonequill.platform")
