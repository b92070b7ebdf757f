#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

// The application's logging defaults: our categories ("tonequill.*") print warnings and errors
// only. Their info and debug lines come back with a rule of the user's qtlogging.ini, of
// QT_LOGGING_CONF or of QT_LOGGING_RULES. Called once at start-up, before any note exists; main
// thread.
void installDefaultLoggingRules();
