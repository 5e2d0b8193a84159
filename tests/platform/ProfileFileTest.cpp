/*
 * Tests the reading and writing of INI-style settings files, mostly by comparing whole files,
 * folder listings and warning texts after a call. The fixture points the process-wide Windows
 * directory at a folder inside a temporary one, so bare file names land there, while full paths
 * reach the rest of the temporary folder. A save puts a new file in place of the old by a rename,
 * which is why so many tests look at leftover names, mode, owner and links. Where root's rights
 * would hide a refusal, the write runs in a child process that gives them up.
 */
#include "platform/ProfileFile.h"

#include "platform/DebugOutput.h"
#include "platform/Directories.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ForeignLink.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace std::string_literals;

namespace {

// The names in `directory`, sorted, without "." and "..".
std::vector<std::string> Entries(const std::string& directory)
{
    // A folder that cannot be opened gives an empty list, so a test that expects no entries passes
    // whether the folder is empty or was never made.
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name != "."s && entry->d_name != ".."s)
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order. The sort is by byte, so capitals come first: "Link2.ini" stands
    // before "new.ini".
    std::sort(names.begin(), names.end());
    return names;
}

mode_t Mode(const std::string& path)
{
    // The zeroed struct makes a path that is not there give mode 0 instead of stray stack
    // contents.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// "uid:gid mode" of `path`, octal, for one comparison of all three.
std::string OwnerAndMode(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    char text[64];
    std::snprintf(text, sizeof text, "%u:%u %o", static_cast<unsigned>(info.st_uid),
                  static_cast<unsigned>(info.st_gid), static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct ChildWrite {
    // It is 3 when a warning could not be sent through the pipe, and -1 when the pipe or the child
    // could not be made.
    int status;            // 0: refused, 1: written, 2: could not drop root
    std::string warnings;  // one a line
};

// WritePrivateProfileString in a child process that runs as the user nobody when
// the test runs as root, so that file permissions bind it as they bind a user.
ChildWrite WriteAsAUser(const char* section, const char* key, const char* value, const char* fileName)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return {-1, "no pipe"};
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. An ordinary user skips all three calls and writes as himself.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0))
            _exit(2);
        // The capture fills the child's own copy of memory, which the parent never sees, so the
        // texts have to travel through the pipe.
        WarningCapture warnings;
        const BOOL written = WritePrivateProfileString(section, key, value, fileName);
        for (const std::string& text : warnings.Texts())
            if (write(out[1], (text + "\n").data(), text.size() + 1) < 0)
                _exit(3);
        // _exit ends the child at once, without running the parent's exit handlers or flushing its
        // copied output buffers a second time.
        _exit(written ? 1 : 0);
    }
    // As long as the parent holds a write end, the pipe has no end of file, even after the child
    // is gone.
    close(out[1]);
    if (child < 0) {
        close(out[0]);
        return {-1, "no child"};
    }
    // The pipe is emptied before the child is waited for: a child with more warnings than the pipe
    // holds would block in write and never exit.
    const std::string warnings = ReadPipe(out[0]);
    close(out[0]);
    return {ReapChild(child, 5000), warnings};
}

} // namespace

// Each test gets a Windows directory of its own that does not exist yet.
class ProfileFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The setting belongs to the whole process, so it is saved here and put back in TearDown;
        // otherwise later tests would look in a folder that is gone.
        m_saved = GetWindowsDirectory();
        SetWindowsDirectory(m_windowsDirectory);
    }
    void TearDown() override { SetWindowsDirectory(m_saved); }

    std::string Read(const char* section, const char* key, const char* fileName,
                     const char* defaultText = "-")
    {
        // Room for 255 characters and the final NUL; a longer value would come back cut and fail a
        // comparison for that reason.
        char buffer[256];
        GetPrivateProfileString(section, key, defaultText, buffer, sizeof buffer, fileName);
        return buffer;
    }
    std::string InWindows(const std::string& name) const { return m_windowsDirectory + "/" + name; }

    // Has to stay above m_windowsDirectory, whose initializer calls it: members are built in the
    // order of their declaration.
    TempDir m_temp;
    const std::string m_windowsDirectory = m_temp.File("windows");

