#include "installation/disk_space.h"

#include <map>
#include <set>

#include "installation/install_locations.h"
#include "log/check_report.h"
#include "platform/files.h"
#include "platform/volumes.h"

namespace {

constexpr std::uint64_t kDefaultBlock = 4096;
// Room for a volume's root: a Windows path, or on Linux a host path, which may be longer.
constexpr DWORD kVolumeRootSize = 4096;

// The root of the folder's volume, always ending with a separator: the volume's own
// root folder is named without one by some systems. Where it cannot be had, the folder
// stands for its volume.
std::string VolumeRootOf(const std::string& folder) {
    // The volume the folder really is on: a junction on the way leads to another one.
    std::string final(kVolumeRootSize, '\0');
    if (!GetFinalFolderPathA(folder.c_str(), final.data(), kVolumeRootSize)) final = folder;
    std::string root(kVolumeRootSize, '\0');
    if (!GetVolumePathNameA(final.c_str(), root.data(), kVolumeRootSize)) return folder + "\\";
    std::string text = root.c_str();
    if (text.empty() || (text.back() != '\\' && text.back() != '/')) text += '\\';
    return text;
}

std::uint64_t BlockOf(const std::string& root) {
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters))
        return kDefaultBlock;
    const std::uint64_t block = std::uint64_t{sectorsPerCluster} * bytesPerSector;
    return block ? block : kDefaultBlock;
}

std::uint64_t WholeBlocks(std::uint64_t bytes, std::uint64_t block) {
    return (bytes + block - 1) / block * block;
}

}  // namespace

void DiskSpaceNeed::AddFile(const std::string& folder, std::uint64_t bytes, bool backupMade) {
    writes_.push_back({folder, bytes, false, backupMade});
}

void DiskSpaceNeed::AddFolder(const std::string& parent) {
    writes_.push_back({parent, 0, true, false});
}

std::vector<DiskSpaceNeed::Volume> DiskSpaceNeed::Volumes() const {
    std::vector<Volume> volumes;
    std::map<std::string, std::size_t> byRoot;
    std::map<std::string, std::string> rootOfFolder;  // by each folder's comparable name
    std::set<std::string> folders;                    // that take new names, counted once
    std::map<std::string, std::uint64_t> blocks;
    for (const Write& write : writes_) {
        const std::string folder = ComparablePath(write.folder);
        auto known = rootOfFolder.find(folder);
        if (known == rootOfFolder.end())
            known = rootOfFolder.emplace(folder, VolumeRootOf(write.folder)).first;
        const std::string& root = known->second;
        auto at = byRoot.find(root);
        if (at == byRoot.end()) {
            at = byRoot.emplace(root, volumes.size()).first;
            Volume volume;
            volume.root = root;
            ULARGE_INTEGER available{};
            volume.availableKnown =
                GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr) != FALSE;
            volume.available = volume.availableKnown ? available.QuadPart : 0;
            ULARGE_INTEGER inodes{};
            volume.inodesKnown = GetDiskFreeInodesA(root.c_str(), &inodes) != FALSE;
            volume.inodesAvailable = volume.inodesKnown ? inodes.QuadPart : 0;
            volumes.push_back(volume);
            blocks[root] = BlockOf(root);
        }
        const std::uint64_t block = blocks[root];
        Volume& volume = volumes[at->second];
        if (write.makesFolder) {
            volume.needed += block;
            volume.inodesNeeded += 1;
        } else {
            volume.needed += WholeBlocks(write.bytes, block);
            if (folders.insert(folder).second) volume.needed += block;
            volume.inodesNeeded += write.backupMade ? 2 : 1;
        }
    }
    return volumes;
}

void CheckDiskSpace(CheckReport& report, const DiskSpaceNeed& space) {
    for (const DiskSpaceNeed::Volume& volume : space.Volumes()) {
        const std::string needed = std::to_string(volume.needed);
        if (!volume.availableKnown) {
            report.Fact("disk %s: %s bytes needed, free space unknown", volume.root.c_str(),
                        needed.c_str());
            continue;
        }
        std::string facts =
            needed + " bytes needed, " + std::to_string(volume.available) + " bytes available";
        if (volume.inodesKnown) {
            facts += ", " + std::to_string(volume.inodesNeeded) + " inodes needed, " +
                     std::to_string(volume.inodesAvailable) + " inodes available";
        }
        if (volume.Fits()) {
            report.Fact("disk %s: %s, ok", volume.root.c_str(), facts.c_str());
            continue;
        }
        const char* why = !volume.SpaceFits() && !volume.InodesFit() ? "free space and inodes"
                          : !volume.SpaceFits()                      ? "free space"
                                                                     : "free inodes";
        report.Problem("disk %s: %s, FAILS: not enough %s", volume.root.c_str(), facts.c_str(),
                       why);
    }
}
