// The search paths in a temporary home: the full order from every source, -usecwd, a disabled profile,
// the first run's profile folder, the older store release hidden by the current one, XDG folders, and a
// home too long for the path buffers. Also KRGRP.

#include "game/gamepaths.h"

#include "engine/files/vfs.h"
#include "engine/files/vfs_local.h"
#include "game/gameext.h"
#include "tests/game/game_testutil.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class SearchPathTest : public gametest::GameTest {
protected:
    // Makes folders (and their parents).
    static void folders(std::initializer_list<std::string> paths) {
        for (const std::string& p : paths)
            fs::create_directories(p);
    }
    // The search list, newest first.
    static std::vector<std::string> searchList() {
        std::vector<std::string> list;
        for (int i = 0; const char* path = vfs_searchDirPath(i); i++)
            list.push_back(path);
        return list;
    }
    // The expected search list from the folders in the order they are added (oldest first), with the
    // system folders that exist on this machine (they come just before the working directory).
    static std::vector<std::string> newestFirst(std::vector<std::string> added, size_t systemAt) {
        std::vector<std::string> system;
        for (const char* s : {"/usr/share/games/olvik", "/usr/local/share/olvik", "/usr/share/games/nimbrae",
                              "/usr/local/share/nimbrae", "/app/extensions/extra"}) {
            if (fs::is_directory(s)) system.push_back(std::string(s) + "/");
            if (fs::is_directory(std::string(s) + "/music")) system.push_back(std::string(s) + "/music/");
        }
        added.insert(added.begin() + long(systemAt), system.begin(), system.end());
        return {added.rbegin(), added.rend()};
    }
    static std::string cwd() {
        char buffer[4096];
        return getcwd(buffer, sizeof buffer) ? buffer : "";
    }
};

TEST_F(SearchPathTest, EverySourceInOrder) {
    const std::string current = home + "/.steam/steam/steamapps/common/Kestrun Tessily/gameroot";
    const std::string library = tempDir() + "/library";
    const std::string older = library + "/steamapps/common/Kestrun Quorrin/gameroot";
    const std::string harrowind = home + "/GOG Games/Kestrun Harrowind/game";
    const std::string fenmarch = tempDir() + "/fen";
    const std::string xdg = tempDir() + "/xdg";
    folders({current + "/addons", current + "/classic/MUSIC", older + "/MUSIC", harrowind + "/addons",
             harrowind + "/music", fenmarch + "/data/MUSIC", xdg + "/nimbrae/music",
             home + "/Documents/Nimbrae"});
    ASSERT_EQ(writeFile(home + "/.steam/steam/steamapps/libraryfolders.vdf",
                        "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library + "\"\n\t}\n}\n"),
              0);
    folders({home + "/.local/share/applications"});
    ASSERT_EQ(writeFile(home + "/.local/share/applications/gog_com-Kestrun_Fenmarch_1.desktop",
                        "[Desktop Entry]\nName=Fenmarch\nPath=" + fenmarch + "\n"),
              0);
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);

    gameext_addSearchPaths();
    const std::vector<std::string> added = {
        current + "/",
        current + "/addons/",
        current + "/classic/",
        current + "/classic/MUSIC/",
        older + "/",
        older + "/MUSIC/",
        harrowind + "/",
        harrowind + "/addons/",
        harrowind + "/music/",
        fenmarch + "/data/",
        fenmarch + "/data/MUSIC/",
        xdg + "/nimbrae/",
        xdg + "/nimbrae/music/",
        home + "/Documents/Nimbrae/",
        work + "/",
        home + "/.config/nimbrae/",
    };
    EXPECT_EQ(searchList(), newestFirst(added, 14));
    // The store folders carry user flag 1, which start-up removes again.
    vfs_removeSearchDirs(1);
    EXPECT_EQ(searchList(),
              newestFirst({current + "/classic/MUSIC/", older + "/MUSIC/", harrowind + "/music/",
                           fenmarch + "/data/MUSIC/", xdg + "/nimbrae/", xdg + "/nimbrae/music/",
                           home + "/Documents/Nimbrae/", work + "/", home + "/.config/nimbrae/"},
                          7));
}

TEST_F(SearchPathTest, UseCwdTakesOnlyTheWorkingFolderAndMusic) {
    folders({work + "/MUSIC", home + "/Documents/Nimbrae"});
    gameext_useCwd = 1;
    setenv("KRGRP", "mine.grp", 1);
    gameext_addSearchPaths();
    EXPECT_EQ(searchList(), (std::vector<std::string>{"MUSIC/", work + "/"}));
    EXPECT_FALSE(fs::exists(home + "/.config"));
    EXPECT_EQ(cwd(), work);
    EXPECT_STREQ(gameext_mainDataName, "mine.grp");
    EXPECT_TRUE(log.has(LOG_INFO, "Using \"mine.grp\" as main GRP file"));
}