private:
    std::string m_saved;
};

TEST_F(ProfileFile, MissingFileSectionOrKeyGivesTheDefault)
{
    EXPECT_EQ(Read("s", "k", "app.ini", "dflt"), "dflt");
    // Filled beforehand, so that the check below tells an empty string that was written from a
    // buffer left alone.
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(GetPrivateProfileString("s", "k", nullptr, buffer, sizeof buffer, "app.ini"), 0);
    EXPECT_EQ(buffer, ""s);

    ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "app.ini"));
    EXPECT_EQ(Read("s", "k", "app.ini"), "v");
    EXPECT_EQ(Read("t", "k", "app.ini", "dflt"), "dflt");
    EXPECT_EQ(Read("s", "other", "app.ini", "dflt"), "dflt");
    // A null section or key is read as a missing one. It does not list the names in the file, as
    // the Windows call of this name does.
    EXPECT_EQ(Read(nullptr, "k", "app.ini", "dflt"), "dflt");
    EXPECT_EQ(Read("s", nullptr, "app.ini", "dflt"), "dflt");
    EXPECT_EQ(Read("s", "k", nullptr, "dflt"), "dflt");
}

TEST_F(ProfileFile, CopiesNoMoreThanTheBufferHolds)
{
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "hello", "app.ini"));
    // The size counts the final NUL: with 5, "hello" becomes "hell" and the result is 4; with 6 it
    // fits whole. The default text is cut by the same rule, "dflt" to "dfl" with 4.
    const struct { int size; const char* key; const char* copied; } rows[] = {
        {1, "k", ""}, {5, "k", "hell"}, {6, "k", "hello"}, {16, "k", "hello"},
        {4, "missing", "dfl"}};
    for (const auto& row : rows) {
        char buffer[32];
        std::fill(std::begin(buffer), std::end(buffer), 'X');
        const int count = GetPrivateProfileString("s", row.key, "dflt", buffer, row.size, "app.ini");
        EXPECT_EQ(buffer, std::string(row.copied)) << row.size;
        EXPECT_EQ(count, static_cast<int>(std::string(row.copied).size())) << row.size;
        // Nothing from index row.size onwards may be touched, not even to pad the buffer.
        EXPECT_TRUE(std::all_of(buffer + row.size, std::end(buffer), [](char c) { return c == 'X'; }))
            << row.size;
    }
    char buffer[4] = "abc";
    // With no room even for the NUL, the call returns 0 and leaves the buffer as it is. A negative
    // size counts as none, and a null buffer is accepted whatever the size says.
    EXPECT_EQ(GetPrivateProfileString("s", "k", "dflt", buffer, 0, "app.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "dflt", buffer, -5, "app.ini"), 0);
    EXPECT_EQ(buffer, "abc"s);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "dflt", nullptr, 10, "app.ini"), 0);
}

TEST_F(ProfileFile, FileNamesMatchWithoutRegardToCase)
{
    ASSERT_TRUE(WritePrivateProfileString("Sec", "Key", "1", "Vemtix.INI"));
    EXPECT_EQ(Read("sec", "key", "vemtix.ini"), "1");
    ASSERT_TRUE(WritePrivateProfileString("SEC", "KEY", "2", "VEMTIX.ini"));
    // The second write found the first file in spite of the other capitals, and also its section
    // and key. The names keep the spelling they were first written with; just the value changes
    // from 1 to 2.
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"Vemtix.INI"});
    EXPECT_EQ(ReadFileText(InWindows("Vemtix.INI")), "[Sec]\nKey=2\n");

    // The same holds for a full path, here with the last part in other capitals.
    const std::string other = m_temp.File("Other.Ini");
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", other.c_str()));
    EXPECT_EQ(Read("s", "k", m_temp.File("OTHER.INI").c_str()), "v");
}

