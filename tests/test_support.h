// Helpers shared by the test suites: a fresh temporary folder per test and comparisons of
// points within a tolerance.
#pragma once

#include "core/vector3d.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

namespace orbweave::test {

// A folder of its own for the running test, named after the prefix, the process and the
// test, emptied before and removed after. Use as a member of a fixture or on its own.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() /
                ("orbweave_" + prefix + "_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder, as text.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Each coordinate of `got` within `tol` of `want`; `what` names the point in the message.
inline void ExpectPointNear(const TPoint3D& got, const TPoint3D& want, double tol,
                            const std::string& what = "") {
    EXPECT_NEAR(got.X, want.X, tol) << what << " (x)";
    EXPECT_NEAR(got.Y, want.Y, tol) << what << " (y)";
    EXPECT_NEAR(got.Z, want.Z, tol) << what << " (z)";
}

} // namespace orbweave::test
