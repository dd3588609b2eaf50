#include "drop_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "drop_text.h"
#include "folder_scan.h"
#include "page_name.h"
#include "shell/fake_toolkit.h"
#include "support/ascii_text.h"
#include "support/scratch.h"
#include "work/folder_tools.h"

namespace {

using Rows = std::vector<Text>;
using Names = std::set<Text>;

struct ExtensionCase {
  const char* label;
  Text name;
  Text extension;
};

const ExtensionCase kExtensionCases[] = {
    {"Html", u"page.html", u"html"},
    {"Htm", u"page.htm", u"htm"},
    {"LastDotCounts", u"a.b.shtml", u"shtml"},
    {"QuoteEndsExtension", u"\"my page.xhtml\"", u"xhtml"},
    {"QuoteInsideExtension", u"a.ht\"ml", u"ht"},
    {"CaseKept", u"PAGE.HTM", u"HTM"},
    {"OnlyTheLastExtension", u"page.htm.bak", u"bak"},
    {"TrailingDot", u"page.", u""},
    {"SpaceAfterDot", u"\"page.htm old\"", u""},
    {"SpaceWithoutDot", u"my page", u""},
    {"DotFirst", u".htm", u""},
    {"DotAfterSlash", u"dir/.htm", u""},
    {"DotAfterBackslash", u"dir\\.htm", u""},
    {"DotOnlyInFolderSlash", u"site.d/index", u""},
    {"DotOnlyInFolderBackslash", u"site.d\\index", u""},
    {"WholePath", u"C:\\web\\index.htm", u"htm"},
    {"NoDot", u"README", u""},
    {"Empty", u"", u""},
};

TEST(ExtensionOf, FollowsTheRules) {
  for (const ExtensionCase& c : kExtensionCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ExtensionOf(c.name), c.extension);
  }
}

TEST(SplitDropText, EveryStretchBetweenNewlinesIsAnItem) {
  EXPECT_EQ(SplitDropText(u""), Rows{u""});
  EXPECT_EQ(SplitDropText(u"a"), Rows{u"a"});
  EXPECT_EQ(SplitDropText(u"a\nb c\r"), (Rows{u"a", u"b c\r"}));
  EXPECT_EQ(SplitDropText(u"\n\na\n"), (Rows{u"", u"", u"a", u""}));
}

// A scratch folder to build trees in, and the fake list the intake fills.
class Intake : public ::testing::Test {
 protected:
  // `relative` uses '/' between names whatever the platform; empty stays empty.
  Text At(TextView relative) const {
    if (relative.empty()) return Text();
    Text path = scratch_.Join(relative);
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(scratch_.Path().size()), path.end(), u'/', kSeparator);
    return path;
  }
  void Files(std::initializer_list<TextView> relatives) const {
    for (TextView relative : relatives) ASSERT_TRUE(WriteBytes(At(relative), "x"));
  }
  void Folders(std::initializer_list<TextView> relatives) const {
    for (TextView relative : relatives) ASSERT_TRUE(MakeDirectory(At(relative)));
  }
  Rows Drop(const Text& dropText) {
    toolkit_.rows.clear();
    AddDroppedItems(toolkit_, dropText);
    return toolkit_.rows;
  }
  Rows Scan(const Text& folder) {
    toolkit_.rows.clear();
    ScanFolder(toolkit_, folder);
    return toolkit_.rows;
  }

 private:
  ScratchDir scratch_;
  FakeToolkit toolkit_;
};

Text Joined(const Rows& items) {
  Text text;
  for (const Text& item : items) text.append(item).push_back(u'\n');
  if (!text.empty()) text.pop_back();
  return text;
}

