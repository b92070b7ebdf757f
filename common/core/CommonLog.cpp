#include "CommonLog.h"

Q_LOGGING_CATEGORY(lcCommon, "tonequill.common")
