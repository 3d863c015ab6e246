// The resource store that the uninstall launcher carries in its executable.
#pragma once

#include "platform/resources.h"

ResourceModule& UninstallResources();
