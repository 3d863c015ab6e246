// Windows implementation of the module handle that the programs read their resources
// from (platform/resource_module.h); the resource calls are the system's own.
#include "platform/resource_module.h"
#include "platform/resources.h"

#include <cstdio>
#include <cstring>

namespace {

HINSTANCE g_resourceHandle = nullptr;

}  // namespace

HINSTANCE AfxGetResourceHandle() {
    return g_resourceHandle ? g_resourceHandle : GetModuleHandleA(nullptr);
}

void AfxSetResourceHandle(HINSTANCE hInstResource) { g_resourceHandle = hInstResource; }

std::string ModuleFileVersion(HINSTANCE module) {
    // VS_VERSIONINFO: three WORDs and the key "VS_VERSION_INFO" in UTF-16, padded to a
    // 32-bit boundary, then the fixed part, VS_FIXEDFILEINFO.
    constexpr std::size_t kFixedInfoOffset = 40;
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
    const DWORD size = found ? ::SizeofResource(module, found) : 0;
    const auto* bytes =
        found ? static_cast<const unsigned char*>(::LockResource(::LoadResource(module, found)))
              : nullptr;
    if (!bytes || size < kFixedInfoOffset + sizeof(VS_FIXEDFILEINFO)) return {};
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, bytes + kFixedInfoOffset, sizeof info);
    if (info.dwSignature != 0xFEEF04BDu) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", info.dwFileVersionMS >> 16,
                  info.dwFileVersionMS & 0xFFFFu, info.dwFileVersionLS >> 16,
                  info.dwFileVersionLS & 0xFFFFu);
    return text;
}
