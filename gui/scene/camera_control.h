// The mouse, wheel, pinch and button rules of the 3D view's camera, over the workspace's
// camera rig. No OpenGL here, so the rules can be tested without a window.
//
// Camera frames (angles in degrees, lengths in mm, right-handed world):
//   pivot frame = translation to `pivot`, then a turn by `yaw` about the y axis;
//   inner frame = the pivot frame turned by `tilt` about its x axis.
// The eye sits at (0, 0, distance) of the inner frame and looks along the inner +z axis
// (towards the pivot while the distance is negative) with the inner +y axis up; the
// inner +x axis is then the screen's left. The lens is a 45° vertical perspective.
//
// All three mouse gestures move the camera with the mouse: dragging right orbits and pans
// the eye to the right (the scene seems to move left), dragging down lowers it.
//
// Animations move one rig value each, linearly, from the value present when they start to
// their target. They only advance through Advance(seconds), which the view calls from a
// timer, so tests can step time exactly.
#pragma once

#include "model/workspace.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QVector3D>

#include <array>
#include <functional>

namespace orbweave::gui {

class CameraControl {
public:
    static constexpr double kMinSensitivity = 0.1;
    static constexpr double kMaxSensitivity = 10;
    static constexpr double kDefaultSensitivity = 5;
    static constexpr double kDefaultStep = 90;    // degrees of the arrow buttons
    static constexpr double kWheelSeconds = 0.1;  // length of a wheel zoom
    static constexpr double kButtonSeconds = 0.5; // length of a button animation
    static constexpr float kVerticalAngle = 45;   // degrees, the lens
    static constexpr float kNearPlane = 0.1f;     // mm
    static constexpr float kFarPlane = 100000.0f; // mm

    explicit CameraControl(CameraRig& rig);

    CameraRig& rig() { return rig_; }
    const CameraRig& rig() const { return rig_; }

    // "mouse sens": 0,1 … 10 (values outside are limited to the range).
    double sensitivity() const { return sensitivity_; }
    void setSensitivity(double s);
    // Step of the four arrow buttons: 0 … 360 degrees (limited to the range).
    double step() const { return step_; }
    void setStep(double degrees);

    // Called whenever the camera read-out should be refreshed: at the end of a drag, at
    // a wheel turn, at every step while a yaw animation runs and at the step that ends
    // any animation.
    void setReadoutCallback(std::function<void()> callback) { readout_ = std::move(callback); }
    // Called whenever the rig moved or an animation started (the view repaints and runs
    // its animation timer then).
    void setChangedCallback(std::function<void()> callback) { changed_ = std::move(callback); }

    // Mouse: a press remembers the held buttons and the position; a move with the left
    // button held turns (yaw += dx / s, tilt -= dy / s), with the right button held pans
    // (pivot -= left * (0,5 / s * dx), then pivot -= up * (0,5 / s * dy)); the release
    // ends the drag. A drag stops the running animations of the values it moves. Move
    // returns whether the rig moved; Release returns whether a drag ended (the read-out
    // must refresh then, and the read-out callback has been called).
    void Press(Qt::MouseButtons buttons, QPointF pos);
    bool Move(QPointF pos);
    bool Release();
    bool dragging() const { return buttons_ != Qt::NoButton; }

    // A wheel turn: the running distance animation stops and a new one runs from the
    // present distance to present + delta / s / 2 within 0,1 s.
    void Wheel(double delta);
    // A pinch gesture: compared with the previous distance of the same gesture, a grown
    // distance moves the camera in (distance += s / 2), any other out (distance -= s / 2).
    // The first call of a gesture only records its distance; EndPinch ends the gesture.
    void Pinch(double gesture_distance);
    void EndPinch() { pinching_ = false; }

    // Buttons, each animating within 0,5 s from the present values.
    void ResetCamPos(); // pivot x, y, z and distance to 0
    void ViewX();       // yaw to 450 when yaw > 180, else 90; tilt to 360 when tilt > 180, else 0
    void ViewY();       // yaw to 360 or 0, tilt to 450 or 90 by the same rule
    void ViewZ();       // yaw to 360 or 0, tilt to 360 or 0
    void TiltUp();      // tilt + step
    void TiltDown();    // tilt - step
    void YawPlus();     // yaw + step
    void YawMinus();    // yaw - step

    // Advances every running animation by `seconds`; an animation that reaches its length
    // ends exactly at its target. Returns whether any rig value changed.
    bool Advance(double seconds);
    bool animating() const;
    void StopAnimations();

    // The camera in world coordinates.
    QVector3D eye() const;
    QVector3D forward() const; // inner +z
    QVector3D left() const;    // inner +x
    QVector3D up() const;      // inner +y
    // World to eye coordinates (OpenGL convention: the eye looks down its -z axis).
    QMatrix4x4 ViewMatrix() const;
    // The lens for a view of the given width / height ratio.
    static QMatrix4x4 ProjectionMatrix(double aspect);

private:
    // Animated rig values.
    enum Channel { kPivotX, kPivotY, kPivotZ, kDistance, kYaw, kTilt, kChannelCount };
    struct Animation {
        bool running = false;
        double from = 0, to = 0, elapsed = 0, length = 0;
    };

    double& Value(Channel c);
    void Animate(Channel c, double target, double seconds);
    void NotifyChanged();
    void NotifyReadout();

    CameraRig& rig_;
    double sensitivity_ = kDefaultSensitivity;
    double step_ = kDefaultStep;
    Qt::MouseButtons buttons_ = Qt::NoButton;
    QPointF last_;
    bool pinching_ = false;
    double last_pinch_ = 0;
    std::array<Animation, kChannelCount> animations_{};
    std::function<void()> readout_;
    std::function<void()> changed_;
};

} // namespace orbweave::gui