TEST_F(ProfileFile, SeveralMatchingFilesUseTheFirstInSortedOrder)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    WriteFileText(InWindows("x.ini"), "[s]\nk=lower\n");
    WriteFileText(InWindows("X.INI"), "[s]\nk=upper\n");
    // Neither file is spelled like the name asked for. "X.INI" is taken because capital X sorts
    // before small x.
    EXPECT_EQ(Read("s", "k", "x.Ini"), "upper");
    // This name is exactly that of the lower-case file, yet the write goes to "X.INI": sorted
    // order decides, not the better match. Reads and writes thus agree on one file whatever
    // spelling a caller uses.
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "new", "x.ini"));
    EXPECT_EQ(ReadFileText(InWindows("X.INI")), "[s]\nk=new\n");
    EXPECT_EQ(ReadFileText(InWindows("x.ini")), "[s]\nk=lower\n");
}

TEST_F(ProfileFile, CreatesTheDirectoryTheFileAndTheSections)
{
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "new.ini"));
    ASSERT_TRUE(WritePrivateProfileString("t", "k", "w", "new.ini"));
    // A null value stores the key with nothing after the equals sign. It does not delete the key,
    // as the Windows call would.
    ASSERT_TRUE(WritePrivateProfileString("s", "k2", nullptr, "new.ini"));
    // The late key k2 went to the end of its own section, not of the file, and a blank line parts
    // a new section from the one before.
    EXPECT_EQ(ReadFileText(InWindows("new.ini")), "[s]\nk=v\nk2=\n\n[t]\nk=w\n");
    EXPECT_EQ(Mode(InWindows("new.ini")), 0600u);
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"new.ini"});
}

TEST_F(ProfileFile, ReplaceKeepsEveryOtherByteAndThePermissions)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    // Holds what a rewrite from parsed values would lose or tidy: comments, CRLF line ends, spaces
    // around the equals sign, a control byte, an unfinished section header and a last line without
    // an end.
    const std::string before =
        "; settings\r\n[Port]\r\nName = COM1 \r\n# old\r\nSpeed=9600\r\n\r\n[Other]\r\nx\x01y\r\n[\r\nz=1"s;
    WriteFileText(InWindows("app.ini"), before);
    chmod(InWindows("app.ini").c_str(), 0640);

    // "Name = COM1 " becomes "Name = COM2": the spelling and the spaces around the equals sign
    // stay, while the space after the old value goes with it.
    ASSERT_TRUE(WritePrivateProfileString("port", "NAME", "COM2", "app.ini"));
    // The lone "[" starts no section, so [Other] reaches to the end of the file and the key goes
    // after z=1. That line first gets the end it lacked, in the file's own CRLF style.
    ASSERT_TRUE(WritePrivateProfileString("other", "new", "1", "app.ini"));
    EXPECT_EQ(ReadFileText(InWindows("app.ini")),
              "; settings\r\n[Port]\r\nName = COM2\r\n# old\r\nSpeed=9600\r\n\r\n[Other]\r\nx\x01y\r\n[\r\nz=1\r\nnew=1\r\n"s);
    EXPECT_EQ(Mode(InWindows("app.ini")), 0640u);
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"app.ini"});
}

// The new file is made by the writer; root saving another user's file leaves it theirs.
TEST_F(ProfileFile, ReplaceKeepsTheOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives a file to another user";
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    WriteFileText(InWindows("app.ini"), "[s]\nk=old\n");
    ASSERT_EQ(chown(InWindows("app.ini").c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(chmod(InWindows("app.ini").c_str(), 0640), 0);

    ASSERT_TRUE(WritePrivateProfileString("s", "k", "new", "app.ini"));
    EXPECT_EQ(ReadFileText(InWindows("app.ini")), "[s]\nk=new\n");
    // A file just made by root would show 0:0 here, and the user could no longer save his own
    // settings.
    EXPECT_EQ(OwnerAndMode(InWindows("app.ini")), "65534:65534 640");
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"app.ini"});
}

TEST_F(ProfileFile, NullSectionOrKeyWritesNothing)
{
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", "app.ini"));
    EXPECT_FALSE(WritePrivateProfileString("s", nullptr, "v", "app.ini"));
    // The line "a=b=v" would be read back as a key a, so a key with an equals sign is refused.
    EXPECT_FALSE(WritePrivateProfileString("s", "a=b", "v", "app.ini"));
    EXPECT_TRUE(Entries(m_windowsDirectory).empty());
}

