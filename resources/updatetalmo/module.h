// The module that carries UpdateTalmo's resources (resources.toml): on Windows the
// program's own executable, elsewhere the store compiled into it.
#pragma once

#include "platform/resources.h"

HINSTANCE UpdateTalmoModule();

// The compiled-in store itself, on hosts without Windows resources.
class ResourceModule;
ResourceModule& UpdateTalmoResources();
