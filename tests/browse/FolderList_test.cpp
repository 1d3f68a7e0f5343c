#include "browse/FolderList.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCollator>
#include <QTemporaryDir>

#include "app/PathBytes.h"
#include "browse/AsciiCollation.h"
#include "browse/NetworkFolder.h"

namespace {

void touch(const QString &path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

QStringList fileNames(const QStringList &paths) {
    QStringList out;
    for (const QString &p : paths) out << QFileInfo(p).fileName();
    return out;
}

class FolderListTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }
    QString dir() const { return tmp_.path(); }
    QString at(const QString &name) const { return tmp_.filePath(name); }
    void touchAll(const QStringList &names) {
        for (const QString &n : names) touch(at(n));
    }
    QTemporaryDir tmp_;
};

struct OrderCase {
    const char *name;
    bool network;
    QStringList files;     // created in this order
    QStringList expected;  // listing order
};

class FolderListOrderTest : public FolderListTest, public testing::WithParamInterface<OrderCase> {};

TEST_P(FolderListOrderTest, ListingOrder) {
    const OrderCase &c = GetParam();
    touchAll(c.files);
    TFolderList list;
    const bool network = c.network;
    list.SetNetworkProbe([network](const QString &) { return network; });
    EXPECT_EQ(fileNames(list.List(dir())), c.expected);
}

const OrderCase kOrderCases[] = {
    {"local_numbers_by_value", false,
     {"img10.jpg", "img2.jpg", "img1.jpg", "img100.png", "img20.gif"},
     {"img1.jpg", "img2.jpg", "img10.jpg", "img20.gif", "img100.png"}},
    {"local_case_insensitive", false,
     {"Beta.jpg", "alpha.jpg", "ALPHA2.jpg", "gamma.JPG"},
     {"alpha.jpg", "ALPHA2.jpg", "Beta.jpg", "gamma.JPG"}},
    {"local_accents_collate_with_base_letter", false,
     {"zebra.jpg", "école.jpg", "eagle.jpg", "ezra.jpg"},
     {"eagle.jpg", "école.jpg", "ezra.jpg", "zebra.jpg"}},
    {"local_numbers_inside_names", false,
     {"trip 2 day 10.jpg", "trip 2 day 9.jpg", "trip 10 day 1.jpg"},
     {"trip 2 day 9.jpg", "trip 2 day 10.jpg", "trip 10 day 1.jpg"}},
    {"network_numbers_by_character", true,
     {"img2.jpg", "img10.jpg", "img1.jpg"},
     {"img1.jpg", "img10.jpg", "img2.jpg"}},
    {"network_case_insensitive", true,
     {"b.jpg", "A.jpg", "c.JPG", "B2.jpg"},
     {"A.jpg", "b.jpg", "B2.jpg", "c.JPG"}},
    {"names_equal_but_for_case_keep_one_order", false,
     {"a.jpg", "A.jpg"},
     {"A.jpg", "a.jpg"}},
};

