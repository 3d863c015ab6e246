// The room that an update run takes on each disk it writes to, for the pre-flight
// check. Every file is written whole beside the one it replaces before it takes its
// name, and a ".bak" made on the run keeps the replaced bytes where they are; so the
// run needs, on each volume, the new bytes of every file it writes there, whatever it
// frees on the way (a replaced file whose ".bak" exists already goes only once its
// successor is whole). Where the file system counts its inodes, the run also needs one
// for each name it adds: each file it writes, each ".bak" it makes (a second name of
// the version in place, which some file systems count as one), each folder it makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CheckReport;

class DiskSpaceNeed {
  public:
    // A file of `bytes` that the run writes into `folder` (a Windows path), which may be
    // one the run makes; with `backupMade`, the version in place there also gets its
    // ".bak" name.
    void AddFile(const std::string& folder, std::uint64_t bytes, bool backupMade = false);
    // A folder that the run makes in `parent`.
    void AddFolder(const std::string& parent);

    struct Volume {
        std::string root;          // as GetVolumePathNameA names it, ending with a separator
        std::uint64_t needed = 0;  // bytes, each file rounded up to whole blocks
        std::uint64_t available = 0;
        bool availableKnown = false;
        std::uint64_t inodesNeeded = 0;  // one per name the run adds
        std::uint64_t inodesAvailable = 0;
        bool inodesKnown = false;  // where the volume counts them
        bool SpaceFits() const { return !availableKnown || needed <= available; }
        bool InodesFit() const { return !inodesKnown || inodesNeeded <= inodesAvailable; }
        bool Fits() const { return SpaceFits() && InodesFit(); }
    };
    // One entry per volume, in the order first written to. Each file counts whole
    // blocks of its volume (4 KiB where the volume does not say), and each folder that
    // takes new names one block more, for the entries the file system adds to it.
    std::vector<Volume> Volumes() const;

  private:
    struct Write {
        std::string folder;
        std::uint64_t bytes;
        bool makesFolder;
        bool backupMade;
    };
    std::vector<Write> writes_;
};

// One line per volume that the run writes to: "disk <root>: <needed> bytes needed,
// <available> bytes available[, <n> inodes needed, <m> inodes available], ok|FAILS: not
// enough free space|free inodes|free space and inodes", the inodes where the volume
// counts them.
void CheckDiskSpace(CheckReport& report, const DiskSpaceNeed& space);
