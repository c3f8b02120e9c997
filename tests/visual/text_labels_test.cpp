// Text labels: the list operations, the setters' checks, the fixed world matrix and the
// billboard that takes the camera's orientation every frame.
#include "app/host.h"
#include "core/errors.h"
#include "core/matrix3d.h"
#include "model/workspace.h"
#include "visual/text_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace orbweave {
namespace {

constexpr double kDeg = kPi / 180;

TPoint3D Apply(const LabelMatrix& m, const TPoint3D& p) {
    return {p.X * m[0][0] + p.Y * m[1][0] + p.Z * m[2][0] + m[3][0],
            p.X * m[0][1] + p.Y * m[1][1] + p.Z * m[2][1] + m[3][1],
            p.X * m[0][2] + p.Y * m[1][2] + p.Z * m[2][2] + m[3][2]};
}

TPoint3D Row(const LabelMatrix& m, int r) {
    return {m[r][0], m[r][1], m[r][2]};
}

void ExpectNear(const TPoint3D& got, const TPoint3D& want, const std::string& what) {
    EXPECT_NEAR(got.X, want.X, 1e-9) << what;
    EXPECT_NEAR(got.Y, want.Y, 1e-9) << what;
    EXPECT_NEAR(got.Z, want.Z, 1e-9) << what;
}

// The camera rig's world matrix as the 3D view hands it over: the inner frame (yaw about
// y, then tilt about x) in rows 0 … 2 (left, up, forward) and the eye in row 3.
LabelMatrix CameraWorld(const TPoint3D& pivot, double yaw, double tilt, double distance) {
    const TMatrix3D frame = CreateRotationX(tilt * kDeg) * CreateRotationY(yaw * kDeg);
    const TPoint3D x{frame.m11, frame.m12, frame.m13}, y{frame.m21, frame.m22, frame.m23},
        z{frame.m31, frame.m32, frame.m33};
    const TPoint3D eye = pivot + z * distance;
    return {{{x.X, x.Y, x.Z, 0}, {y.X, y.Y, y.Z, 0}, {z.X, z.Y, z.Z, 0}, {eye.X, eye.Y, eye.Z, 1}}};
}

class TextLabelsTest : public ::testing::Test {
protected:
    RecordingHost host;
    Workspace ws{host};

    void AddThree() {
        AddLabel(ws, {1, 0, 0}, "A");
        AddLabel(ws, {2, 0, 0}, "B");
        AddLabel(ws, {3, 0, 0}, "C");
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const T3DText& l : ws.labels) t.push_back(l.text);
        return t;
    }
};

TEST_F(TextLabelsTest, ANewLabelHasTheDefaultsAndStandsAtItsPosition) {
    EXPECT_EQ(AddLabel(ws, {10, -20, 30}, "coil"), 0);
    EXPECT_EQ(AddLabel(ws, {0, 0, 0}, "second"), 1);
    const T3DText& l = ws.labels[0];
    EXPECT_EQ(l.text, "coil");
    EXPECT_EQ(l._size, 10);
    EXPECT_EQ(l.colour, 0xFFFFFFFFu);
    EXPECT_EQ(l._viewmode, 0);
    // Upright, without rotation, at its position.
    ExpectNear(Apply(l.world, {0, 0, 0}), {10, -20, 30}, "origin");
    ExpectNear(Apply(l.world, {1, 2, 3}), {11, -18, 33}, "a local point");
    EXPECT_NE(ws.labels[0].revision, ws.labels[1].revision);
}

TEST_F(TextLabelsTest, DeletingLabelZeroOfThreeMovesTheOthersDown) {
    AddThree();
    const std::uint64_t rev_b = ws.labels[1].revision;
    DeleteLabel(ws, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(ws.labels[0]._pos[0], 2);
    EXPECT_EQ(ws.labels[0].revision, rev_b) << "moving down is no change of the label";
    DeleteLabel(ws, 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"B"}));
    DeleteLabel(ws, 0);
    EXPECT_TRUE(ws.labels.empty());

    AddThree();
    DeleteAllLabels(ws);
    EXPECT_TRUE(ws.labels.empty());
    DeleteAllLabels(ws); // nothing to remove is no error
}

TEST_F(TextLabelsTest, BadIndexOrValueIsRefusedAndNothingChanges) {
    AddThree();
    SetLabelRotation(ws, 1, {10, 20, 30});
    const T3DText before = ws.labels[1];
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* message_part;
    };
    const Case cases[] = {
        {"delete -1", [&] { DeleteLabel(ws, -1); }, "there is no text label -1 (3 in the list)"},
        {"delete 3", [&] { DeleteLabel(ws, 3); }, "there is no text label 3"},
        {"text 5", [&] { SetLabelText(ws, 5, "x"); }, "there is no text label 5"},
        {"size 0", [&] { SetLabelSize(ws, 1, 0); }, "above 0 mm"},
        {"size -2", [&] { SetLabelSize(ws, 1, -2); }, "above 0 mm"},
        {"size NaN", [&] { SetLabelSize(ws, 1, std::nan("")); }, "above 0 mm"},
        {"view mode 256", [&] { SetLabelViewMode(ws, 1, 256); }, "a byte 0 … 255"},
        {"view mode -1", [&] { SetLabelViewMode(ws, 1, -1); }, "a byte 0 … 255"},
        {"position inf",
         [&] {
             SetLabelPosition(ws, 1, {INFINITY, 0, 0});
         },
         "finite position"},
        {"rotation NaN",
         [&] {
             SetLabelRotation(ws, 1, {0, std::nan(""), 0});
         },
         "finite"},
        {"colour 9", [&] { SetLabelColour(ws, 9, 0xFF00FF00); }, "there is no text label 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
        ASSERT_EQ(Texts(), (std::vector<std::string>{"A", "B", "C"}));
        const T3DText& now = ws.labels[1];
        EXPECT_EQ(now._size, before._size);
        EXPECT_EQ(now._viewmode, before._viewmode);
        EXPECT_EQ(now._pos, before._pos);
        EXPECT_EQ(now.rotation, before.rotation);
        EXPECT_EQ(now.world, before.world);
        EXPECT_EQ(now.revision, before.revision);
    }
}