// The rows a search of `folder` must give, from the platform's own listing: the
// pages in listing order, a subfolder's rows where the subfolder is listed.
void AppendExpectedRows(const Text& folder, const Names& folders, const Names& pages, Rows& rows) {
  for (const Text& name : FolderNames(folder)) {
    const Text path = JoinPath(folder, name);
    if (folders.contains(name)) AppendExpectedRows(path, folders, pages, rows);
    if (pages.contains(name)) rows.push_back(path);
  }
}

Rows ExpectedRows(const Text& folder, const Names& folders, const Names& pages) {
  Rows rows;
  AppendExpectedRows(folder, folders, pages, rows);
  return rows;
}

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Anything that is not a folder is taken as dropped: no extension check, no
// check that it exists, and an empty stretch between line feeds is an item too.
TEST_F(Intake, ItemsThatAreNoFolderBecomeRowsInDropOrder) {
  Files({u"c.txt", u"a.htm", u"b.bin", u"notes.txt"});
  const struct {
    const char* label;
    Rows dropped;  // relative to the scratch folder
  } cases[] = {
      {"ThreeFiles", {u"c.txt", u"a.htm", u"b.bin"}},
      {"FileWithoutPageExtension", {u"notes.txt"}},
      {"Missing", {u"missing.htm"}},
      {"EmptyDrop", {u""}},
      {"OnlyLineFeed", {u"", u""}},
      {"EmptyBetweenFiles", {u"a.htm", u"", u"missing/x", u"b.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Rows paths;
    for (const Text& item : c.dropped) paths.push_back(At(item));
    EXPECT_EQ(Drop(Joined(paths)), paths);
  }
}

TEST_F(Intake, FolderIsSearchedDepthFirstInListingOrder) {
  // Some pages are made before the subfolders and some after, so that listings in
  // creation order, its reverse, or by name all put a page after a subfolder.
  Folders({u"site"});
  Files({u"site/x.b.shtml"});
  Folders({u"site/sub", u"site/sub.htm"});
  Files({u"site/a.htm", u"site/c.HTML", u"site/notes.txt", u"site/page.htm.bak", u"site/.htm", u"site/page.htm old",
         u"site/sub/b.html", u"site/sub/notes.txt", u"site/sub/d.htm", u"site/sub.htm/e.xhtml"});
  const Rows expected =
      ExpectedRows(At(u"site"), {u"sub", u"sub.htm"}, {u"a.htm", u"x.b.shtml", u"b.html", u"d.htm", u"e.xhtml"});
  ASSERT_EQ(expected.size(), 5u);

  EXPECT_EQ(Drop(At(u"site")), expected);
}

TEST_F(Intake, SameFolderDroppedAgain) {
  Folders({u"site", u"site/sub"});
  Files({u"site/a.htm", u"site/sub/b.html", u"loose.txt"});
  const Rows once = Drop(At(u"site"));
  ASSERT_EQ(Sorted(once), Sorted({At(u"site/a.htm"), At(u"site/sub/b.html")}));

  Rows twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Drop(At(u"site") + u'\n' + At(u"site")), twice);
  EXPECT_EQ(Drop(At(u"site") + kSeparator), once) << "a separator already there is not doubled";

  Rows between = once;
  between.push_back(At(u"loose.txt"));
  between.insert(between.end(), once.begin(), once.end());
  EXPECT_EQ(Drop(Joined({At(u"site"), At(u"loose.txt"), At(u"site")})), between);
}

// None of these can be listed; the search gives up quietly.
TEST_F(Intake, FolderThatCannotBeSearchedAddsNothing) {
  Folders({u"site"});
  Files({u"site/a.htm", u"plain.htm"});
  const struct {
    const char* label;
    Text folder;
  } cases[] = {
      {"Missing", At(u"gone")},
      {"File", At(u"plain.htm")},
      {"ZeroInName", At(u"site") + u'\0' + u"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Scan(c.folder), Rows());
  }
  // The size query stops at the zero and sees a folder; the search then can't open it.
  EXPECT_EQ(Drop(At(u"site") + u'\0' + u"x"), Rows());
}

// Each folder is searched once per dropped folder, under the first path that
// reaches it: a link back up is not followed, and of a folder and a link to it
// only the one listed first gives rows; a link to a folder elsewhere is searched.
TEST_F(Intake, EachFolderIsSearchedOncePerDroppedFolder) {
  Folders({u"site", u"site/sub", u"other"});
  Files({u"site/top.htm", u"site/sub/page.htm", u"other/more.htm"});
  if (!MakeFolderLink(At(u"site/sub/back"), u"..")) GTEST_SKIP() << "no folder links here";
  ASSERT_TRUE(MakeFolderLink(At(u"site/sub/self"), u"."));
  ASSERT_TRUE(MakeFolderLink(At(u"site/again"), u"sub"));
  ASSERT_TRUE(MakeFolderLink(At(u"site/elsewhere"), At(u"other")));

  const Rows rows = Drop(At(u"site"));
  const Names names = {u"sub", u"again"};
  const std::vector<Text> listed = FolderNames(At(u"site"));
  const auto first = std::find_if(listed.begin(), listed.end(), [&](const Text& name) { return names.contains(name); });
  ASSERT_NE(first, listed.end());
  const Text firstPath = JoinPath(At(u"site"), *first);
  EXPECT_EQ(Sorted(rows),
            Sorted({At(u"site/top.htm"), JoinPath(firstPath, u"page.htm"), At(u"site/elsewhere/more.htm")}));
  // A folder found through a link is searched again when it is dropped itself.
  Rows twice = rows;
  twice.push_back(At(u"other/more.htm"));
  EXPECT_EQ(Drop(Joined({At(u"site"), At(u"other")})), twice);
}

// A search of another user's folder follows their links only to what is theirs:
// a link of theirs to a file or folder of this user's is passed over, and so is
// one of theirs that leads nowhere yet; their links to their own files, and
// links this user made, are followed. A link dropped on its own is taken.
TEST_F(Intake, OtherUsersLinksToWhatIsNotTheirsAreNotFollowed) {
  Folders({u"mine", u"mine/docs", u"site"});
  Files({u"mine/secret.htm", u"mine/docs/inside.htm", u"site/page.htm", u"site/their.htm"});
  if (!MakeSymbolicLink(At(u"mine/secret.htm"), At(u"site/evil.htm"))) GTEST_SKIP() << "no symbolic links here";
  ASSERT_TRUE(MakeSymbolicLink(At(u"mine/docs"), At(u"site/docs")));
  ASSERT_TRUE(MakeSymbolicLink(At(u"site/their.htm"), At(u"site/alias.htm")));
  ASSERT_TRUE(MakeSymbolicLink(At(u"site/nothing-yet"), At(u"site/dangling.htm")));
  ASSERT_TRUE(MakeSymbolicLink(At(u"mine/secret.htm"), At(u"site/ours.htm")));
  for (const TextView theirs : {u"site", u"site/page.htm", u"site/their.htm", u"site/evil.htm", u"site/docs",
                                u"site/alias.htm", u"site/dangling.htm"}) {
    if (!GiveToAnotherUser(At(theirs))) GTEST_SKIP() << "only root can give files to another user";
  }
  EXPECT_EQ(Sorted(Drop(At(u"site"))),
            Sorted({At(u"site/page.htm"), At(u"site/their.htm"), At(u"site/alias.htm"), At(u"site/ours.htm")}));
  EXPECT_EQ(Drop(At(u"site/evil.htm")), Rows{At(u"site/evil.htm")}) << "a dropped link is the user's own choice";
  EXPECT_EQ(Drop(At(u"site/docs")), Rows{At(u"site/docs/inside.htm")}) << "a dropped link is the user's own choice";
}

// Two links in every folder to the next one: 2^kDepth paths, kDepth folders.
// Searched path by path, the drop would never end.
TEST_F(Intake, FanOfLinksGivesEachFolderOnce) {
  constexpr int kDepth = 20;
  Folders({u"fan"});
  for (int level = 0; level < kDepth; ++level) {
    const Text folder = At(u"fan/d" + DecimalText(level));
    ASSERT_TRUE(MakeDirectory(folder));
    ASSERT_TRUE(WriteBytes(JoinPath(folder, u"page.htm"), ""));
  }
  for (int level = 0; level + 1 < kDepth; ++level) {
    const Text folder = At(u"fan/d" + DecimalText(level));
    const Text next = At(u"fan/d" + DecimalText(level + 1));
    if (!MakeFolderLink(JoinPath(folder, u"a"), next)) GTEST_SKIP() << "no folder links here";
    ASSERT_TRUE(MakeFolderLink(JoinPath(folder, u"b"), next));
  }
  const Rows rows = Drop(At(u"fan/d0"));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDepth));
  const auto longest =
      std::max_element(rows.begin(), rows.end(), [](const Text& a, const Text& b) { return a.size() < b.size(); });
  EXPECT_EQ(longest->size(), At(u"fan/d0/page.htm").size() + 2 * (kDepth - 1));  // ".../a/b/.../page.htm"
}

