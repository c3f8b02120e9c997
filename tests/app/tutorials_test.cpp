// The tutorial entries point at sections that exist: each target file is in the checkout
// and each "#section" is the anchor of one of its headings (lower case, punctuation
// dropped, blanks as hyphens), so the documentation cannot drift away from the list.
#include "app/host.h"
#include "app/tutorials.h"
#include "core/file_io.h"
#include "model/workspace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

namespace orbweave {
namespace {

std::string Anchor(const std::string& heading) {
    std::string a;
    for (char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            a += static_cast<char>(std::tolower(c));
        } else if (c == ' ' || c == '-') {
            a += '-';
        }
    }
    return a;
}

TEST(Tutorials, EveryEntryPointsAtAnExistingSection) {
    const std::string root = ORBWEAVE_SOURCE_DIR;
    std::set<std::string> anchors;
    for (const std::string& line : ReadTextLines(root + "/README.md")) {
        const std::size_t hashes = line.find_first_not_of('#');
        if (hashes >= 2 && hashes != std::string::npos && line[hashes] == ' ')
            anchors.insert(Anchor(line.substr(hashes + 1)));
    }
    ASSERT_EQ(TutorialEntries().size(), 19u);
    for (const TutorialEntry& e : TutorialEntries()) {
        const std::string target = e.target;
        const std::size_t hash = target.find('#');
        EXPECT_TRUE(std::filesystem::exists(root + "/" + target.substr(0, hash))) << e.title;
        if (hash != std::string::npos) {
            EXPECT_TRUE(anchors.count(target.substr(hash + 1))) << e.title << ": " << target;
        }
    }
    EXPECT_STREQ(TutorialEntries()[4].title, "the conductor wizard");
}

TEST(Tutorials, AddressesAreFileUrlsTwoFoldersAboveTheProgram) {
    RecordingHost host;
    Workspace ws(host);
    ws.folders.program = "/opt/orbweave/build/release/";
    EXPECT_EQ(TutorialAddress(ws, 0), "file:///opt/orbweave/README.md#the-two-commands");
    EXPECT_EQ(TutorialAddress(ws, -1), "");
    EXPECT_EQ(TutorialAddress(ws, kTutorialCount), "");
}

} // namespace
} // namespace orbweave
