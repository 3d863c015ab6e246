// Windows implementation of the module handle that the programs read their resources
// from (platform/resource_module.h); the resource calls are the system's own.
#include "platform/resource_module.h"

namespace {

HINSTANCE g_resourceHandle = nullptr;

}  // namespace

HINSTANCE AfxGetResourceHandle() {
    return g_resourceHandle ? g_resourceHandle : GetModuleHandleA(nullptr);
}

void AfxSetResourceHandle(HINSTANCE hInstResource) { g_resourceHandle = hInstResource; }
