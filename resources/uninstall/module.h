// The module that carries the uninstall launcher's resources (resources.toml): on
// Windows the launcher's own executable, elsewhere the store compiled into it.
#pragma once

#include "platform/resources.h"

HINSTANCE UninstallModule();

// The compiled-in store itself, on hosts without Windows resources.
class ResourceModule;
ResourceModule& UninstallResources();
