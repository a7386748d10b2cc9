// The tests' shared data trees: built once whoever asks first, read-only for
// all, and a failed build leaves nothing behind.
#include "sys/tests/shared_tree.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace stdfs = std::filesystem;

// HOCKEY_TEST_TMP must be set for these tests, as there is no fallback to the system's temporary
// folder like the one in shared().
std::string shared_area() { return (stdfs::path(std::getenv("HOCKEY_TEST_TMP")) / "shared").string(); }

// Every file of the shared area whose name starts with stem.
int shared_leftovers(const std::string& stem) {
    int n = 0;
    std::error_code ec;
    // Lock files are not counted, because shared() leaves its lock file in place after success and
    // failure alike. If the area cannot be read, the loop does not run and the result is 0.
    for (const auto& d : stdfs::directory_iterator(shared_area(), ec))
        n += d.path().filename().string().rfind(stem, 0) == 0 && d.path().extension() != ".lock";
    return n;
}

TEST(SharedTree, ProcessesAskingAtOnceGetOneBuildAndItIsReadOnly) {
    // The process id keeps this name apart from other runs. A finished tree found under the same
    // name would be returned without calling the builder, and the count would be 0.
    const std::string name = "selftest" + std::to_string(getpid());
    const std::string count = testscratch::make("sharedcount") + "/builds";
    // "/builds" alone is 7 characters, so a longer path shows that make() did not return an empty
    // string.
    ASSERT_GT(count.size(), 7u);
    auto build = [&count](const std::string& root, std::string*) {
        // Each build appends one line to a file outside the tree, so builds made in different
        // processes add up in one place.
        std::ofstream(count, std::ios::app) << "built\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the others arrive meanwhile
        std::ofstream(root + "/data") << "tree";
        return true;
    };
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string dir = testtree::shared(name, build);
            std::ifstream f(dir + "/data");
            std::string word;
            f >> word;
            // A failed expectation in the child would not reach the parent, so the result travels
            // as the exit status. _exit also keeps the child from running the parent's exit
            // handlers and static destructors.
            _exit(!dir.empty() && word == "tree" ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto builds = [&count] {
        std::ifstream f(count);
        int n = 0;
        for (std::string line; std::getline(f, line);) ++n;
        return n;
    };
    EXPECT_EQ(builds(), 1);

    // Asked again, it is the same folder, and nobody writes into it.
    const std::string dir = testtree::shared(name, build);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(builds(), 1);
    // The mode bits are examined instead of trying to write, because root could write whatever the
    // mode says.
    const stdfs::perms p = stdfs::status(dir + "/data").permissions();
    EXPECT_EQ(p & stdfs::perms::owner_write, stdfs::perms::none);
    EXPECT_EQ(stdfs::status(dir).permissions() & stdfs::perms::owner_write, stdfs::perms::none);

    // A private copy takes new files; the tree stays as it was.
    const std::string mine = testtree::private_copy(dir, "sharedcopy");
    ASSERT_FALSE(mine.empty());
    std::ofstream(mine + "/more") << "x";
    EXPECT_TRUE(stdfs::exists(mine + "/more"));
    EXPECT_FALSE(stdfs::exists(dir + "/more"));

    // A plain remove_all could fail on the read-only folders, so remove_tree makes them writable
    // first. The loop after it picks up the lock file.
    testtree::detail::remove_tree(dir);
    std::error_code ec;
    for (const auto& d : stdfs::directory_iterator(shared_area(), ec))
        if (d.path().filename().string().rfind(name + ".", 0) == 0) stdfs::remove(d.path(), ec);
}

TEST(SharedTree, AFailedBuildIsReportedAndLeavesNothing) {
    const std::string name = "selffail" + std::to_string(getpid());
    testing::internal::CaptureStderr();
    // The builder writes a file before it fails, so the temporary folder is not empty and the
    // leftover check below tests the removal of real contents.
    const std::string dir = testtree::shared(name, [](const std::string& root, std::string* error) {
        std::ofstream(root + "/half") << "written";
        *error = "the builder gave up";
        return false;
    });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(dir.empty());
    EXPECT_NE(said.find("the builder gave up"), std::string::npos) << said;
    EXPECT_EQ(shared_leftovers(name + "."), 0);
    std::error_code ec;
    for (const auto& d : stdfs::directory_iterator(shared_area(), ec))
        if (d.path().filename().string().rfind(name + ".", 0) == 0) stdfs::remove(d.path(), ec);
}

} // namespace
