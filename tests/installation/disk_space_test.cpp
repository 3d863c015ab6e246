// The room a run needs on each disk, counted exactly: each file's bytes in whole blocks of
// its disk, one block more for each folder that takes new names, one for each folder
// made; and one inode for each name the run adds (each file, each .bak made, each folder
// made). On both hosts, in the fixture's Talmo folder.
#include "installation/disk_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/volumes.h"
#include "tests/support/fixture_installation.h"

#ifndef _WIN32
#include <unistd.h>

#include "tests/support/private_mount.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr char kTalmo[] = "c:\\Program Files\\VORNTALMO";
constexpr char kSystem[] = "c:\\Program Files\\VORNTALMO\\TALMO System";
constexpr char kManager[] = "c:\\Program Files\\VORNTALMO\\TALMO Manager";

class DiskSpace : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(talmo_.Create(), "");
        for (ComponentKind kind : {System, Manager}) fs::create_directories(talmo_.component(kind));
        char root[4096] = {};
        ASSERT_TRUE(GetVolumePathNameA(kSystem, root, sizeof root));
        root_ = root;
        DWORD sectors = 0, bytes = 0;
        ASSERT_TRUE(GetDiskFreeSpaceA(root, &sectors, &bytes, nullptr, nullptr));
        block_ = std::uint64_t{sectors} * bytes;
        ASSERT_GT(block_, 0u);
    }

    testsupport::FixtureInstallation talmo_;
    std::string root_;
    std::uint64_t block_ = 0;
};

TEST_F(DiskSpace, BlocksAndInodesNeededAreCountedExactly) {
    struct Case {
        const char* name;
        std::function<void(DiskSpaceNeed&, std::uint64_t block)> add;
        std::uint64_t blocks;  // needed, in blocks of the disk
        std::uint64_t inodes;
    } cases[] = {
        {"nothing written", [](DiskSpaceNeed&, std::uint64_t) {}, 0, 0},
        {"one byte", [](DiskSpaceNeed& s, std::uint64_t) { s.AddFile(kSystem, 1); }, 1 + 1, 1},
        {"an empty file", [](DiskSpaceNeed& s, std::uint64_t) { s.AddFile(kSystem, 0); }, 0 + 1, 1},
        {"a block exactly, and one byte more",
         [](DiskSpaceNeed& s, std::uint64_t block) {
             s.AddFile(kSystem, block);
             s.AddFile(kSystem, block + 1);
         },
         1 + 2 + 1, 2},
        // The folder takes its new names once, however many files land in it.
        {"two files in one folder",
         [](DiskSpaceNeed& s, std::uint64_t) {
             s.AddFile(kSystem, 1);
             s.AddFile(kSystem, 1);
         },
         1 + 1 + 1, 2},
        {"two folders",
         [](DiskSpaceNeed& s, std::uint64_t) {
             s.AddFile(kSystem, 1);
             s.AddFile(kManager, 1);
         },
         1 + 1 + 2, 2},
        {"one folder named two ways",
         [](DiskSpaceNeed& s, std::uint64_t) {
             s.AddFile(kSystem, 1);
             s.AddFile("c:\\Program Files\\VORNTALMO\\TALMO Manager\\..\\TALMO System", 1);
         },
         1 + 1 + 1, 2},
        // A folder made (Reports) and a file in it: the folder's own block, the file's, and
        // the block its new names take.
        {"a folder to be made",
         [](DiskSpaceNeed& s, std::uint64_t) {
             s.AddFolder(kTalmo);
             s.AddFile(std::string(kTalmo) + "\\Reports", 1);
         },
         1 + 1 + 1, 2},
        // The version in place keeps its bytes under a second name: no block, one name.
        {"a .bak made", [](DiskSpaceNeed& s, std::uint64_t) { s.AddFile(kSystem, 1, true); }, 1 + 1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskSpaceNeed space;
        c.add(space, block_);
        const std::vector<DiskSpaceNeed::Volume> volumes = space.Volumes();
        if (c.blocks == 0 && c.inodes == 0) {
            EXPECT_TRUE(volumes.empty());
            continue;
        }
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(volumes[0].root, root_);
        EXPECT_EQ(volumes[0].needed, c.blocks * block_);
        EXPECT_EQ(volumes[0].inodesNeeded, c.inodes);
        EXPECT_TRUE(volumes[0].availableKnown);
    }
}

#ifndef _WIN32
// Each disk written to is a volume of its own, in the order first written to, with its
// own block, free space and free inodes; a folder that does not exist yet is on the disk
// of the nearest one that does, reached through a link too. Short of room or of inodes,
// it does not fit.
TEST_F(DiskSpace, EachDiskItsOwnLineWithItsOwnRoomAndInodes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a tmpfs";
    testsupport::PrivateTmpfs disk;
    if (const std::string why = disk.Mount(talmo_.component(Manager), "size=64k,nr_inodes=16");
        !why.empty())
        GTEST_SKIP() << why;
    fs::create_directory_symlink(talmo_.component(Manager), talmo_.root() / "link");
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    DiskSpaceNeed space;
    space.AddFile(kSystem, 1);
    space.AddFile(std::string(kManager) + "\\not made yet", 1);
    space.AddFile(std::string(kTalmo) + "\\link", page * 32, true);
    const std::vector<DiskSpaceNeed::Volume> volumes = space.Volumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].root, root_);
    EXPECT_EQ(volumes[1].root, fs::canonical(talmo_.component(Manager)).string() + "/");
    // Each of its two folders takes new names; the file behind the link has its .bak.
    EXPECT_EQ(volumes[1].needed, (1 + 1) * page + (32 + 1) * page);
    EXPECT_EQ(volumes[1].inodesNeeded, 3u);
    ULARGE_INTEGER available{}, inodes{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(kManager, &available, nullptr, nullptr));
    ASSERT_TRUE(GetDiskFreeInodesA(kManager, &inodes));
    EXPECT_EQ(volumes[1].available, available.QuadPart);
    EXPECT_TRUE(volumes[1].inodesKnown);
    EXPECT_EQ(volumes[1].inodesAvailable, inodes.QuadPart);
    EXPECT_FALSE(volumes[1].SpaceFits());  // 35 pages on a disk of 16
    EXPECT_TRUE(volumes[1].InodesFit());
    EXPECT_FALSE(volumes[1].Fits());

    DiskSpaceNeed names;
    for (std::uint64_t i = 0; i <= inodes.QuadPart; ++i) names.AddFile(kManager, 0);
    const DiskSpaceNeed::Volume many = names.Volumes().at(0);
    EXPECT_TRUE(many.SpaceFits());
    EXPECT_FALSE(many.InodesFit());
    EXPECT_FALSE(many.Fits());
}
#endif

}  // namespace
