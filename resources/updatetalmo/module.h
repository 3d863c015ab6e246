// The resource store that UpdateTalmo carries in its executable.
#pragma once

#include "platform/resources.h"

ResourceModule& UpdateTalmoResources();
