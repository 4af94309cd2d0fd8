/*
 * Exercises the virtual file system, which finds one name among loose files in search folders, ZIP
 * archives and group files, and reads it through numbered handles. Each test writes its files into
 * the folder dir, adds archives or groups where needed, and then checks opening, seeking,
 * whole-file reads, file identity or directory listings. Search folders, groups, handles, the path
 * mode, the mod folder and the map callbacks are process-wide state, so the order of calls within
 * a test matters. The last test uses up the handles and expects the process to end.
 */
#include "engine/files/grp.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs.h"
#include "engine/files/zip.h"
#include "tests/support/bounds_testutil.h"
#include "tests/support/files_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace filestest;

namespace {

// The fixture provides dir, a folder that is already searched, so a file written there can be
// opened by its bare name.
class VfsTest : public SearchDirTest {};

// Lays out a group file: a 12-byte signature and the entry count, then a 12-byte name and a size
// for each entry, then the contents. No offsets are stored, so an entry's place follows from the
// sizes before it and both loops must keep the same order.
std::vector<uint8_t> grpBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    Bytes b;
    b.raw("Quendravilix").u32(uint32_t(entries.size()));
    for (auto& [name, data] : entries)
        b.text(name, 12).u32(uint32_t(data.size()));
    for (auto& [name, data] : entries)
        b.raw(data);
    return b.data;
}