TEST_F(ProfileFile, NamesOfNoFileAreRefused)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    // Endings that name a folder whatever is on disk. The folder d exists, so a missing parent
    // cannot be what makes these writes fail.
    const std::string dirSlash = m_temp.File("d/");
    const std::string dirDot = m_temp.File("d/.");
    const std::string dirDotDot = m_temp.File("d/..");
    ASSERT_TRUE(MakeDirectories(m_temp.File("d")));
    for (const char* name : {"", ".", "..", dirSlash.c_str(), dirDot.c_str(), dirDotDot.c_str()}) {
        EXPECT_EQ(Read("s", "k", name, "dflt"), "dflt") << name;
        EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", name)) << name;
    }
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", nullptr));
    EXPECT_TRUE(Entries(m_windowsDirectory).empty());
    EXPECT_TRUE(Entries(m_temp.File("d")).empty());
    // Lists the parent as well, since a name ending in ".." could have left something outside d.
    EXPECT_EQ(Entries(m_temp.Path()), (std::vector<std::string>{"d", "windows"}));
}

// A directory or a FIFO where the file should be, also behind a link, a directory
// part that is a file, a directory that is not there: reads give the default, writes
// fail and change nothing. Neither the directory nor the FIFO is opened, as opening a
// device behind such a name would raise its modem lines.
TEST_F(ProfileFile, UnwritableTargetsFailAndStayAsTheyWere)
{
    WriteFileText(m_temp.File("plain"), "[s]\nk=v\n");
    ASSERT_TRUE(MakeDirectories(m_temp.File("dir.ini")));
    ASSERT_EQ(mkfifo(m_temp.File("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(symlink("fifo.ini", m_temp.File("link.ini").c_str()), 0);
    // The watch reports an open by anyone, this process included. It does not block, so with no
    // event waiting the read further down fails at once instead of hanging the test.
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(inotify_add_watch(opens, m_temp.File("dir.ini").c_str(), IN_OPEN), 0);
    ASSERT_GE(inotify_add_watch(opens, m_temp.File("fifo.ini").c_str(), IN_OPEN), 0);
    // The warnings name the file that was found, not the one asked for: "DIR.INI" is told as
    // dir.ini, and link.ini as the FIFO behind it. In the last row the missing file counts as
    // empty when read, so it is the write that fails.
    const struct { std::string name; std::string warning; } rows[] = {
        {m_temp.File("plain/x.ini"), m_temp.File("plain/x.ini") + ": cannot read the file: Not a directory"},
        {m_temp.File("DIR.INI"), m_temp.File("dir.ini") + ": cannot read the file: not a regular file"},
        {m_temp.File("fifo.ini"), m_temp.File("fifo.ini") + ": cannot read the file: not a regular file"},
        {m_temp.File("link.ini"), m_temp.File("fifo.ini") + ": cannot read the file: not a regular file"},
        {m_temp.File("missing/x.ini"),
         m_temp.File("missing/x.ini") + ": cannot write the file: No such file or directory"}};
    for (const auto& row : rows) {
        EXPECT_EQ(Read("s", "k", row.name.c_str(), "dflt"), "dflt") << row.name;
        // Made after the read, so the list holds what the write reports and nothing from the line
        // above.
        WarningCapture warnings;
        EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", row.name.c_str())) << row.name;
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"WritePrivateProfileString: " + row.warning});
    }
    // Large enough for an event with the longest name. With a smaller buffer the read could fail
    // although an event was waiting, and the check would pass for the wrong reason.
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(read(opens, event, sizeof event), 0) << "the directory or the FIFO was opened";
    close(opens);
    EXPECT_EQ(ReadFileText(m_temp.File("plain")), "[s]\nk=v\n");
    // Listing dir.ini opens it, which would itself raise an event, so this has to come after the
    // read of the watch.
    EXPECT_TRUE(Entries(m_temp.File("dir.ini")).empty());
    EXPECT_EQ(Entries(m_temp.Path()), (std::vector<std::string>{"dir.ini", "fifo.ini", "link.ini", "plain"}));
}

// A file size limit makes the write of the temporary file fail, as a full disk
// would, for root too.
TEST_F(ProfileFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    const std::string old = "[s]\nk=old\n; end\n";
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    WriteFileText(InWindows("app.ini"), old);

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The soft limit alone is lowered, so any user can raise it again. The value of 3000
    // characters is sure to pass 1024 bytes.
    small.rlim_cur = 1024;
    // Going over the limit raises SIGXFSZ, which would end the test program. When it is ignored,
    // write returns the "File too large" error that the writer has to handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    WarningCapture warnings;
    const BOOL written =
        WritePrivateProfileString("s", "k", std::string(3000, 'n').c_str(), "app.ini");
    // Put back before the checks, because the limit holds for any file the process writes, such as
    // a log of the test output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"WritePrivateProfileString: " + InWindows("app.ini") +
                                                         ": cannot write the file: File too large"});
    EXPECT_EQ(ReadFileText(InWindows("app.ini")), old);
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"app.ini"});
}

