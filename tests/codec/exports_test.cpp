// libVelaImage.so exports exactly the entry points that velaimage.h declares:
// nothing internal leaks, nothing declared is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> header_entry_points() {
    std::ifstream in(std::string(VELA_SOURCE_DIR) + "/codec/include/velaimage.h");
    // Declarations are lines "VELA_API <type> <Name>(...".
    const std::regex decl(R"(^VELA_API\s+[^(]*?\b([A-Za-z_]\w*)\s*\()");
    std::set<std::string> names;
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, decl)) names.insert(m[1]);
    return names;
}

std::set<std::string> exported_functions() {
    const std::string cmd = std::string("nm -D --defined-only ") + VELA_BIN_DIR + "/libVelaImage.so";
    std::set<std::string> names;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return names;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream ls(line);
        std::string addr, type, name;
        if (!(ls >> addr >> type >> name)) continue;
        // Version-script node names (e.g. an "A" symbol) aren't code or data.
        if (type == "A") continue;
        names.insert(name.substr(0, name.find('@')));
    }
    pclose(p);
    return names;
}

TEST(Exports, SharedLibraryExportsExactlyTheHeaderEntryPoints) {
    const std::set<std::string> declared = header_entry_points();
    ASSERT_GE(declared.size(), 14u);
    EXPECT_TRUE(declared.count("MyLoadImgFileByWH"));
    EXPECT_EQ(exported_functions(), declared);
}

}  // namespace