// Reads from the current position and leaves the handle open. The small buffer makes longer texts
// take several reads. An error ends the loop just like the end of the file, so it shows up as a
// short text.
std::string readAll(VfsHandle handle) {
    std::string text;
    char buffer[7];
    int32_t n;
    while ((n = vfs_read(handle, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

TEST_F(VfsTest, HandlesComeFromTheTopAndAreReused) {
    writeFile(dir + "/a.txt", std::string("alpha"));
    EXPECT_EQ(vfs_open(nullptr, 0), -1);
    std::vector<VfsHandle> handles;
    for (int i = 0; i < 30; ++i)
        handles.push_back(vfs_open("a.txt", 0));
    // There are 64 handles, given out from 63 down, so the thirtieth is 63 - 29 = 34.
    EXPECT_EQ(handles.front(), 63);
    EXPECT_EQ(handles.back(), 34);
    vfs_close(40);
    // Handles 34 to 63 are taken apart from 40, so the highest free one is 40 and not 33.
    EXPECT_EQ(vfs_open("a.txt", 0), 40);
    EXPECT_EQ(vfs_open("missing.txt", 0), -1);
    vfs_close(-1);
    vfs_close(5); // a free handle: nothing happens
}

TEST_F(VfsTest, LooseFileReadsSeeksAndMeasures) {
    writeFile(dir + "/Data.TXT", std::string("0123456789"));
    // The tries are "data.txt" and "DATA.TXT", and neither is "Data.TXT". This needs a file system
    // that tells case apart.
    const VfsHandle handle = vfs_open("data.txt", 0); // found through the upper-cased variant? no: exact
    EXPECT_EQ(handle, -1) << "names of loose files are tried unchanged, lower- and upper-cased only";
    const VfsHandle exact = vfs_open("Data.TXT", 0);
    ASSERT_GE(exact, 0);
    EXPECT_EQ(vfs_isZipHandle(exact), 0);
    EXPECT_EQ(vfs_length(exact), 10);
    // Mode 2 counts from the end: 10 - 3 = 7.
    EXPECT_EQ(vfs_seek(exact, -3, 2), 7);
    EXPECT_EQ(vfs_tell(exact), 7);
    EXPECT_EQ(readAll(exact), "789");
    vfs_close(exact);
    writeFile(dir + "/upper.txt", std::string("u"));
    EXPECT_GE(vfs_open("UPPER.TXT", 0), 0) << "the lower-cased variant finds a lower-case file";
}

// The buffer is shared by all whole-file reads, so its text has to be checked before the next read
// replaces it.
TEST_F(VfsTest, WholeFileReadReturnsTheBytesReadAndTerminates) {
    writeFile(dir + "/text.cfg", std::string("bind x y\n"));
    EXPECT_EQ(vfs_readWholeFileByName("text.cfg"), 9);
    EXPECT_STREQ(reinterpret_cast<char*>(vfs_wholeFileBuffer), "bind x y\n");
    writeFile(dir + "/empty.cfg", std::string());
    EXPECT_EQ(vfs_readWholeFileByName("empty.cfg"), 0);
    // The terminator is written even when nothing was read, so text of the earlier file does not
    // show through.
    EXPECT_EQ(vfs_wholeFileBuffer[0], 0);
    // A missing file gives 0 just like an empty one; by name the two cannot be told apart.
    EXPECT_EQ(vfs_readWholeFileByName("nothing.cfg"), 0);
    // From the current position: the rest of the file, not its length.
    const VfsHandle handle = vfs_open("text.cfg", 0);
    ASSERT_GE(handle, 0);
    // Skips "bind ", which leaves the four bytes "x y" and the newline.
    vfs_seek(handle, 5, 0);
    EXPECT_EQ(vfs_readWholeFile(handle), 4);
    EXPECT_STREQ(reinterpret_cast<char*>(vfs_wholeFileBuffer), "x y\n");
    vfs_close(handle);
}

// Whole-file reads refuse a file over the limit with a message, also one of 2 GiB and more whose length
// 32 bits cannot hold (sparse files: no disk is used), rather than reading it as an empty file.
TEST_F(VfsTest, WholeFileReadsRefuseFilesTooLargeEvenPast32Bits) {
    LogCapture log{LOG_ERROR};
    log.attach();
    const std::vector<uint8_t> head = {'a', 'b', 'c'};
    // The lengths are one byte over the limit, the largest value vfs_length can return, the first
    // one beyond it, and 4 GiB plus 3. Cut to 32 bits the last would be 3, the same as a small
    // file holding just the three head bytes.
    for (const int64_t length :
         {int64_t(VFS_WHOLE_FILE_MAX) + 1, int64_t(INT32_MAX), int64_t(1) << 31, (int64_t(1) << 32) + 3}) {
        SCOPED_TRACE(length);
        // Messages are counted for each length, so those of the previous round must go first.
        log.clear();
        ASSERT_EQ(boundstest::writeSparseFile(dir + "/huge.bin", head, length), 0);
        const VfsHandle handle = vfs_open("huge.bin", 0);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(vfs_length64(handle), length);
        // The 32-bit length reports -1 when the true one does not fit, while vfs_length64 gives it
        // in full.
        EXPECT_EQ(vfs_length(handle), length > INT32_MAX ? -1 : int32_t(length));
        EXPECT_EQ(vfs_readWholeFile(handle), -1);
        vfs_close(handle);
        EXPECT_EQ(vfs_readWholeFileByName("huge.bin"), -1);
        // Two messages are due, one from the read by handle and one from the read by name.
        EXPECT_EQ(log.count("A file of " + std::to_string(length) +
                            " bytes is too large to read whole (the limit is " +
                            std::to_string(VFS_WHOLE_FILE_MAX) + " bytes)."),
                  2);
    }
    EXPECT_EQ(vfs_length64(-1), -1);
    EXPECT_EQ(vfs_length64(7), -1) << "a free handle";
}

TEST_F(VfsTest, FoldersAreNotOpenedAsFiles) {
    ASSERT_EQ(mkdir((dir + "/maps").c_str(), 0700), 0);
    EXPECT_EQ(vfs_open("maps", 0), -1);
    char* path = nullptr;
    EXPECT_EQ(vfs_findInSearchDirs("maps", &path), -1);
    // A folder counts as a missing file here, so the result is 0 and not the -1 of a file that is
    // too large.
    EXPECT_EQ(vfs_readWholeFileByName("maps"), 0);
}

TEST_F(VfsTest, SearchFoldersAndNames) {
    // Adding a search folder gives -2 for a path that does not exist, -1 for one that is not a
    // folder, and 0 on success.
    EXPECT_EQ(vfs_addSearchDir((dir + "/none").c_str(), 0), -2);
    writeFile(dir + "/plain", std::string("x"));
    EXPECT_EQ(vfs_addSearchDir((dir + "/plain").c_str(), 0), -1);
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
    writeFile(dir + "/sub/deep.txt", std::string("deep"));
    // The second argument marks the folder, and vfs_removeSearchDirs takes the same number to
    // remove it again. The trailing slash must not show up doubled in the paths found.
    ASSERT_EQ(vfs_addSearchDir((dir + "/sub/").c_str(), 2), 0);
    char* path = nullptr;
    ASSERT_EQ(vfs_findInSearchDirs("//deep.txt", &path), 0);
    EXPECT_EQ(std::string(path), dir + "/sub/deep.txt");
    // The path found is allocated for the caller, who must free it before the variable is used
    // again.
    memory_free(path);
    ASSERT_EQ(vfs_findInSearchDirs("sub/../sub/./deep.txt", &path), 0) << "the path is cleaned";
    memory_free(path);
    vfs_removeSearchDirs(2);
    // A null path pointer just asks whether the file is there. The folder dir is still searched,
    // but it holds deep.txt one level further down.
    EXPECT_EQ(vfs_findInSearchDirs("deep.txt", nullptr), -1);
    // With pathsearchmode set, the name is tried as given first (an absolute path works).
    pathsearchmode = 1;
    ASSERT_EQ(vfs_findInSearchDirs((dir + "/sub/deep.txt").c_str(), &path), 0);
    memory_free(path);
}

// One name held by a loose file, a ZIP archive and two group files: each search mode finds it where the
// search order says, and the mod folder goes before all of them.
TEST_F(VfsTest, SearchOrderAcrossModesAndTheModFolder) {
    // The digits make the name one that is unlikely to exist in any other folder searched.
    const std::string name = "order13.txt";
    ASSERT_EQ(writeFile(dir + "/" + name, std::string("loose")), 0);
    ASSERT_EQ(writeFile(dir + "/first.grp", grpBytes({{"ORDER13.TXT", "group 0"}})), 0);
    // One group holds the name twice in different case, which shows later that the last matching
    // entry wins.
    ASSERT_EQ(writeFile(dir + "/second.grp",
                        grpBytes({{"order13.txt", "group 1 (old)"}, {"ORDER13.TXT", "group 1"}})),
              0);
    ASSERT_EQ(
        runPython(dir, "import zipfile\nzipfile.ZipFile('a.zip', 'w').writestr('order13.txt', 'zip')").status,
        0);
    // The result is the group's number, counted from 0 in the order added. Mode 1 below depends on
    // first.grp being group 0.
    ASSERT_EQ(vfs_addGroupFile("first.grp"), 0);
    ASSERT_EQ(vfs_addGroupFile("second.grp"), 1);
    ASSERT_GE(vfs_addGroupFile("a.zip"), 0);
    // Gives the contents, or "(none)" if the open fails, and closes the handle, so each check
    // shows which source won.
    const auto openAndRead = [](const std::string& file, int mode, bool modFolder = false) {
        const VfsHandle handle =
            modFolder ? vfs_openInModDir(file.c_str(), mode) : vfs_open(file.c_str(), mode);
        if (handle < 0) return std::string("(none)");
        const std::string text = readAll(handle);
        vfs_close(handle);
        return text;
    };
    EXPECT_EQ(openAndRead(name, 0), "loose");
    EXPECT_EQ(openAndRead(name, 1), "group 0") << "mode 1 looks at group 0 alone";
    EXPECT_EQ(openAndRead(name, 2), "zip") << "mode 2 never takes loose files";
    EXPECT_EQ(openAndRead(name, 0x200), "loose") << "only the low byte of the mode counts";
    // The mod folder's copy goes first, in every mode; without one there the usual search runs.
    ASSERT_EQ(mkdir((dir + "/mod").c_str(), 0700), 0);
    ASSERT_EQ(writeFile(dir + "/mod/" + name, std::string("mod")), 0);
    strcpy(vfs_modDir, "mod"); // found through the search folders, like any name
    EXPECT_EQ(openAndRead(name, 0, true), "mod");
    // The mod folder has no first.grp, so the usual search finds it: 16 bytes of header, 16 for
    // one entry and 7 of contents.
    EXPECT_EQ(openAndRead("first.grp", 0, true).size(), 32u + 7u);
    // A lone slash means that no mod folder is set.
    strcpy(vfs_modDir, "/");
    EXPECT_EQ(openAndRead(name, 0, true), "loose");
    // Without the loose file mode 0 takes the archive; without the archive member, the newest group and
    // its last matching entry.
    ASSERT_EQ(unlink((dir + "/" + name).c_str()), 0);
    // The sources are taken away one by one, so each answer shows the next in the search order.
    EXPECT_EQ(openAndRead(name, 0), "zip");
    EXPECT_EQ(openAndRead("ORDER13.TXT", 1), "group 0");
    // Drops the ZIP archive but leaves both group files in place.
    archive_reset();
    EXPECT_EQ(openAndRead(name, 0), "group 1");
    EXPECT_EQ(openAndRead(name, 2), "group 1");
    // Group 0 answers in mode 1 even though the newer group holds the name too.
    EXPECT_EQ(openAndRead(name, 1), "group 0");
}

TEST_F(VfsTest, NameKeysFoldSpellingsOfOneName) {
    // A key is upper case, without leading slashes and with "." and ".." worked out. In
    // "x/y/../../a.def" the two steps up cancel y and x; a step up from the top, as in "../a.def",
    // is dropped.
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"a.def", "A.DEF"},
        {"./a.def", "A.DEF"},
        {"././A.Def", "A.DEF"},
        {"a/../a.def", "A.DEF"},
        {".//a.def", "A.DEF"},
        {"///a.def", "A.DEF"},
        {"x/y/../../a.def", "A.DEF"},
        {"sub/a.def", "SUB/A.DEF"},
        {"../a.def", "A.DEF"},
        {"a.def.def", "A.DEF.DEF"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char key[64];
        vfs_nameKey(c.name, key, sizeof key);
        EXPECT_STREQ(key, c.key) << c.name;
    }
    char small[4];
    // The size includes the terminator, so four bytes hold three characters and a longer name is
    // cut.
    vfs_nameKey("abcdef", small, sizeof small);
    EXPECT_STREQ(small, "ABC");
}

TEST_F(VfsTest, IdentityTellsOneFileFromAnother) {
    // Equal length and contents on purpose: an identity built from those would take the two files
    // for one.
    ASSERT_EQ(writeFile(dir + "/one.txt", std::string("12345")), 0);
    ASSERT_EQ(writeFile(dir + "/two.txt", std::string("12345")), 0);
    ASSERT_EQ(symlink((dir + "/one.txt").c_str(), (dir + "/link.txt").c_str()), 0);
    // These entries also agree in length and contents, and even share the group file, so their
    // place in the group has to count.
    ASSERT_EQ(writeFile(dir + "/g.grp", grpBytes({{"INGROUP.TXT", "abc"}, {"OTHER.TXT", "abc"}})), 0);
    ASSERT_EQ(vfs_addGroupFile("g.grp"), 0);
    VfsFileIdentity one, oneAgain, link, two, inGroup, inGroupAgain, other, none;
    ASSERT_EQ(vfs_identify("one.txt", &one), 0);
    // There is no folder x: the path is worked out as text before the disk is asked, and the
    // lower-cased name then matches.
    ASSERT_EQ(vfs_identify("./x/../ONE.TXT", &oneAgain), 0);
    // The link leads to the same file on disk, so its identity must equal that of one.txt.
    ASSERT_EQ(vfs_identify("link.txt", &link), 0);
    ASSERT_EQ(vfs_identify("two.txt", &two), 0);
    ASSERT_EQ(vfs_identify("ingroup.txt", &inGroup), 0);
    ASSERT_EQ(vfs_identify("/INGROUP.TXT", &inGroupAgain), 0);
    ASSERT_EQ(vfs_identify("other.txt", &other), 0);
    EXPECT_EQ(vfs_identify("absent.txt", &none), -1);
    EXPECT_EQ(one.kind, VFS_IDENTITY_OS);
    EXPECT_EQ(one.length, 5);
    EXPECT_EQ(inGroup.kind, VFS_IDENTITY_GROUP);
    EXPECT_EQ(inGroup.length, 3);
    // A failed call still fills in the identity, with a kind that equals nothing, not even itself.
    EXPECT_EQ(none.kind, VFS_IDENTITY_NONE);
    EXPECT_TRUE(vfs_sameIdentity(one, oneAgain));
    EXPECT_TRUE(vfs_sameIdentity(one, link));
    EXPECT_FALSE(vfs_sameIdentity(one, two));
    EXPECT_TRUE(vfs_sameIdentity(inGroup, inGroupAgain));
    EXPECT_FALSE(vfs_sameIdentity(inGroup, other));
    EXPECT_FALSE(vfs_sameIdentity(none, none)); // nothing known is nothing the same
    // With one handle left, identifying takes it (handle 0) and gives it back.
    VfsHandle others[VFS_MAX_OPEN_FILES - 1];
    for (VfsHandle& handle : others)
        ASSERT_GE(handle = vfs_open("two.txt", 0), 1);
    VfsFileIdentity last;
    EXPECT_EQ(vfs_identify("one.txt", &last), 0);
    EXPECT_TRUE(vfs_sameIdentity(one, last));
    for (const VfsHandle handle : others)
        vfs_close(handle);
    // Identifying leaves no handle open: 64 more opens still succeed.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(vfs_identify("one.txt", &one), 0);
    VfsHandle handles[VFS_MAX_OPEN_FILES];
    for (VfsHandle& handle : handles)
        ASSERT_GE(handle = vfs_open("one.txt", 0), 0);
    for (const VfsHandle handle : handles)
        vfs_close(handle);
}

TEST_F(VfsTest, OpenInSearchDirsGivesADescriptorOfTheNewestFolder) {
    const std::string older = dir + "/older", newer = dir + "/newer";
    ASSERT_EQ(mkdir(older.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(newer.c_str(), 0700), 0);
    ASSERT_EQ(writeFile(older + "/both13.cfg", std::string("older")), 0);
    // The older folder holds the exact spelling and this one just the upper-cased one. An answer
    // of "newer" therefore shows that the order of folders counts before the order of spellings.
    ASSERT_EQ(writeFile(newer + "/BOTH13.CFG", std::string("newer")), 0);
    ASSERT_EQ(writeFile(older + "/only13.cfg", std::string("only")), 0);
    // Both folders get the same number, so one call removes them together at the end.
    ASSERT_EQ(vfs_addSearchDir(older.c_str(), 4), 0);
    ASSERT_EQ(vfs_addSearchDir(newer.c_str(), 4), 0);
    // The result is a plain system descriptor, not a VfsHandle, so it is read and closed with the
    // system's own calls.
    const auto readDescriptor = [](const char* file, int flags) {
        const int fd = vfs_openInSearchDirs(file, flags, 0);
        if (fd < 0) return std::string("(none)");
        // Zeroed and read one byte short of its size, so the text is terminated whatever the
        // length read.
        char text[16] = {};
        const ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        return got < 0 ? std::string("(unreadable)") : std::string(text);
    };
    // The newest folder first, its upper-cased name matching; then the older folder.
    EXPECT_EQ(readDescriptor("both13.cfg", O_RDONLY), "newer");
    EXPECT_EQ(readDescriptor("only13.cfg", O_RDWR), "only");
    EXPECT_EQ(readDescriptor("none13.cfg", O_RDONLY), "(none)");
    EXPECT_EQ(readDescriptor("", O_RDONLY), "(none)");
    // The descriptor takes the flags given: one opened for writing writes.
    const int fd = vfs_openInSearchDirs("only13.cfg", O_WRONLY | O_APPEND, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "+", 1), 1);
    close(fd);
    EXPECT_EQ(readDescriptor("only13.cfg", O_RDONLY), "only+");
    vfs_removeSearchDirs(4);
    EXPECT_EQ(readDescriptor("only13.cfg", O_RDONLY), "(none)");
}

TEST_F(VfsTest, GroupEntrySeeksRefuseNegativePositions) {
    // B.DAT comes after A.DAT in the group, so a position before its start would land in the
    // contents of its neighbour.
    writeFile(dir + "/one.grp", grpBytes({{"A.DAT", "abcdef"}, {"B.DAT", "XYZ"}}));
    ASSERT_EQ(vfs_addGroupFile("one.grp"), 0);
    const VfsHandle handle = vfs_open("b.dat", 0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(vfs_length(handle), 3);
    EXPECT_EQ(vfs_seek(handle, -1, 0), -1);
    // 3 - 4 = -1, which is refused in the same way as a negative position counted from the start.
    EXPECT_EQ(vfs_seek(handle, -4, 2), -1);
    EXPECT_EQ(vfs_tell(handle), 0);
    EXPECT_EQ(readAll(handle), "XYZ") << "a refused seek leaves the position; reads stay in the entry";
    EXPECT_EQ(vfs_seek(handle, 10, 0), 10) << "past the end is allowed";
    char c;
    // Position 10 lies past the three bytes of the entry, so the read gives 0, the end of the
    // file, and not an error.
    EXPECT_EQ(vfs_read(handle, &c, 1), 0);
    // Seeking back from the end works from a position past it: 3 - 1 = 2, the place of "Z".
    EXPECT_EQ(vfs_seek(handle, -1, 2), 2);
    EXPECT_EQ(vfs_read(handle, &c, 1), 1);
    EXPECT_EQ(c, 'Z');
    vfs_closeGroupFiles();
    EXPECT_EQ(vfs_read(handle, &c, 1), -1) << "the handle was freed with its group";
}

TEST_F(VfsTest, ResetReturnsEverySettingToItsStart) {
    writeFile(dir + "/one.grp", grpBytes({{"A.DAT", "abcdef"}}));
    writeFile(dir + "/loose.txt", std::string("loose"));
    // Every setting is moved away from its start first, so the checks after the reset cannot pass
    // by chance.
    ASSERT_EQ(vfs_addGroupFile("one.grp"), 0);
    const VfsHandle entry = vfs_open("a.dat", 0);
    const VfsHandle loose = vfs_open("loose.txt", 0);
    ASSERT_EQ(entry, 63);
    ASSERT_EQ(loose, 62);
    // Makes the whole-file buffer exist, so there is something for the reset to release.
    ASSERT_EQ(vfs_readWholeFile(loose), 5);
    pathsearchmode = 1;
    strcpy(vfs_modDir, "mods");
    // Adding a group made the backslash fold to a slash.
    ASSERT_EQ(vfs_caseFold[uint8_t('\\')], '/');

    vfs_reset();
    EXPECT_EQ(pathsearchmode, 0);
    EXPECT_STREQ(vfs_modDir, "/");
    EXPECT_EQ(vfs_caseFold[uint8_t('\\')], '\\') << "the backslash folds to itself until a group is added";
    EXPECT_EQ(vfs_caseFold[uint8_t('q')], 'Q');
    // The buffer is gone after a reset, so a pointer kept from before must not be used.
    EXPECT_EQ(vfs_wholeFileBuffer, nullptr);
    EXPECT_EQ(vfs_wholeFileCapacity, 0);
    EXPECT_EQ(vfs_groupCount(), 0);
    EXPECT_EQ(vfs_groupEntries(0), nullptr);
    char c;
    // Both handles were left open; the reset frees handles of group entries and of loose files
    // alike.
    EXPECT_EQ(vfs_read(entry, &c, 1), -1);
    EXPECT_EQ(vfs_read(loose, &c, 1), -1);
    EXPECT_EQ(vfs_findInSearchDirs("loose.txt", nullptr), -1) << "the search folders are gone";
    // The folder has to be added again before anything in it can be found.
    ASSERT_EQ(vfs_addSearchDir(dir.c_str(), 1), 0);
    EXPECT_EQ(vfs_open("loose.txt", 0), 63) << "every handle is free again";
    EXPECT_EQ(vfs_addGroupFile("one.grp"), 0) << "groups are numbered from 0 again";
}

TEST_F(VfsTest, ListingMergesFolderZipAndGroupOnceEachSorted) {
    // The archive shares beta.txt with the folder and zeta.txt with the group, and holds one file
    // a level down. The entry "sub/" stands for the directory itself.
    ASSERT_EQ(runPython(dir, R"(
import zipfile
with zipfile.ZipFile('pack.zip', 'w') as z:
    z.writestr('zeta.txt', 'z')
    z.writestr('beta.txt', 'b from zip')
    z.writestr('sub/inner.txt', 'i')
    z.writestr('sub/', '')
    z.writestr('gamma.dat', 'g')
)")
                  .status,
              0);
    ASSERT_EQ(mkdir((dir + "/cwd").c_str(), 0700), 0);
    writeFile(dir + "/beta.txt", std::string("b from folder"));
    writeFile(dir + "/alpha.TXT", std::string("a"));
    writeFile(dir + "/other.bin", std::string("o"));
    // Two of the three names also exist elsewhere in another case, to test merging across sources.
    writeFile(dir + "/g.grp", grpBytes({{"DELTA.TXT", "d"}, {"BETA.TXT", "bg"}, {"ZETA.TXT", "zg"}}));
    // The first archive gets number 8, while group files are counted from 0.
    ASSERT_EQ(vfs_addGroupFile("pack.zip"), 8);
    ASSERT_EQ(vfs_addGroupFile("g.grp"), 0);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The listings run from an empty working directory, so whatever the starting one holds cannot
    // add names. The setting belongs to the process, hence the return to the saved path at the
    // end.
    ASSERT_EQ(chdir((dir + "/cwd").c_str()), 0);
    // The pattern ignores case, so "*.TXT" takes beta.txt and leaves out other.bin and gamma.dat.
    // The file inside sub is not on this level.
    FileListEntry* list = vfs_listDirectory("", "*.TXT", VFS_LIST_FILES);
    std::vector<std::pair<std::string, int>> got;
    for (FileListEntry* e = list; e; e = e->next) {
        got.emplace_back(e->name, e->source);
        if (e->next) {
            // The links must agree in both directions, since the listing can be walked either way.
            EXPECT_EQ(e->next->prev, e);
        }
    }
    vfs_freeListing(list);
    // The order ignores case, so DELTA.TXT falls between beta.txt and zeta.txt. Of equal names one
    // is kept: beta.txt from the folder before archive and group, zeta.txt from the archive before
    // the group.
    const std::vector<std::pair<std::string, int>> expected = {
        {"alpha.TXT", 2}, {"beta.txt", 2}, {"DELTA.TXT", VFS_SOURCE_GROUP}, {"zeta.txt", VFS_SOURCE_ZIP}};
    EXPECT_EQ(got, expected);

    // Directories: ".." and the archive's own directory entry one level down, nothing deeper.
    list = vfs_listDirectory("", "*", VFS_LIST_DIRS);
    got.clear();
    for (FileListEntry* e = list; e; e = e->next)
        got.emplace_back(e->name, e->kind);
    vfs_freeListing(list);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"cwd", 2}, {"sub", 2}}));
    // Names come back relative to the folder asked for, so the archive's "sub/inner.txt" is listed
    // as "inner.txt".
    list = vfs_listDirectory("sub/", "*", VFS_LIST_FILES);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->name, "inner.txt");
    EXPECT_EQ(list->source, VFS_SOURCE_ZIP);
    EXPECT_EQ(list->next, nullptr);
    vfs_freeListing(list);
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(VfsTest, ListingComparesCaseOnlyForFoldersOnceTheEditorRuns) {
    FileListEntry* list = nullptr;
    // The entry with the higher source number goes in first, so the check below shows that the
    // lower one replaces it.
    vfs_addListEntry(&list, "Map.map", 1, 2);
    vfs_addListEntry(&list, "map.map", 1, 1);
    EXPECT_EQ(list->next, nullptr) << "without the editor flag the names are one";
    EXPECT_EQ(list->source, 1);
    vfs_freeListing(list);
    // From here on the callback returns nonzero, which turns on comparing folder names by case.
    mapCalls.yaxInMap = [] { return 1; };
    list = nullptr;
    vfs_addListEntry(&list, "map.map", 1, 1);
    vfs_addListEntry(&list, "Map.map", 1, 2);
    // A name from a group is still compared without case, so it meets an entry already there and
    // adds no third node.
    vfs_addListEntry(&list, "MAP.MAP", 1, VFS_SOURCE_GROUP);
    ASSERT_NE(list->next, nullptr);
    // Upper case sorts before lower case, so the entry added second comes first.
    EXPECT_STREQ(list->name, "Map.map");
    EXPECT_STREQ(list->next->name, "map.map");
    EXPECT_EQ(list->next->next, nullptr);
    vfs_freeListing(list);
}