TEST_F(Intake, WideTreeGivesEveryPage) {
  constexpr int kFolders = 200;
  constexpr int kFilesPerFolder = 100;
  Folders({u"wide"});
  Rows pages;
  for (int f = 0; f < kFolders; ++f) {
    const Text folder = At(u"wide/f" + DecimalText(f));
    ASSERT_TRUE(MakeDirectory(folder));
    for (int k = 0; k < kFilesPerFolder; ++k) {
      const Text path = JoinPath(folder, DecimalText(k) + (k % 2 ? u".htm" : u".txt"));
      ASSERT_TRUE(WriteBytes(path, ""));
      if (k % 2) pages.push_back(path);
    }
  }
  EXPECT_EQ(Sorted(Drop(At(u"wide"))), Sorted(pages));
}

// A folder beyond MAX_PATH is searched whether it is dropped itself or a folder
// above it is, and its rows are the paths as dropped.
TEST_F(Intake, FolderBeyondMaxPathIsSearched) {
  Folders({u"top"});
  const Text folder = MakeFolderLongerThan(At(u"top"), 270);
  ASSERT_FALSE(folder.empty());
  ASSERT_TRUE(MakeDirectory(JoinPath(folder, u"sub")));
  for (const Text& name : {Text(u"a.htm"), Text(u"notes.txt"), u"sub" + Text(1, kSeparator) + u"b.html"}) {
    ASSERT_TRUE(WriteBytes(JoinPath(folder, name), "x"));
  }
  const Rows expected = ExpectedRows(folder, {u"sub"}, {u"a.htm", u"b.html"});
  ASSERT_EQ(expected.size(), 2u);
  for (const Text& dropped : {folder, folder + kSeparator, At(u"top")}) {
    SCOPED_TRACE(std::string(dropped.begin(), dropped.end()));
    EXPECT_EQ(Drop(dropped), expected);
  }
}

// Far beyond MAX_PATH. Natively every level is searched; on Windows the test
// takes what the platform lists, be that all of it or a part.
TEST_F(Intake, DeepChainGivesEveryLevel) {
  constexpr int kDepth = 300;
  Text folder = At(u"deep");
  int made = 0;
  for (; made < kDepth && MakeDirectory(folder) && WriteBytes(JoinPath(folder, u"page.htm"), ""); ++made) {
    folder = JoinPath(folder, u"d");
  }
  if (kListsAnyDepth) {
    ASSERT_EQ(made, kDepth);
  }

  const Rows expected = ExpectedRows(At(u"deep"), {u"d"}, {u"page.htm"});
  if (kListsAnyDepth) {
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kDepth));
  }
  EXPECT_EQ(Drop(At(u"deep")), expected);
}

}  // namespace