TEST_F(SearchPathTest, LowerCaseMusicWhenThereIsNoUpperCase) {
    folders({work + "/music"});
    gameext_useCwd = 1;
    gameext_addSearchPaths();
    EXPECT_EQ(searchList(), (std::vector<std::string>{"music/", work + "/"}));
}

TEST_F(SearchPathTest, DisabledProfilesKeepTheWorkingFolder) {
    ASSERT_EQ(writeFile(work + "/user_profiles_disabled", ""), 0);
    gameext_addSearchPaths();
    EXPECT_EQ(searchList(), newestFirst({work + "/"}, 0));
    EXPECT_FALSE(fs::exists(home + "/.config"));
    EXPECT_EQ(cwd(), work);
}

TEST_F(SearchPathTest, FirstRunMakesAPrivateProfileFolderAndWorksInIt) {
    const std::string profile = home + "/.config/nimbrae";
    gameext_addSearchPaths();
    ASSERT_TRUE(fs::is_directory(profile));
    struct stat status {};
    ASSERT_EQ(stat(profile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(cwd(), profile);
    EXPECT_EQ(searchList(), newestFirst({work + "/", profile + "/"}, 0));
    // A second run finds it and adds it once.
    vfs_reset();
    ASSERT_EQ(chdir(work.c_str()), 0);
    folders({profile + "/MUSIC"});
    gameext_addSearchPaths();
    EXPECT_EQ(searchList(), newestFirst({work + "/", profile + "/", "MUSIC/"}, 0));
}

TEST_F(SearchPathTest, CurrentStoreReleaseHidesTheOlderOne) {
    const std::string root = home + "/.steam/steam/steamapps/common";
    folders({root + "/Kestrun Tessily/gameroot", root + "/Kestrun Quorrin/gameroot/MUSIC"});
    ASSERT_EQ(writeFile(work + "/user_profiles_disabled", ""), 0);
    gameext_addSearchPaths();
    // Without classic/MUSIC the older release is added as well.
    EXPECT_EQ(searchList(),
              newestFirst({root + "/Kestrun Tessily/gameroot/", root + "/Kestrun Quorrin/gameroot/",
                           root + "/Kestrun Quorrin/gameroot/MUSIC/", work + "/"},
                          3));
    vfs_reset();
    folders({root + "/Kestrun Tessily/gameroot/classic/MUSIC"});
    gameext_addSearchPaths();
    EXPECT_EQ(searchList(),
              newestFirst({root + "/Kestrun Tessily/gameroot/", root + "/Kestrun Tessily/gameroot/classic/",
                           root + "/Kestrun Tessily/gameroot/classic/MUSIC/", work + "/"},
                          3));
}

TEST_F(SearchPathTest, XdgFolders) {
    const std::string config = tempDir() + "/config", documents = tempDir() + "/docs";
    folders({config + "/nimbrae", documents + "/Nimbrae/music", home + "/Documents/Nimbrae"});
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    ASSERT_EQ(writeFile(work + "/user_profiles_disabled", ""), 0);
    gameext_addSearchPaths();
    // The Documents folder of the home is not used while XDG_DOCUMENTS_DIR is set.
    EXPECT_EQ(searchList(), newestFirst({config + "/nimbrae/", documents + "/Nimbrae/",
                                         documents + "/Nimbrae/music/", work + "/"},
                                        3));
}

TEST_F(SearchPathTest, HomeTooLongForThePathBuffersIsSkippedNotCut) {
    // A 300-character home: any of its paths cut to 255 characters names one of the home's own parent
    // folders, which exist, so a cut path would be added (and the profile entered) in the wrong place.
    std::string longHome = tempDir();
    while (longHome.size() < 300)
        longHome += "/" + std::string(std::min<size_t>(60, 300 - longHome.size() - 1), 'h');
    ASSERT_EQ(longHome.size(), 300u);
    folders({longHome + "/Documents/Nimbrae"});
    setenv("HOME", longHome.c_str(), 1);
    gameext_addSearchPaths();
    EXPECT_EQ(searchList(), newestFirst({work + "/"}, 0));
    EXPECT_EQ(cwd(), work);
    EXPECT_TRUE(log.contains("Folder path longer than 255 characters skipped"));
}

TEST_F(SearchPathTest, OverlongKrgrpIsIgnored) {
    gameext_useCwd = 1;
    setenv("KRGRP", std::string(300, 'k').c_str(), 1);
    gameext_addSearchPaths();
    EXPECT_STREQ(gameext_mainDataName, "");
    EXPECT_TRUE(log.contains("KRGRP is longer than 255 characters"));
    // An earlier choice is kept.
    strcpy(gameext_mainDataName, "chosen.grp");
    setenv("KRGRP", "other.grp", 1);
    gameext_addSearchPaths();
    EXPECT_STREQ(gameext_mainDataName, "chosen.grp");
}

} // namespace
