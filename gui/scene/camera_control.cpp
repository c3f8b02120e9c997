/*
 * Turns mouse drags, wheel turns, pinch steps and button presses into changes of the CameraRig's
 * pivot, distance, yaw and tilt, either at once or through one linear animation per rig value.
 * Drags, pinches and wheel turns stop the animations of the values they touch, so the hand and a
 * running animation do not fight over a value; buttons start animations that only move when
 * Advance is called. Each change of the rig, and each animation start, goes through the changed
 * callback, and read-out refreshes go through the readout callback. The eye, its axes and the view
 * matrix are all derived on each call from InnerFrame of the present rig.
 */
#include "gui/scene/camera_control.h"

#include <algorithm>
#include <cmath>

namespace orbweave::gui {

namespace {

// Multiplies degrees into radians for std::cos and std::sin.
constexpr double kDegree = 3.141592653589793 / 180;
// An animation counts as finished this close to its length, so steps that add up to the
// length with rounding errors (0,09 + 0,01) still end it on time.
constexpr double kTimeSlack = 1e-9;

// The inner frame's axes in world coordinates: R = Ry(yaw) · Rx(tilt) applied to the
// unit vectors (column-vector convention, right-handed rotations).
struct Frame {
    TPoint3D x, y, z;
};

// Worked case: yaw 90, tilt 0 gives cy 0, sy 1, ct 1, st 0, so x = (0, 0, -1), y = (0, 1, 0) and z
// = (1, 0, 0); the eye then looks along world +x, which is the yaw ViewX animates to.
Frame InnerFrame(const CameraRig& rig) {
    const double cy = std::cos(rig.yaw * kDegree), sy = std::sin(rig.yaw * kDegree);
    const double ct = std::cos(rig.tilt * kDegree), st = std::sin(rig.tilt * kDegree);
    return {{cy, 0, -sy}, {st * sy, ct, st * cy}, {ct * sy, -st, ct * cy}};
}

QVector3D ToQt(const TPoint3D& p) {
    return {static_cast<float>(p.X), static_cast<float>(p.Y), static_cast<float>(p.Z)};
}

} // namespace

CameraControl::CameraControl(CameraRig& rig) : rig_(rig) {}

void CameraControl::setSensitivity(double s) {
    // Move and Wheel divide by the sensitivity, so the lower limit of 0,1 also keeps those
    // divisions away from zero.
    sensitivity_ = std::clamp(s, kMinSensitivity, kMaxSensitivity);
}

void CameraControl::setStep(double degrees) {
    step_ = std::clamp(degrees, 0.0, 360.0);
}

// Only records the state; nothing moves until Move reports a displacement from `pos`.
void CameraControl::Press(Qt::MouseButtons buttons, QPointF pos) {
    buttons_ = buttons;
    last_ = pos;
}

bool CameraControl::Move(QPointF pos) {
    if (buttons_ == Qt::NoButton) return false;
    const double dx = pos.x() - last_.x();
    const double dy = pos.y() - last_.y();
    last_ = pos;
    // A move without displacement neither notifies nor counts as a change, though last_ is already
    // updated.
    if (dx == 0 && dy == 0) return false;
    const double s = sensitivity_;
    // With both buttons held the left one wins. Example at sensitivity 5: dx = 10 turns yaw by 2
    // degrees, and dy = 10 lowers tilt by 2.
    if (buttons_ & Qt::LeftButton) {
        // The hand wins over a running button animation of the same values.
        animations_[kYaw].running = animations_[kTilt].running = false;
        rig_.yaw += dx / s;
        rig_.tilt -= dy / s;
    } else if (buttons_ & Qt::RightButton) {
        animations_[kPivotX].running = animations_[kPivotY].running = false;
        animations_[kPivotZ].running = false;
        const Frame f = InnerFrame(rig_);
        // Example at sensitivity 5: dx = 10 gives a = 1, so the pivot moves 1 mm against the inner
        // left axis.
        const double a = 0.5 / s * dx;
        const double b = 0.5 / s * dy;
        rig_.pivot -= f.x * a;
        rig_.pivot -= f.y * b;
    } else {
        return false;
    }
    NotifyChanged();
    return true;
}

bool CameraControl::Release() {
    const bool was_dragging = buttons_ != Qt::NoButton;
    buttons_ = Qt::NoButton;
    if (was_dragging) NotifyReadout();
    return was_dragging;
}

// The new target counts from where the stopped zoom left the distance. Example: delta 120 at
// sensitivity 5 aims 12 mm further within 0,1 s.
void CameraControl::Wheel(double delta) {
    animations_[kDistance].running = false;
    Animate(kDistance, rig_.distance + delta / sensitivity_ / 2, kWheelSeconds);
    NotifyReadout();
}

void CameraControl::Pinch(double gesture_distance) {
    // The step is s / 2 whatever the size of the change, so one pinch event moves the camera by a
    // fixed amount.
    if (pinching_) {
        animations_[kDistance].running = false;
        if (gesture_distance > last_pinch_)
            rig_.distance += sensitivity_ / 2;
        else
            rig_.distance -= sensitivity_ / 2;
        NotifyChanged();
        NotifyReadout();
    }
    pinching_ = true;
    last_pinch_ = gesture_distance;
}

void CameraControl::ResetCamPos() {
    Animate(kPivotX, 0, kButtonSeconds);
    Animate(kPivotY, 0, kButtonSeconds);
    Animate(kPivotZ, 0, kButtonSeconds);
    Animate(kDistance, 0, kButtonSeconds);
}

// Choosing 450 for a yaw above 180 keeps the target within the same turn: from 350 the animation
// goes 100 degrees forward instead of 260 back to 90.
void CameraControl::ViewX() {
    Animate(kYaw, rig_.yaw > 180 ? 450 : 90, kButtonSeconds);
    Animate(kTilt, rig_.tilt > 180 ? 360 : 0, kButtonSeconds);
}

void CameraControl::ViewY() {
    Animate(kYaw, rig_.yaw > 180 ? 360 : 0, kButtonSeconds);
    Animate(kTilt, rig_.tilt > 180 ? 450 : 90, kButtonSeconds);
}

void CameraControl::ViewZ() {
    Animate(kYaw, rig_.yaw > 180 ? 360 : 0, kButtonSeconds);
    Animate(kTilt, rig_.tilt > 180 ? 360 : 0, kButtonSeconds);
}

void CameraControl::TiltUp() {
    Animate(kTilt, rig_.tilt + step_, kButtonSeconds);
}

void CameraControl::TiltDown() {
    Animate(kTilt, rig_.tilt - step_, kButtonSeconds);
}

void CameraControl::YawPlus() {
    Animate(kYaw, rig_.yaw + step_, kButtonSeconds);
}

void CameraControl::YawMinus() {
    Animate(kYaw, rig_.yaw - step_, kButtonSeconds);
}

// Negative `seconds` count as zero. Example: a 0,5 s animation from 0 to 90 stepped by 0,25 s
// reaches 45; five steps of 0,1 s end it at exactly 90 thanks to kTimeSlack.
bool CameraControl::Advance(double seconds) {
    bool moved = false, yaw_ran = false, ended = false;
    for (int c = 0; c < kChannelCount; ++c) {
        Animation& a = animations_[static_cast<std::size_t>(c)];
        if (!a.running) continue;
        // A running yaw animation asks for a read-out at every step, even one that leaves the
        // value unchanged.
        if (c == kYaw) yaw_ran = true;
        a.elapsed += std::max(seconds, 0.0);
        double& value = Value(static_cast<Channel>(c));
        const double before = value;
        if (a.elapsed >= a.length - kTimeSlack) {
            value = a.to;
            a.running = false;
            ended = true;
        } else {
            value = a.from + (a.to - a.from) * (a.elapsed / a.length);
        }
        // An animation whose target equals its start value ends without `moved`, but still
        // triggers the read-out through `ended`.
        moved = moved || value != before;
    }
    if (moved) NotifyChanged();
    if (yaw_ran || ended) NotifyReadout();
    return moved;
}

bool CameraControl::animating() const {
    return std::any_of(animations_.begin(), animations_.end(),
                       [](const Animation& a) { return a.running; });
}

void CameraControl::StopAnimations() {
    for (Animation& a : animations_) a.running = false;
}

// A negative distance puts the eye behind the pivot along inner -z, so it looks towards the pivot.
QVector3D CameraControl::eye() const {
    return ToQt(rig_.pivot + InnerFrame(rig_).z * rig_.distance);
}

QVector3D CameraControl::forward() const {
    return ToQt(InnerFrame(rig_).z);
}

QVector3D CameraControl::left() const {
    return ToQt(InnerFrame(rig_).x);
}

QVector3D CameraControl::up() const {
    return ToQt(InnerFrame(rig_).y);
}

// The rows are the eye's axes and the last column is minus each axis dotted with the eye, so the
// eye maps to the origin.
QMatrix4x4 CameraControl::ViewMatrix() const {
    // Eye axes: x = screen right = -left, y = up, z = -forward. Built in double so a far
    // pivot does not lose the eye's position to float rounding before the subtraction.
    const Frame f = InnerFrame(rig_);
    const TPoint3D e = rig_.pivot + f.z * rig_.distance;
    const TPoint3D r = -f.x, u = f.y, b = -f.z;
    const auto F = [](double v) { return static_cast<float>(v); };
    return QMatrix4x4(F(r.X), F(r.Y), F(r.Z), F(-DotProduct(r, e)), //
                      F(u.X), F(u.Y), F(u.Z), F(-DotProduct(u, e)), //
                      F(b.X), F(b.Y), F(b.Z), F(-DotProduct(b, e)), //
                      0, 0, 0, 1);
}

QMatrix4x4 CameraControl::ProjectionMatrix(double aspect) {
    QMatrix4x4 m;
    // A zero or negative ratio (an empty view) falls back to a square lens so the matrix stays
    // finite.
    m.perspective(kVerticalAngle, static_cast<float>(aspect > 0 ? aspect : 1), kNearPlane,
                  kFarPlane);
    return m;
}

// Any value outside the six channels, kChannelCount included, lands on the tilt.
double& CameraControl::Value(Channel c) {
    switch (c) {
    case kPivotX:
        return rig_.pivot.X;
    case kPivotY:
        return rig_.pivot.Y;
    case kPivotZ:
        return rig_.pivot.Z;
    case kDistance:
        return rig_.distance;
    case kYaw:
        return rig_.yaw;
    case kTilt:
    default:
        return rig_.tilt;
    }
}

// Restarting a channel replaces its running animation: the start is the present value and elapsed
// time begins again at zero.
void CameraControl::Animate(Channel c, double target, double seconds) {
    Animation& a = animations_[static_cast<std::size_t>(c)];
    a.running = true;
    a.from = Value(c);
    a.to = target;
    a.elapsed = 0;
    a.length = seconds;
    NotifyChanged();
}

// Both callbacks are optional; without one, the notice is dropped.
void CameraControl::NotifyChanged() {
    if (changed_) changed_();
}

void CameraControl::NotifyReadout() {
    if (readout_) readout_();
}

} // namespace orbweave::gui
