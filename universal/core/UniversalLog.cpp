/*
 * Defines the logging category that the universal code's warnings go to.
 */
#include "UniversalLog.h"

Q_LOGGING_CATEGORY(lcUniversal, "tonequill.universal")
