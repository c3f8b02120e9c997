// Projects with an ensemble that relaxes by the Fokker–Planck equation: written as
// version 25 with the ensemble's relaxation lines, read back to the same setting; every
// other project stays version 24, line for line.
#include "app/host.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "io/project_file.h"
#include "model/workspace.h"
#include "particles/ensemble_list.h"
#include "particles/fokker_planck.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orbweave {
namespace {

TEST(ProjectRelaxationTest, WrittenAsVersion25OnlyWhenUsedAndReadBack) {
    test::TempFolder dir("project_relaxation");
    RecordingHost host;
    Workspace ws(host);
    add_mnp(ws, "CUBOID 2 2 2 1 1 1", true);
    add_mnp(ws, "CUBOID 1 1 1 1 1 1", true);
    const std::vector<std::string> plain = ProjectFileLines(ws);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], "Version: 5.24");
    for (const std::string& line : plain) EXPECT_EQ(line.find("relaxFP"), std::string::npos);

    TRelaxationFP& f = ws.ensembles[1].relaxfp;
    f.model = 2;
    f.hydro_nm = 40;
    f.viscosity = 0.002;
    f.anisotropy = 4500;
    f.easy_axis = {0, 0.6, 0.8};
    f.easy_axis_random = true;
    f.damping = 0.05;
    f.degree = 12;
    const std::vector<std::string> with = ProjectFileLines(ws);
    EXPECT_EQ(with[0], "Version: 5.25");
    EXPECT_GT(kProjectRelaxationVersion, kProjectFormatVersion)
        << "a reader of version 24 refuses the file (use newer software version!)";
    // Apart from the version and ten lines per ensemble the file is the version-24 one.
    std::vector<std::string> stripped;
    for (std::size_t i = 1; i < with.size(); ++i)
        if (with[i].rfind("relaxFP_", 0) != 0) stripped.push_back(with[i]);
    EXPECT_EQ(with.size() - stripped.size() - 1, 20u);
    EXPECT_EQ(stripped, std::vector<std::string>(plain.begin() + 1, plain.end()));
    EXPECT_NE(std::find(with.begin(), with.end(), "relaxFP_K=4500"), with.end());
    EXPECT_NE(std::find(with.begin(), with.end(), "relaxFP_damping=0,05"), with.end());

    const std::string file = SaveProject(ws, dir / "relax.orb5");
    RecordingHost host2;
    Workspace loaded(host2);
    ASSERT_TRUE(LoadProject(loaded, file));
    ASSERT_EQ(loaded.ensembles.size(), 2u);
    EXPECT_EQ(loaded.ensembles[0].relaxfp, TRelaxationFP{});
    EXPECT_TRUE(loaded.ensembles[0].fp_state.empty());
    EXPECT_EQ(loaded.ensembles[1].relaxfp, f);
    EXPECT_EQ(loaded.ensembles[1].fp_state.size(), loaded.ensembles[1].mnps.size());
    EXPECT_EQ(ProjectFileLines(loaded), with);

    // A stored setting the particles cannot have ends the load naming the line.
    std::vector<std::string> bad = with;
    std::replace(bad.begin(), bad.end(), std::string("relaxFP_damping=0,05"),
                 std::string("relaxFP_damping=0"));
    WriteTextLines(dir / "bad.orb5", bad);
    Workspace refused(host2);
    try {
        LoadProject(refused, dir / "bad.orb5");
        ADD_FAILURE() << "no error";
    } catch (const OrbError& e) {
        EXPECT_NE(std::string(e.what()).find("damping must be a positive number"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace orbweave
