// The destination folder tree over a mount table and a sysfs tree of our own: which mounts the
// drives item shows and how, and what a folder's children are.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <filesystem>
#include <fstream>

#include "tests/support/ScratchFolder.h"
#include "ui/controls/ShellTreeCtrl.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

class ShellTreeOnFakeSystem : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_scratch.Path().empty());
        const std::string sys = m_scratch.File("sys");
        // sda: a fixed disk with one partition; sdb: a removable card; sr0: an optical drive.
        WriteText(sys + "/block/sda/dev", "8:0\n");
        WriteText(sys + "/block/sda/removable", "0\n");
        WriteText(sys + "/block/sda/sda1/partition", "1\n");
        WriteText(sys + "/block/sda/sda1/dev", "8:1\n");
        WriteText(sys + "/block/sdb/dev", "8:16\n");
        WriteText(sys + "/block/sdb/removable", "1\n");
        WriteText(sys + "/block/sdb/sdb1/partition", "1\n");
        WriteText(sys + "/block/sdb/sdb1/dev", "8:17\n");
        WriteText(sys + "/block/sr0/dev", "11:0\n");
        WriteText(sys + "/block/sr0/removable", "1\n");
        WriteText(sys + "/block/sdc/dev", "8:32\n");
        WriteText(sys + "/block/sdc/removable", "0\n");

        m_data = m_scratch.File("data");
        m_card = m_scratch.File("card");
        std::filesystem::create_directories(m_data);
        std::filesystem::create_directories(m_card);
        const std::string mp = m_scratch.Path();
        WriteText(m_scratch.File("mountinfo"),
                  "21 1 8:1 / " + m_data + " rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                  "22 21 0:5 / /proc rw - proc proc rw\n"
                  "23 21 8:17 / " + m_card + " rw - vfat /dev/sdb1 rw\n"
                  "24 21 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                  "25 21 8:32 / /media/dvd ro - udf /dev/sdc ro\n"
                  "26 21 0:44 / /mnt/share rw - cifs //server/share rw\n"
                  "27 21 0:45 / /mnt/ssh rw - fuse.sshfs user@host:/ rw\n"
                  "28 21 0:46 / /mnt/nfs rw - nfs4 server:/export rw\n"
                  "29 21 8:1 /sub " + mp + "/bind rw - ext4 /dev/sda1 rw\n"
                  "30 21 0:30 / /run rw - tmpfs tmpfs rw\n");
        m_roots.sysfs = sys;
        m_roots.dev = m_scratch.File("dev");
        m_roots.mountinfo = m_scratch.File("mountinfo");
        m_tree.SetSystemRoots(m_roots);
        m_tree.resize(300, 400);
    }

    std::vector<QString> ChildTexts(const QModelIndex& parent) const {
        std::vector<QString> texts;
        for (int row = 0; row < m_tree.Model()->rowCount(parent); ++row)
            texts.push_back(m_tree.Model()->index(row, 0, parent).data().toString());
        return texts;
    }

    ScratchFolder m_scratch;
    std::string m_data;
    std::string m_card;
    SystemRoots m_roots;
    CShellTreeCtrl m_tree;
};

TEST_F(ShellTreeOnFakeSystem, DrivesShowBlockAndNetworkMountsButNoOpticalMedia) {
    m_tree.Refresh();
    const QModelIndex root = m_tree.Model()->RootIndex();
    EXPECT_TRUE(m_tree.isExpanded(root));
    // The root holds the home folder and, last, the drives item, not yet read.
    const std::vector<QString> top = ChildTexts(root);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.back(), QStringLiteral("Drives"));
    const QModelIndex drives = m_tree.Model()->DrivesIndex();
    ASSERT_TRUE(drives.isValid());
    EXPECT_EQ(m_tree.Model()->rowCount(drives), 0);
    EXPECT_TRUE(m_tree.Model()->hasChildren(drives));

    m_tree.ExpandDrivesFolder();
    EXPECT_TRUE(m_tree.isExpanded(drives));
    const std::vector<QString> expected = {
        QString::fromStdString(m_data),
        QStringLiteral("Removable (%1)").arg(QString::fromStdString(m_card)),
        QStringLiteral("/mnt/share"),
        QStringLiteral("/mnt/ssh"),
        QStringLiteral("/mnt/nfs"),
    };
    EXPECT_EQ(ChildTexts(drives), expected);
    // The removable medium's item carries its mount point as its path.
    const QModelIndex card = m_tree.ChildNamed(drives, expected[1]);
    EXPECT_EQ(card.data(ShellFolderModel::PathRole).toString(), QString::fromStdString(m_card));
}