TEST_F(TextLabelsTest, TextSizeAndColourMakeANewRevisionPlacementDoesNot) {
    AddLabel(ws, {0, 0, 0}, "A");
    T3DText& l = ws.labels[0];
    std::uint64_t rev = l.revision;
    const std::function<void()> redrawn[] = {[&] { SetLabelText(ws, 0, "B"); },
                                             [&] { SetLabelSize(ws, 0, 4.5); },
                                             [&] { SetLabelColour(ws, 0, 0xFF0000FF); }};
    for (const auto& change : redrawn) {
        change();
        EXPECT_GT(l.revision, rev);
        rev = l.revision;
    }
    SetLabelPosition(ws, 0, {1, 2, 3});
    SetLabelRotation(ws, 0, {0, 90, 0});
    SetLabelViewMode(ws, 0, 1);
    EXPECT_EQ(l.revision, rev) << "the picture of the text stays the same";
    EXPECT_EQ(l.text, "B");
    EXPECT_EQ(l._size, 4.5);
    EXPECT_EQ(l.colour, 0xFF0000FFu);
}

TEST_F(TextLabelsTest, FixedMatrixTurnsAboutXThenYThenZThenMoves) {
    AddLabel(ws, {5, 6, 7}, "A");
    struct Case {
        std::array<double, 3> rotation;
        TPoint3D local, world;
    };
    // p · Rx · Ry · Rz + t, with CreateRotationY turning z towards x and CreateRotationZ
    // x towards y.
    const Case cases[] = {
        {{0, 90, 0}, {0, 0, 1}, {6, 6, 7}},
        {{0, 0, 90}, {1, 0, 0}, {5, 7, 7}},
        {{90, 0, 0}, {0, 1, 0}, {5, 6, 8}},
        // x first: y goes to z, then the y turn takes z to x.
        {{90, 90, 0}, {0, 1, 0}, {6, 6, 7}},
        {{0, 90, 90}, {0, 0, 1}, {5, 7, 7}},
    };
    for (const Case& c : cases) {
        SetLabelRotation(ws, 0, c.rotation);
        ExpectNear(Apply(ws.labels[0].world, c.local), c.world,
                   "rotation " + std::to_string(c.rotation[0]) + " " +
                       std::to_string(c.rotation[1]) + " " + std::to_string(c.rotation[2]));
        EXPECT_EQ(ws.labels[0].world, FixedLabelMatrix(ws.labels[0]));
    }
}

TEST_F(TextLabelsTest, BillboardKeepsItsPositionAndFacesTheOrbitingCamera) {
    AddLabel(ws, {10, 20, 30}, "board");
    AddLabel(ws, {-5, 0, 0}, "fixed");
    SetLabelRotation(ws, 1, {0, 45, 0});
    SetLabelViewMode(ws, 0, 1);
    const LabelMatrix fixed_world = ws.labels[1].world;
    const TPoint3D pivot{10, 20, 30};
    for (double yaw = 0; yaw < 360; yaw += 40) {
        for (double tilt : {-60.0, 0.0, 35.0}) {
            SCOPED_TRACE("yaw " + std::to_string(yaw) + " tilt " + std::to_string(tilt));
            const LabelMatrix W = CameraWorld(pivot, yaw, tilt, -150);
            UpdateLabelOrientation(ws, W);
            const LabelMatrix& m = ws.labels[0].world;
            // At its own place whatever the camera does.
            ExpectNear(Row(m, 3), {10, 20, 30}, "position");
            // The camera's axes: the text's face (local -z) looks back at the eye, its
            // reading direction (local -x) is the screen's right, its up the screen's up.
            for (int r = 0; r < 3; ++r)
                ExpectNear(Row(m, r), Row(W, r), "axis " + std::to_string(r));
            const TPoint3D eye = Row(W, 3);
            const TPoint3D to_eye = Normalize(eye - Row(m, 3));
            EXPECT_NEAR(DotProduct(Row(m, 2) * -1.0, to_eye), 1, 1e-9) << "face-on";
            // Not mirrored: reading direction × up points out of the face, towards the eye.
            const TPoint3D reading = Row(m, 0) * -1.0, up = Row(m, 1);
            EXPECT_NEAR(DotProduct(CrossProduct(reading, up), to_eye), 1, 1e-9)
                << "reads left to right";
            // The fixed label is not turned.
            EXPECT_EQ(ws.labels[1].world, fixed_world);
        }
    }
    // Moving a billboard keeps its orientation until the next frame; back to view mode 0
    // it takes its own rotation again.
    SetLabelPosition(ws, 0, {1, 1, 1});
    ExpectNear(Row(ws.labels[0].world, 3), {1, 1, 1}, "moved");
    SetLabelViewMode(ws, 0, 0);
    EXPECT_EQ(ws.labels[0].world, FixedLabelMatrix(ws.labels[0]));
}

} // namespace
} // namespace orbweave