// The one-sort listing against one-by-one insertion (the plain definition of the order), on 10,000
// random names from a small alphabet so names repeat exactly and up to case; folder names first, then
// archive and group names, with and without the editor flag.
TEST_F(VfsTest, BuiltListingMatchesOneByOneInsertion) {
    // A fixed seed makes each run use the same names, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, so they are dropped.
        return seed >> 8;
    };
    // Eight characters picked with % 8, which leaves out the terminator. Names of one to five of
    // them repeat often, and the letters come in both cases.
    const char alphabet[] = "aAbB_.zZ";
    std::vector<std::string> names;
    std::vector<VfsListItem> items;
    for (int i = 0; i < 10000; ++i) {
        std::string name;
        for (int length = 1 + int(next() % 5); length > 0; --length)
            name += alphabet[next() % 8];
        names.push_back(name);
    }
    // A loop of its own, because the items point into the names: adding more strings could move
    // the vector's contents and leave those pointers dangling.
    for (int i = 0; i < 10000; ++i) {
        // The first 6000 items get a folder source from 1 to 4 and the rest come from an archive
        // or a group.
        const int source = i < 6000 ? 1 + int(next() % 4) : (next() & 1) ? VFS_SOURCE_ZIP : VFS_SOURCE_GROUP;
        items.push_back({names[i].c_str(), 1 + int(next() % 2), source});
    }
    for (const bool editor : {false, true}) {
        // The plus sign turns the lambda into a plain function pointer, which the conditional
        // needs to find a common type with nullptr.
        mapCalls.yaxInMap = editor ? +[] { return 1; } : nullptr;
        FileListEntry* reference = nullptr;
        for (const VfsListItem& item : items)
            vfs_addListEntry(&reference, item.name, item.kind, item.source);
        FileListEntry* built = vfs_buildListing(items.data(), items.size());
        int count = 0;
        // Both lists are walked in step. The walk stops at the end of the shorter one, and the two
        // null checks after it then prove that the lengths are equal.
        const FileListEntry *a = reference, *b = built, *previous = nullptr;
        for (; a && b; a = a->next, b = b->next, ++count) {
            ASSERT_STREQ(a->name, b->name) << "node " << count << " editor " << editor;
            ASSERT_EQ(a->kind, b->kind) << a->name;
            ASSERT_EQ(a->source, b->source) << a->name;
            // Checks the back links too; the first node must have none.
            ASSERT_EQ(b->prev, previous);
            previous = b;
        }
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
        // Keeps the test from passing on two lists that are nearly empty.
        EXPECT_GT(count, 1000);
        vfs_freeListing(reference);
        vfs_freeListing(built);
    }
}

using VfsDeathTest = VfsTest;

// The block runs in a child process, so the exit does not end the test program. Status 3 would
// mean that one of the first 64 opens failed and status 0 that the next one came back; either
// fails the test. The name "whatever" does not exist, so the process must end for want of a handle
// before the missing file matters.
TEST_F(VfsDeathTest, SixtyFifthHandleEndsTheProcessWithStatusOne) {
    writeFile(dir + "/a.txt", std::string("a"));
    EXPECT_EXIT(
        {
            for (int i = 0; i < 64; ++i)
                if (vfs_open("a.txt", 0) < 0) _exit(3);
            vfs_open("whatever", 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(1), "TOO MANY FILES OPEN IN FILE GROUPING SYSTEM!");
}

} // namespace