TEST_F(ProfileFile, ReadOnlyDirectoryKeepsTheOldFile)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    WriteFileText(InWindows("app.ini"), "[s]\nk=old\n");
    ASSERT_EQ(chmod(InWindows("app.ini").c_str(), 0644), 0);
    // The temporary folder itself gets mode 0711 so that the user nobody can pass through it to
    // the files below.
    if (geteuid() == 0) {
        // The folder and the file are the writer's own, as a user's are: root's rights
        // would pass the folder's mode, and a file of root's would be refused for
        // itself, whatever the folder.
        ASSERT_EQ(chmod(m_temp.Path().c_str(), 0711), 0);
        ASSERT_EQ(chown(m_windowsDirectory.c_str(), kNobody, kNogroup), 0);
        ASSERT_EQ(chown(InWindows("app.ini").c_str(), kNobody, kNogroup), 0);
    }
    // Comes after the file is in place. The file stays writable for its owner, so the folder is
    // the one thing left that can refuse the save.
    ASSERT_EQ(chmod(m_windowsDirectory.c_str(), 0555), 0);
    const ChildWrite written = WriteAsAUser("s", "k", "new", "app.ini");
    // Gives the write permission back before the checks, as without it an ordinary user could not
    // delete the file when the test cleans up.
    chmod(m_windowsDirectory.c_str(), 0755);
    EXPECT_EQ(written.status, 0) << "1: written, 2: could not drop root";
    EXPECT_EQ(written.warnings,
              "WritePrivateProfileString: " + InWindows("app.ini") + ": cannot write the file: Permission denied\n");
    EXPECT_EQ(ReadFileText(InWindows("app.ini")), "[s]\nk=old\n");
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"app.ini"});
}

// The mode bits are checked by the writer itself: root passes them, and a rename
// replaces a read-only file for anyone.
TEST_F(ProfileFile, AReadOnlyFileIsNotWrittenEvenByRoot)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    WriteFileText(InWindows("app.ini"), "[s]\nk=old\n");
    chmod(InWindows("app.ini").c_str(), 0444);
    WarningCapture warnings;
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "new", "app.ini"));
    // Writing the value that is already there is refused too: a save that would change nothing
    // does not count as a success.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "old", "app.ini"));
    EXPECT_EQ(ReadFileText(InWindows("app.ini")), "[s]\nk=old\n");
    EXPECT_EQ(Mode(InWindows("app.ini")), 0444u);
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"app.ini"});
    const std::string warning =
        "WritePrivateProfileString: " + InWindows("app.ini") + ": cannot write the file: the file is read-only";
    // One warning for each of the two refused writes; the second is not dropped as a repeat.
    EXPECT_EQ(warnings.Texts(), (std::vector<std::string>{warning, warning}));
}

