#pragma once

struct WebModuleTable;

// The table of the web module, filled with the module's parts (its only entry point,
// tonequill_web_module(), hands it out).
const WebModuleTable &webModuleTable();
