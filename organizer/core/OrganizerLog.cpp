#include "OrganizerLog.h"

Q_LOGGING_CATEGORY(lcOrganizer, "tonequill.organizer")