// The rename needs write access to the folder only; a file in the user's own folder
// that belongs to root and that only root may write is still refused to the user.
TEST_F(ProfileFile, AFileTheUserMayNotWriteIsNotReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root makes a folder of another user";
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    // Lets the user nobody through to the Windows directory, which is then made his own, so that
    // neither folder can be the cause of the refusal.
    ASSERT_EQ(chmod(m_temp.Path().c_str(), 0711), 0);
    ASSERT_EQ(chown(m_windowsDirectory.c_str(), kNobody, kNogroup), 0);
    const std::string file = InWindows("Vemtix.INI");
    // Written by root after the folder changed hands, so the file belongs to root; mode 0644 lets
    // nobody read it but not write it.
    WriteFileText(file, "[s]\nk=old\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);

    const ChildWrite written = WriteAsAUser("s", "k", "new", "Vemtix.INI");
    EXPECT_EQ(written.status, 0) << "1: written, 2: could not drop root";
    EXPECT_EQ(written.warnings, "WritePrivateProfileString: " + file + ": cannot write the file: Permission denied\n");
    EXPECT_EQ(ReadFileText(file), "[s]\nk=old\n");
    // Still root's file. A replacement made by the child would carry the owner 65534.
    EXPECT_EQ(OwnerAndMode(file), "0:0 644");
    EXPECT_EQ(Entries(m_windowsDirectory), std::vector<std::string>{"Vemtix.INI"});
}

// The target lies on another file system when there is one, so that a temporary
// file made beside the link could not be renamed onto it.
TEST_F(ProfileFile, ALinkIsFollowedAndItsTargetReplacedInItsOwnFolder)
{
    std::unique_ptr<TempDir> elsewhere;
    struct stat shm {}, temp {};
    // Different device numbers mean different file systems, between which rename fails. Where they
    // are equal or /dev/shm is missing, the test goes on with a folder beside the Windows
    // directory and checks the rest.
    if (stat("/dev/shm", &shm) == 0 && stat(m_temp.Path().c_str(), &temp) == 0 && shm.st_dev != temp.st_dev) {
        const char* saved = std::getenv("TMPDIR");
        // Copied before setenv, which may make the pointer from getenv invalid. The variable is
        // changed just while the second temporary folder is made.
        const std::string previous = saved ? saved : "";
        setenv("TMPDIR", "/dev/shm", 1);
        elsewhere = std::make_unique<TempDir>();
        saved ? setenv("TMPDIR", previous.c_str(), 1) : unsetenv("TMPDIR");
    }
    const std::string targetFolder = elsewhere ? elsewhere->Path() : m_temp.File("real");
    ASSERT_TRUE(MakeDirectories(targetFolder));
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    const std::string target = targetFolder + "/target.ini";
    WriteFileText(target, "[s]\r\nk=old\r\n");
    chmod(target.c_str(), 0640);
    ASSERT_EQ(symlink(target.c_str(), InWindows("Link.ini").c_str()), 0);
    // A link to a link to a file not made yet: the file is made where the last points.
    ASSERT_EQ(symlink("Link2.ini", InWindows("new.ini").c_str()), 0);
    // A relative link counts from the folder that holds it: windows/../new-target.ini is
    // new-target.ini in the temporary folder, which is where the file is looked for below.
    ASSERT_EQ(symlink("../new-target.ini", InWindows("Link2.ini").c_str()), 0);

    // The link is named "Link.ini", so names are matched without regard to case before the link is
    // followed.
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "new", "link.ini"));
    EXPECT_TRUE(WritePrivateProfileString("s", "k", "v", "new.ini"));

    struct stat link {};
    // lstat describes the link itself; stat would follow it and could not show whether the save
    // had put a plain file in its place.
    ASSERT_EQ(lstat(InWindows("Link.ini").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadFileText(target), "[s]\r\nk=new\r\n");
    EXPECT_EQ(Mode(target), 0640u);
    // The temporary file was made in this folder, next to the target, and none is left.
    EXPECT_EQ(Entries(targetFolder), std::vector<std::string>{"target.ini"});
    EXPECT_EQ(ReadFileText(m_temp.File("new-target.ini")), "[s]\nk=v\n");
    EXPECT_EQ(Entries(m_windowsDirectory), (std::vector<std::string>{"Link.ini", "Link2.ini", "new.ini"}));
}

TEST_F(ProfileFile, ALoopOfLinksIsNotWritten)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    // The two links point at each other, so following them never reaches a file. The write has to
    // give up with an error and leave both in place.
    ASSERT_EQ(symlink("b.ini", InWindows("a.ini").c_str()), 0);
    ASSERT_EQ(symlink("a.ini", InWindows("b.ini").c_str()), 0);
    WarningCapture warnings;
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "a.ini"));
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"WritePrivateProfileString: " + InWindows("a.ini") +
                                                         ": cannot follow the link: Too many levels of symbolic links"});
    EXPECT_EQ(Entries(m_windowsDirectory), (std::vector<std::string>{"a.ini", "b.ini"}));
}

