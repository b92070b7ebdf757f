// The web module's one entry point: WebModule (common/widgets) loads this library and asks it
// for its table. Nothing else of the module is looked up from outside.

#include "WebModule.h"
#include "WebModuleParts.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const WebModuleTable *tonequill_web_module()
{
    return &webModuleTable();
}