TEST_F(ShellTreeOnFakeSystem, FolderChildrenAreSubfoldersOnlySortedWithLinksMarked) {
    namespace fs = std::filesystem;
    for (const char* name : {"b photos", "A music", ".hidden", "empty", "c/deeper"}) fs::create_directories(m_data + "/" + name);
    WriteText(m_data + "/notes.txt", "x");
    ASSERT_EQ(::mkfifo((m_data + "/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(m_data + "/c", m_data + "/linked");
    fs::create_symlink(m_data + "/notes.txt", m_data + "/file link");
    fs::create_symlink(m_data + "/nowhere", m_data + "/dangling");

    std::vector<QString> chosen;
    m_tree.SetSelectionCallback([&](const QString& path) { chosen.push_back(path); });
    m_tree.Refresh();
    m_tree.ExpandDrivesFolder();
    const QModelIndex data = m_tree.ChildNamed(m_tree.Model()->DrivesIndex(), QString::fromStdString(m_data));
    ASSERT_TRUE(data.isValid());
    m_tree.expand(data);
    // Hidden folders are in, the FIFO (which was never opened, or this would hang), files and
    // links to files or to nothing are out; names sort without regard to case.
    const std::vector<QString> expected = {QStringLiteral(".hidden"), QStringLiteral("A music"),
                                           QStringLiteral("b photos"), QStringLiteral("c"),
                                           QStringLiteral("empty"),   QStringLiteral("linked")};
    EXPECT_EQ(ChildTexts(data), expected);
    const QModelIndex linked = m_tree.ChildNamed(data, QStringLiteral("linked"));
    EXPECT_TRUE(linked.data(ShellFolderModel::LinkRole).toBool());
    EXPECT_FALSE(m_tree.ChildNamed(data, QStringLiteral("c")).data(ShellFolderModel::LinkRole).toBool());
    EXPECT_FALSE(linked.data(Qt::DecorationRole).value<QIcon>().isNull());
    // The link is followed: its children are those of the folder it names.
    m_tree.expand(linked);
    EXPECT_EQ(ChildTexts(linked), std::vector<QString>{QStringLiteral("deeper")});

    // A folder without subfolders keeps its button until it is expanded, then loses it.
    const QModelIndex empty = m_tree.ChildNamed(data, QStringLiteral("empty"));
    EXPECT_TRUE(m_tree.Model()->hasChildren(empty));
    m_tree.expand(empty);
    EXPECT_FALSE(m_tree.Model()->hasChildren(empty));
    EXPECT_FALSE(m_tree.isExpanded(empty));
    EXPECT_EQ(m_tree.Model()->rowCount(empty), 0);

    // Selecting an item hands its path to the callback; the drives item, which has none, gives
    // its name.
    m_tree.setCurrentIndex(m_tree.ChildNamed(data, QStringLiteral("b photos")));
    m_tree.setCurrentIndex(m_tree.Model()->DrivesIndex());
    EXPECT_EQ(chosen, (std::vector<QString>{QString::fromStdString(m_data + "/b photos"), QStringLiteral("Drives")}));

    // Refresh rebuilds the tree: the drives item is unread again.
    m_tree.Refresh();
    EXPECT_EQ(m_tree.Model()->rowCount(m_tree.Model()->DrivesIndex()), 0);
}

TEST_F(ShellTreeOnFakeSystem, AClickOnAFolderSelectsIt) {
    std::filesystem::create_directories(m_data + "/Pictures");
    QString chosen;
    m_tree.SetSelectionCallback([&](const QString& path) { chosen = path; });
    m_tree.Refresh();
    m_tree.ExpandDrivesFolder();
    const QModelIndex data = m_tree.ChildNamed(m_tree.Model()->DrivesIndex(), QString::fromStdString(m_data));
    m_tree.expand(data);
    m_tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_tree));
    m_tree.doItemsLayout();
    const QModelIndex pictures = m_tree.ChildNamed(data, QStringLiteral("Pictures"));
    const QRect at = m_tree.visualRect(pictures);
    ASSERT_TRUE(at.isValid());
    QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(chosen, QString::fromStdString(m_data + "/Pictures"));
}

}  // namespace