INSTANTIATE_TEST_SUITE_P(Folders, FolderListOrderTest, testing::ValuesIn(kOrderCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(FolderListTest, ListsOnlyRegularPictureFilesHiddenIncluded) {
    touchAll({"b.png", ".hidden.jpg", "notes.txt", "noext", "c.JPG"});
    ASSERT_TRUE(QDir(dir()).mkdir("folder.jpg"));
    ASSERT_TRUE(QFile::link(at("b.png"), at("link.png")));
    ASSERT_TRUE(QFile::link(at("gone.png"), at("dangling.png")));
    ASSERT_EQ(mkfifo(QFile::encodeName(at("pipe.gif")).constData(), 0600), 0);

    TFolderList list;
    list.SetNetworkProbe([](const QString &) { return false; });
    const QStringList paths = list.List(dir());
    EXPECT_EQ(fileNames(paths), (QStringList{".hidden.jpg", "b.png", "c.JPG", "link.png"}));
    for (const QString &p : paths) EXPECT_EQ(QFileInfo(p).absolutePath(), dir());
}

TEST_F(FolderListTest, TrailingSlashAndMissingFolder) {
    touchAll({"x.bmp"});
    TFolderList list;
    EXPECT_EQ(list.List(dir() + "/"), QStringList{at("x.bmp")});
    EXPECT_EQ(TFolderList().List(dir() + "//"), QStringList{at("x.bmp")});
    EXPECT_TRUE(list.List(at("missing")).isEmpty());
    EXPECT_TRUE(list.List(QString()).isEmpty());
}

TEST_F(FolderListTest, EmptyFolderGivesEmptyList) {
    touchAll({"a.txt"});
    TFolderList list;
    EXPECT_TRUE(list.List(dir()).isEmpty());
}

// Nothing watches folders yet, so no earlier listing is known to be fresh:
// a folder opened again shows the files added and removed since.
TEST_F(FolderListTest, SameFolderListedAgainShowsItsChanges) {
    touchAll({"1.jpg", "2.jpg"});
    for (bool network : {false, true}) {
        SCOPED_TRACE(network);
        TFolderList list;
        list.SetNetworkProbe([network](const QString &) { return network; });
        EXPECT_EQ(list.List(dir()), (QStringList{at("1.jpg"), at("2.jpg")}));
        touchAll({"3.jpg"});
        ASSERT_TRUE(QFile::remove(at("1.jpg")));
        EXPECT_EQ(list.List(dir() + "/"), (QStringList{at("2.jpg"), at("3.jpg")}));
        touchAll({"1.jpg"});
        ASSERT_TRUE(QFile::remove(at("3.jpg")));
    }
}

TEST(FolderListFresh, OnlyAWatchThatSawNoChangeKeepsAListingFresh) {
    EXPECT_TRUE(TFolderList::ListingStillFresh(true, false));
    EXPECT_FALSE(TFolderList::ListingStillFresh(true, true));
    EXPECT_FALSE(TFolderList::ListingStillFresh(false, false));
    EXPECT_FALSE(TFolderList::ListingStillFresh(false, true));
}

// The check runs between entries and once more before sorting; a cancelled
// listing is empty.
TEST_F(FolderListTest, ListingStopsWhenCancelled) {
    QStringList names;
    for (int i = 0; i < 50; ++i) names << QStringLiteral("p%1.jpg").arg(i);
    touchAll(names);
    TFolderList list;
    list.SetNetworkProbe([](const QString &) { return false; });
    int asked = 0;
    const auto afterTen = [&asked] { return ++asked > 10; };
    EXPECT_EQ(TFolderList::EnumeratePictures(dir(), afterTen).size(), 10);
    asked = 0;
    EXPECT_TRUE(list.List(dir(), afterTen).isEmpty());
    EXPECT_EQ(asked, 12);  // stopped at the eleventh entry, asked once more before sorting
    // Cancelled after the last entry was read: no sorting, nothing returned.
    int entries = 0;
    const auto beforeSorting = [&entries] { return ++entries > 52; };  // 50 files, "." and ".."
    EXPECT_TRUE(list.List(dir(), beforeSorting).isEmpty());
    EXPECT_EQ(list.List(dir(), [] { return false; }).size(), 50);
}

TEST_F(FolderListTest, AnotherFolderReplacesTheKeptEnumeration) {
    ASSERT_TRUE(QDir(dir()).mkdir("a"));
    ASSERT_TRUE(QDir(dir()).mkdir("b"));
    touchAll({"a/1.jpg", "b/1.jpg", "b/2.jpg"});
    TFolderList list;
    list.SetNetworkProbe([](const QString &) { return false; });
    EXPECT_EQ(list.List(at("a")).size(), 1);
    EXPECT_EQ(list.List(at("b")).size(), 2);
    touchAll({"a/2.jpg"});
    EXPECT_EQ(list.List(at("a")).size(), 2);  // not the enumeration of "a" from before "b"
}

struct MountCase {
    const char *name;
    const char *path;
    const char *type;
};

// A mount table with nested mounts, an escaped space and an optional field.
const char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:26 / /home rw shared:2 - ext4 /dev/sda2 rw\n"
    "41 30 0:40 / /home/u/remote rw,nosuid - fuse.sshfs u@host:/srv rw,user_id=1000\n"
    "42 30 0:41 / /home/u/my\\040share rw - cifs //nas/share rw\n"
    "43 30 0:42 / /home/u/usb rw - fuseblk /dev/sdb1 rw\n"
    "44 41 0:43 / /home/u/remote/inner rw - tmpfs tmpfs rw\n"
    "malformed line\n"
    "45 30 0:44 / /home/u/nodash rw ext4 /dev/x rw\n";

const MountCase kMountCases[] = {
    {"root", "/etc/x", "ext4"},
    {"nested_home", "/home/u/pics", "ext4"},
    {"sshfs_mount_point", "/home/u/remote", "fuse.sshfs"},
    {"below_sshfs", "/home/u/remote/a/b", "fuse.sshfs"},
    {"mount_inside_sshfs", "/home/u/remote/inner/x", "tmpfs"},
    {"name_prefix_is_not_parent", "/home/u/remoteX", "ext4"},
    {"escaped_space", "/home/u/my share/p", "cifs"},
    {"line_without_separator_ignored", "/home/u/nodash", "ext4"},
};

class MountTypeTest : public testing::TestWithParam<MountCase> {};

TEST_P(MountTypeTest, LongestMountPointWins) {
    EXPECT_EQ(MountFsTypeOf(QByteArray(kMountInfo), QByteArray(GetParam().path)),
              QByteArray(GetParam().type));
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountTypeTest, testing::ValuesIn(kMountCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(NetworkFsType, KnownKinds) {
    for (const char *t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.rclone", "9p"})
        EXPECT_TRUE(IsNetworkFsType(t)) << t;
    for (const char *t : {"ext4", "btrfs", "tmpfs", "fuseblk", "fuse.ntfs-3g", "fuse", ""})
        EXPECT_FALSE(IsNetworkFsType(t)) << t;
    EXPECT_EQ(MountFsTypeOf("", "/x"), QByteArray());
}

// Names that are not UTF-8 are listed under their own bytes. A GBK name and a
// stray byte that Qt's decoding would both turn into U+FFFD stay apart from a
// name that really holds U+FFFD, and natural order works on the held form.
TEST_F(FolderListTest, NamesThatAreNotUtf8KeepTheirBytes) {
    const QByteArray folder = QFile::encodeName(dir()) + "/\xCD\xBC\xC6\xAC";  // "图片" in GBK
    const QList<QByteArray> names = {"a.png", "\xC4\xE3\xBA\xC3.png", "\xEF\xBF\xBD.png", "\xFF.png",
                                     "img10\xFF.jpg", "img2\xFF.jpg", "\xFF.txt"};
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    for (const QByteArray &n : names) {
        const int fd = ::open((folder + '/' + n).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << n.toHex().constData();
        ::close(fd);
    }
    struct Cleanup {
        QByteArray folder;
        QList<QByteArray> names;
        ~Cleanup() {
            for (const QByteArray &n : names) ::unlink((folder + '/' + n).constData());
            ::rmdir(folder.constData());
        }
    } cleanup{folder, names};

    TFolderList list;
    list.SetNetworkProbe([](const QString &) { return false; });
    const QStringList paths = list.List(PathBytes::FromBytes(folder));
    QList<QByteArray> listed;
    for (const QString &p : paths) listed << PathBytes::ToBytes(p);
    ASSERT_EQ(listed.size(), 6);
    for (const QByteArray &n : names.mid(0, 6)) EXPECT_TRUE(listed.contains(folder + '/' + n)) << n.toHex().constData();
    EXPECT_LT(listed.indexOf(folder + "/img2\xFF.jpg"), listed.indexOf(folder + "/img10\xFF.jpg"));
}

}  // namespace

// The order of printable ASCII names without the collator must be the
// collator's own: random names rich in what orders differently (marks,
// digits with leading zeros, case, names that are prefixes of others), for
// both kinds of folder and the locales that take that path.
TEST(AsciiCollationOrder, SameOrderAsTheCollator) {
    const QString alphabet = QStringLiteral(" _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789aAbBzZmM");
    quint32 seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    QStringList names;
    for (int i = 0; i < 1500; ++i) {
        QString n;
        const int len = 1 + int(next() % 9);
        for (int k = 0; k < len; ++k) n += alphabet[qsizetype(next() % quint32(alphabet.size()))];
        names << n << n + QStringLiteral("0") << QStringLiteral("0") + n;
    }
    names << "img2.jpg" << "img02.jpg" << "img10.jpg" << "img0.jpg" << "img00.jpg" << "img.jpg" << "IMG_1.JPG";
    ASSERT_TRUE(AsciiCollation::Covers(names));
    for (const QLocale &locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Chinese, QLocale::China)}) {
        ASSERT_TRUE(AsciiCollation::LocaleUsesRootOrder(locale));
        for (const bool numeric : {true, false}) {
            QCollator collator(locale);
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            collator.setNumericMode(numeric);
            int mismatches = 0;
            for (qsizetype i = 0; i + 1 < names.size() && mismatches < 5; ++i) {
                for (const qsizetype j : {i + 1, qsizetype(next() % quint32(names.size()))}) {
                    const int want = collator.compare(names[i], names[j]);
                    const int got = AsciiCollation::Key(names[i], numeric).compare(AsciiCollation::Key(names[j], numeric));
                    if ((want > 0) != (got > 0) || (want < 0) != (got < 0)) {
                        ++mismatches;
                        ADD_FAILURE() << locale.name().toStdString() << (numeric ? " numeric: " : " plain: \"")
                                      << names[i].toStdString() << "\" vs \"" << names[j].toStdString()
                                      << "\": collator " << want << ", keys " << got;
                    }
                }
            }
        }
    }
}

TEST(AsciiCollationOrder, OtherNamesAndLocalesGoToTheCollator) {
    EXPECT_FALSE(AsciiCollation::Covers({"a.jpg", QStringLiteral("照片.jpg")}));
    EXPECT_FALSE(AsciiCollation::Covers({QStringLiteral("a\tb.jpg")}));
    EXPECT_FALSE(AsciiCollation::Covers({QString(300, u'7') + ".jpg"}));
    // Danish sorts "aa" as its last letter.
    EXPECT_FALSE(AsciiCollation::LocaleUsesRootOrder(QLocale(QLocale::Danish, QLocale::Denmark)));
}
