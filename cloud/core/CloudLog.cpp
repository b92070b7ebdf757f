/*
 * Defines the cloud logging categories; the trace category starts at warning level.
 */
#include "CloudLog.h"

Q_LOGGING_CATEGORY(lcCloud, "tonequill.cloud")
Q_LOGGING_CATEGORY(lcCloudTrace, "tonequill.cloud.trace", QtWarningMsg)
