/*
 * Checks the text rules for file names and command lines, and the search that turns a bare program
 * name into a path. The text tests use only strings, with Windows and Unix forms side by side, and
 * need no files. The search tests build a small tree for each row, point the platform folders and
 * the current folder into it, and compare the result. Those settings belong to the whole process,
 * so they have to be put back before other tests run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "facts/Icon.h"
#include "facts/dcUtils.h"
#include "tests/facts/FactsTestFolder.h"

namespace fs = std::filesystem;
using namespace dcText;

// A backslash, a slash and a colon all end the folder part, and a dot before the last of them
// starts no extension: "a.b:c" has none. A leading dot does count, so ".profile" is all extension.
TEST(NameRules, FolderPartAndExtensionEndAtEverySeparator) {
  static const struct {
    const char* Name;
    const char* Path;
    const char* File;
    const char* Ext;
  } kCases[] = {
      {"C:\\Data\\archive.zip", "C:\\Data\\", "archive.zip", ".zip"},
      {"/home/u/archive.tar.gz", "/home/u/", "archive.tar.gz", ".gz"},
      {"C:archive", "C:", "archive", ""},
      {"/data/v1.2/archive", "/data/v1.2/", "archive", ""},
      {"C:\\v1.2\\archive", "C:\\v1.2\\", "archive", ""},
      {"a.b:c", "a.b:", "c", ""},
      {"archive.", "", "archive.", "."},
      {".profile", "", ".profile", ".profile"},
      {"", "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ExtractFilePath(c.Name), c.Path);
    EXPECT_EQ(ExtractFileName(c.Name), c.File);
    EXPECT_EQ(ExtractFileExt(c.Name), c.Ext);
  }
  // The length is given because the text ends in a NUL, which would otherwise be lost. Control
  // characters are trimmed like blanks, and the space between a and b stays.
  EXPECT_EQ(Trim(std::string("\t \x01 a b \r\n\0", 11)), "a b");
  // Only ASCII letters change; the byte e4 passes through as it is.
  EXPECT_EQ(UpperCase("rundll32.Dll \xe4"), "RUNDLL32.DLL \xe4");
}

TEST(NameRules, SplitAtSeparatorFindsTheFirstExactMatch) {
  static const struct {
    const char* Separator;
    const char* Text;
    bool ToRight;
    const char* Left;
    const char* Right;
  } kCases[] = {
      {" -", "app.exe -a -b", true, "app.exe", " -a -b"},
      {" -", "app.exe -a -b", false, "app.exe", "a -b"},
      {",", "a,b,c", false, "a", "b,c"},
      {" -", "app.exe", true, "app.exe", ""},
      {"X", "x", false, "x", ""},  // letter case counts
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.Separator) + " in " + c.Text);
    // Filled beforehand to show that both results are overwritten, even when the separator is
    // missing: then the left part takes the whole text and the right part becomes empty. ToRight
    // decides whether the separator is kept at the head of the right part or dropped.
    std::string Left = "old", Right = "old";
    SplitAtSeparator(c.Separator, c.Text, c.ToRight, Left, Right);
    EXPECT_EQ(Left, c.Left);
    EXPECT_EQ(Right, c.Right);
  }
}

// Pairs of rows show where a line is cut. In "a,b.zip" the comma belongs to the name, but in
// "a.b,c.zip" the text before it already has an extension and the rest becomes parameters. Quotes
// are removed from the parameters too, so "y z" cannot be told from two arguments afterwards.
TEST(NameRules, SplitCommandLineNormalisesEveryKindOfLine) {
  static const struct {
    const char* Line;
    const char* FileName;
    const char* Params;
  } kCases[] = {
      {"C:\\Data\\archive.zip", "C:\\Data\\archive.zip", ""},
      {"  \tC:\\Data\\archive.zip \t ", "C:\\Data\\archive.zip", ""},
      {"\"C:\\Program Files\\App\\app.exe\" -x \"y z\"", "C:\\Program Files\\App\\app.exe", "-x y z"},
      {"C:\\Program Files\\App\\app.exe -opt", "C:\\Program Files\\App\\app.exe", "-opt"},
      {"C:\\App\\prog.exe /s", "C:\\App\\prog.exe", "/s"},
      {"C:\\App\\prog.exe %1", "C:\\App\\prog.exe", "%1"},
      {"rundll32.exe \"C:\\A B\\c.dll\",Entry", "rundll32.exe", "C:\\A B\\c.dll,Entry"},
      {"\"C:\\x.exe\"-a", "C:\\x.exe", "a"},
      {"C:\\WINDOWS\\rundll32.exe shell32.dll,Control_RunDLL desk.cpl", "C:\\WINDOWS\\rundll32.exe",
       "shell32.dll,Control_RunDLL desk.cpl"},
      {"C:\\My Files\\backup - copy.zip", "C:\\My Files\\backup - copy.zip", ""},
      {"C:\\Dir\\a,b.zip", "C:\\Dir\\a,b.zip", ""},
      {"C:\\Dir\\a.b,c.zip", "C:\\Dir\\a.b", "c.zip"},
      {"C:\\Data.bak -old\\a.zip", "C:\\Data.bak", "-old\\a.zip"},
      {"C:\\Old -x\\name", "C:\\Old", "-x\\name"},
      // The same rules on this platform's paths.
      {"/usr/bin/app -x", "/usr/bin/app", "-x"},
      {"/srv/My Files/backup - copy.zip", "/srv/My Files/backup - copy.zip", ""},
      {"\"/srv/a b/app\" \"one two\"", "/srv/a b/app", "one two"},
      {"\"C:\\x.exe\"", "C:\\x.exe", ""},
      {"\"C:\\lone.exe", "C:\\lone.exe", ""},
      {"C:\\App\\prog.exe \\\\server\\share", "C:\\App\\prog.exe", "\\\\server\\share"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Line);
    // FileName is both input and output: it goes in as the whole line and comes back as the name
    // alone.
    std::string FileName = c.Line, Params = "old";
    SplitCommandLine(FileName, Params);
    EXPECT_EQ(FileName, c.FileName);
    EXPECT_EQ(Params, c.Params);
    EXPECT_EQ(ExtractCommandFileName(c.Line), c.FileName);
  }
  std::string Blank = " \t ", Params = "kept";
  SplitCommandLine(Blank, Params);
  EXPECT_EQ(Blank, "");
  EXPECT_EQ(Params, "kept");  // a blank line leaves the parameters alone
}

TEST(PlatformFolders, EndInASeparatorOrStayEmpty) {
  EXPECT_EQ(GetSystemDir(), "/usr/bin/");
  EXPECT_EQ(GetWindowsDir(), "/usr/local/bin/");
  SetPlatformFolders("/opt/sys", "/opt/win/");
  EXPECT_EQ(GetSystemDir(), "/opt/sys/");
  EXPECT_EQ(GetWindowsDir(), "/opt/win/");
  // An empty folder must not gain a separator, or it would turn into the root folder.
  SetPlatformFolders("", "");
  EXPECT_EQ(GetSystemDir(), "");
  EXPECT_EQ(GetWindowsDir(), "");
  // Other tests in this process would otherwise go on with the empty folders.
  ResetPlatformFolders();
  EXPECT_EQ(GetSystemDir(), "/usr/bin/");
}

TEST(PlatformFolders, StockIconsHaveNames) {
  TIcon Large, Small;
  GetShell32Icons(0, &Large, &Small);
  EXPECT_EQ(Large.IconName(), "text-x-generic");
  EXPECT_EQ(Small.IconName(), "text-x-generic");
  // Both icons still carry names from the call above, so this shows that they are really cleared.
  GetShell32Icons(9999, &Large, &Small);  // no such icon: both emptied
  EXPECT_TRUE(Large.Empty());
  EXPECT_TRUE(Small.Empty());
}

namespace {

// Runs each case in a fresh tree: <root>/sys and <root>/win stand in for the
// system and Windows folders, <root>/cwd is the current folder.
class ResolveFileNameTest : public FactsTestFolder {
 protected:
  void SetUp() override {
    FactsTestFolder::SetUp();
    // Saved before a test moves into its tree, as TearDown needs a folder that outlives it.
    OldCwd = fs::current_path();
  }
  void TearDown() override {
    // Leaves the tree before the base class deletes it; otherwise the process would be left in a
    // folder that no longer exists.
    fs::current_path(OldCwd);
    ResetPlatformFolders();
    FactsTestFolder::TearDown();
  }
  // "@" in a text stands for the root of the tree.
  std::string Expand(const std::string& Text) const {
    std::string Result = Text;
    for (size_t At; (At = Result.find('@')) != std::string::npos;) Result.replace(At, 1, Folder.string());
    return Result;
  }
  fs::path OldCwd;
};

}  // namespace

TEST_F(ResolveFileNameTest, SearchesCurrentThenSystemThenWindowsFolder) {
  // The order is the bare name in the current, system and Windows folders, then the name with .exe
  // in the last two. So win/tool wins over sys/tool.exe. A path that exists is taken whole before
  // any cutting, which is why "v1.2 -old/a.zip" survives when present and shrinks to "v1.2" when
  // missing. The file sys/.exe is a trap for an empty name with .exe added.
  static const struct {
    const char* What;
    std::vector<const char*> Files;
    const char* Text;
    const char* Expected;
    bool NoSystemFolder;
  } kCases[] = {
      {"system folder before Windows folder", {"sys/tool", "win/tool"}, "tool", "@/sys/tool", false},
      {"Windows folder when the system one lacks it", {"win/tool"}, "tool", "@/win/tool", false},
      {"bare name in both before .exe anywhere", {"sys/tool.exe", "win/tool"}, "tool", "@/win/tool", false},
      {"system folder with .exe", {"sys/tool.exe", "win/tool.exe"}, "tool", "@/sys/tool.exe", false},
      {"Windows folder with .exe last", {"win/tool.exe"}, "tool", "@/win/tool.exe", false},
      {"found nowhere: bare, no .exe added", {"sys/other"}, "tool", "tool", false},
      {"the current folder comes first", {"cwd/tool", "sys/tool"}, "tool", "tool", false},
      {"current folder only for the bare name", {"cwd/tool.exe", "win/tool.exe"}, "tool", "@/win/tool.exe", false},
      {"a name with an extension gets no .exe", {"sys/notes.txt.exe"}, "notes.txt", "notes.txt", false},
      {"parameters are dropped first", {"win/tool.exe"}, "tool -x", "@/win/tool.exe", false},
      {"a folder is not a file", {"sys/tool/x", "win/tool"}, "tool", "@/win/tool", false},
      {"a folder part is never searched", {"sys/sub/tool"}, "sub/tool", "sub/tool", false},
      {"an absolute path is never searched", {"sys/tool"}, "@/cwd/tool", "@/cwd/tool", false},
      {"an empty system folder is no folder", {"cwd/tool.exe"}, "tool", "tool", true},
      {"an empty name stays empty", {"sys/.exe"}, "", "", false},
      {"an existing path that looks like a command line", {"cwd/v1.2 -old/a.zip"}, "@/cwd/v1.2 -old/a.zip",
       "@/cwd/v1.2 -old/a.zip", false},
      {"the same path when missing is cut", {"cwd/x"}, "@/cwd/v1.2 -old/a.zip", "@/cwd/v1.2", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.What);
    // The previous row made the tree's cwd the current folder, so step out before the tree is
    // removed.
    fs::current_path(OldCwd);
    fs::remove_all(Folder);
    for (const char* Dir : {"sys", "win", "cwd"}) fs::create_directories(Folder / Dir);
    for (const char* File : c.Files) MakeFile(File, "x");
    // With an empty system folder, joining the name to it would give the relative "tool.exe",
    // which exists in the current folder. The expected result "tool" shows that such a folder is
    // skipped.
    SetPlatformFolders(c.NoSystemFolder ? "" : (Folder / "sys").string(), (Folder / "win").string());
    // Has to come before the call, since a bare name is first looked up here and is returned
    // without a folder when found.
    fs::current_path(Folder / "cwd");
    EXPECT_EQ(ResolveFileName(Expand(c.Text)), Expand(c.Expected));
  }
}