// A link that another user planted where the file should be could aim the write at
// any file of ours, the reads at any text: it is neither followed nor replaced.
TEST_F(ProfileFile, AnotherUsersLinkIsNeitherFollowedNorReplaced)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    const std::string victim = m_temp.File("victim");
    WriteFileText(victim, "[s]\nk=victim\n");
    // The helper reports false when it could not make a link owned by another user, and then there
    // is nothing to test.
    if (!PlantForeignLink(m_windowsDirectory, victim, InWindows("Vemtix.INI")))
        GTEST_SKIP() << "only root plants a link as another user";
    const std::string refusal = "the symbolic link " + InWindows("Vemtix.INI") +
                                " belongs to another user (65534), so it is not followed";
    WarningCapture warnings;
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "new", "Vemtix.INI"));
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"WritePrivateProfileString: " + InWindows("Vemtix.INI") +
                                                         ": cannot follow the link: " + refusal});
    EXPECT_EQ(ReadFileText(victim), "[s]\nk=victim\n");
    // A read meets the same refusal and gives the default, not the text "victim" behind the link.
    EXPECT_EQ(Read("s", "k", "vemtix.ini", "dflt"), "dflt");
    std::string path;
    // Returns the reason as text and sets path to the file it found, in the spelling on disk and
    // not the one asked for.
    EXPECT_EQ(UnreadableProfileFile("vemtix.ini", path), refusal);
    EXPECT_EQ(path, InWindows("Vemtix.INI"));
}

// Something that is there but cannot be read is told, and read as a missing file.
TEST_F(ProfileFile, WhatCannotBeReadIsToldAndReadAsMissing)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    ASSERT_TRUE(MakeDirectories(InWindows("dir.ini")));
    ASSERT_EQ(mkfifo(InWindows("fifo.ini").c_str(), 0600), 0);
    WriteFileText(InWindows("closed.ini"), "[s]\nk=v\n");
    ASSERT_EQ(chmod(InWindows("closed.ini").c_str(), 0), 0);
    WriteFileText(InWindows("plain.ini"), "[s]\nk=v\n");
    // The s suffix is needed: as a plain literal the text would end at the NUL byte, and the file
    // would be a good one.
    const std::string binary = "[s]\nk=v\n\0\x89PNG"s;
    WriteFileText(InWindows("binary.ini"), binary);
    // The single byte 0xE4 is not valid UTF-8. It does not make the file unreadable and comes back
    // unchanged in the value.
    WriteFileText(InWindows("latin1.ini"), "[s]\nk=v\xe4\n");
    // An empty reason stands for a file that can be read and for one that is not there; the last
    // column tells them apart. The binary file has a proper section before its NUL byte, yet no
    // value is taken from it.
    const struct { const char* name; std::string reason; std::string value; } rows[] = {
        {"dir.ini", "not a regular file", "dflt"},
        {"fifo.ini", "not a regular file", "dflt"},
        {"binary.ini", "not a text file: it holds a NUL byte", "dflt"},
        {"latin1.ini", "", "v\xe4"},
        // Root reads it all the same.
        {"closed.ini", geteuid() == 0 ? "" : "Permission denied", geteuid() == 0 ? "v" : "dflt"},
        {"plain.ini", "", "v"},
        {"missing.ini", "", "dflt"}};
    for (const auto& row : rows) {
        std::string path;
        EXPECT_EQ(UnreadableProfileFile(row.name, path), row.reason) << row.name;
        // The path is compared just where a reason was given.
        if (!row.reason.empty()) {
            EXPECT_EQ(path, InWindows(row.name));
        }
        EXPECT_EQ(Read("s", "k", row.name, "dflt"), row.value) << row.name;
    }
    // Nor is it written over: a save is refused with one warning.
    WarningCapture warnings;
    // Starting afresh, as with a missing file, would destroy contents that the caller never got to
    // see.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "new", "binary.ini"));
    EXPECT_EQ(warnings.Texts().size(), 1u);
    EXPECT_EQ(ReadFileText(InWindows("binary.ini")), binary);
}

