/*
 * Checks which mount points are offered as volumes, first from a made-up mount table and then from
 * the running system. The table mixes entries to list with ones to leave out, and two user names
 * show how the per-user media folder is treated.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/volumes.h"

namespace qv {
namespace {

using Paths = std::vector<std::string>;

TEST(Volumes, MountTableGivesTheRootThenVolumesUnderMediaAndMnt) {
    // The doubled backslashes put the mount table's octal escapes into the text: \040 is a space,
    // \011 a tab and \134 a backslash.
    const std::string table =
        "proc /proc proc rw 0 0\n"
        "/dev/vda / ext4 rw 0 0\n"
        "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040STICK vfat rw 0 0\n"
        "/dev/sdb2 /media/ann/Alpha vfat rw 0 0\n"
        "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
        "tmpfs /mnt/deep/inside tmpfs rw 0 0\n"     // not directly under /mnt
        "/dev/sdd1 /media/bob/Other vfat rw 0 0\n"  // another user's volume
        "/dev/sde1 /mnt/backup ext4 rw 0 0\n"       // mounted twice: listed once
        "/dev/sdf1 /mnt/tab\\011and\\134slash ext4 rw 0 0\n"
        "/dev/sdg1 /mntx ext4 rw 0 0\n"
        "broken-line-without-fields\n"
        "\n";
    struct Case {
        std::string user;
        Paths want;
    } cases[] = {
        {"ann",
         {"/", "/media/ann/Alpha", "/media/ann/USB STICK", "/media/cdrom", "/mnt/backup", "/mnt/tab\tand\\slash"}},
        // With no user name the per-user folder is just another folder under /media.
        {"", {"/", "/media/cdrom", "/mnt/backup", "/mnt/tab\tand\\slash"}},
    };
    // After the root the paths come sorted, not in table order: /mnt/backup is mounted before the
    // /media entries but listed after them.
    for (const Case& c : cases) EXPECT_EQ(mounted_volumes_in(table, c.user), c.want) << c.user;
    EXPECT_EQ(mounted_volumes_in("", "ann"), Paths{"/"});
}

TEST(Volumes, ThisSystemListsTheRootFirst) {
    Paths v = mounted_volumes();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0], "/");
}

}  // namespace
}  // namespace qv