// The edits of a batch make the bytes that one write per key would make, in one
// replace of the file; a refused name in it writes nothing at all.
TEST_F(ProfileFile, ABatchIsOneReplaceWithTheBytesOfOneWritePerKey)
{
    ASSERT_TRUE(MakeDirectories(m_windowsDirectory));
    const std::string before = "; by hand\r\n[Other]\r\nx = 1\r\n[capiinfo]\r\nBaudRate = 0\r\n";
    WriteFileText(InWindows("one.ini"), before);
    WriteFileText(InWindows("batch.ini"), before);
    // The list mixes the cases on purpose: a section in other capitals, a key to change, a section
    // to make, a null value, and a return to the first section after another. ComId comes twice,
    // so the order counts: 2 is written first and 3 is what stays.
    const std::vector<ProfileEdit> edits{{"CapiInfo", "ComId", "2"},
                                         {"CapiInfo", "BaudRate", "4"},
                                         {"New", "LogOrNot", "1"},
                                         {"CapiInfo", "InitString", nullptr},
                                         {"CapiInfo", "ComId", "3"}};
    // This file is the reference. It is finished before the watch below starts, so its five
    // separate saves are not counted.
    for (const ProfileEdit& edit : edits)
        ASSERT_TRUE(WritePrivateProfileString(edit.section, edit.key, edit.value, "one.ini"));

    const int replaces = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(replaces, 0);
    ASSERT_GE(inotify_add_watch(replaces, m_windowsDirectory.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    ASSERT_TRUE(WritePrivateProfileEdits(edits, "batch.ini"));
    EXPECT_EQ(ReadFileText(InWindows("batch.ini")), ReadFileText(InWindows("one.ini")));
    int renames = 0;
    // Aligned because the events are read in place through a pointer to inotify_event.
    alignas(inotify_event) char events[4096];
    // One read may return several events of different lengths. A header is followed by len bytes
    // of name, so the step to the next event adds both. Renames into the folder are counted; the
    // other events are passed over.
    for (ssize_t got; (got = read(replaces, events, sizeof events)) > 0;)
        for (char* at = events; at < events + got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            renames += (reinterpret_cast<inotify_event*>(at)->mask & IN_MOVED_TO) != 0;
    close(replaces);
    EXPECT_EQ(renames, 1);

    WarningCapture warnings;
    // The first edit is good and comes before the refused one, so an unchanged file shows that the
    // names are checked before anything is written. A bad name is told by the result alone,
    // without a warning.
    EXPECT_FALSE(WritePrivateProfileEdits({{"CapiInfo", "ComId", "0"}, {"CapiInfo", "a=b", "0"}}, "batch.ini"));
    EXPECT_EQ(ReadFileText(InWindows("batch.ini")), ReadFileText(InWindows("one.ini")));
    EXPECT_TRUE(warnings.Texts().empty());
}

TEST_F(ProfileFile, WrittenFileReadsWithPythonConfigParser)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no python3";
    ASSERT_TRUE(WritePrivateProfileString("Port", "Name", "COM2", "app.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Port", "Speed", "9600", "app.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Trace", "File", "a b.log", "app.ini"));
    // Changes the name stored above instead of adding a second one. A repeated section or key
    // would make the parser raise an error and python3 exit with a failure.
    ASSERT_TRUE(WritePrivateProfileString("port", "name", "COM3", "app.ini"));

    // The parser lowers key names but not section names, so "Port" is found here because the file
    // kept the first spelling. Interpolation is off so that a percent sign would have no special
    // meaning.
    const std::string command = "python3 -c 'import configparser,sys\n"
                                "p = configparser.ConfigParser(interpolation=None)\n"
                                "p.read(sys.argv[1])\n"
                                "print(p[\"Port\"][\"name\"], p[\"Port\"][\"speed\"], "
                                "p[\"Trace\"][\"file\"], sep=\"|\")' " +
                                InWindows("app.ini");
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = "";
    // The result is kept and asserted after pclose, so the pipe is closed and the child waited for
    // even when no line came.
    const bool got = fgets(line, sizeof line, pipe) != nullptr;
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(line, "COM3|9600|a b.log\n"s);
}
