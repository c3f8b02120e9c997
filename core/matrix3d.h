// 4x4 and 3x3 double-precision matrices and their constructors.
//
// Vectors are row vectors multiplied on the left of a matrix: a point p becomes p·M, so
// the translation sits in m41, m42, m43 and a product A·B applies A first, then B.
// Points are transformed without division by the fourth column (every matrix built here
// is affine). Angles passed to the constructors are radians.
#pragma once

#include "core/vector3d.h"

namespace orbweave {

// 4x4 matrix stored row by row. A default-constructed matrix is the identity.
struct TMatrix3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    bool operator==(const TMatrix3D&) const = default;
};

// 3x3 matrix stored row by row, acting on homogeneous 2-vectors. Defaults to the identity.
struct TMatrix {
    double m11 = 1, m12 = 0, m13 = 0;
    double m21 = 0, m22 = 1, m23 = 0;
    double m31 = 0, m32 = 0, m33 = 1;

    bool operator==(const TMatrix&) const = default;
};

inline constexpr TMatrix3D IdentityMatrix3D() {
    return TMatrix3D{};
}
inline constexpr TMatrix IdentityMatrix() {
    return TMatrix{};
}

// m11 = s.X, m22 = s.Y, m33 = s.Z, the rest as in the identity.
TMatrix3D CreateScaling(const TPoint3D& s);
TMatrix3D CreateScaling(double sx, double sy, double sz);
// m41 = t.X, m42 = t.Y, m43 = t.Z, the rest as in the identity.
TMatrix3D CreateTranslation(const TPoint3D& t);
TMatrix3D CreateTranslation(double tx, double ty, double tz);

// Rotations about the coordinate axes (p·M turns Y towards Z, Z towards X, X towards Y
// for a positive angle).
TMatrix3D CreateRotationX(double angle);
TMatrix3D CreateRotationY(double angle);
TMatrix3D CreateRotationZ(double angle);
// Rotation by `angle` about `axis`, which is normalised first. A zero axis stays zero,
// which leaves cos(angle) on the diagonal and no rotation part.
TMatrix3D CreateRotation(const TPoint3D& axis, double angle);
// Rotations from three angles in the two conventions used by placements.
TMatrix3D CreateRotationYawPitchRoll(double a, double b, double c);
TMatrix3D CreateRotationHeadingPitchBank(double a, double b, double c);

// Ordinary matrix products A·B (A applied first under the row-vector convention).
TMatrix3D operator*(const TMatrix3D& a, const TMatrix3D& b);
TMatrix operator*(const TMatrix& a, const TMatrix& b);
inline TMatrix3D MatrixMultiply(const TMatrix3D& a, const TMatrix3D& b) {
    return a * b;
}

// p·M for a point (implicit fourth component 1), no division by the fourth column.
// Called per element and per point in the field loops, so it stays inline.
inline TPoint3D Transform(const TPoint3D& p, const TMatrix3D& m) {
    return {p.X * m.m11 + p.Y * m.m21 + p.Z * m.m31 + m.m41,
            p.X * m.m12 + p.Y * m.m22 + p.Z * m.m32 + m.m42,
            p.X * m.m13 + p.Y * m.m23 + p.Z * m.m33 + m.m43};
}

// v·M for a homogeneous vector, all four components (W weighs the translation row).
// With W = 1 and an affine matrix, X, Y, Z equal the point form above.
inline TVector3D Transform(const TVector3D& v, const TMatrix3D& m) {
    return {v.X * m.m11 + v.Y * m.m21 + v.Z * m.m31 + v.W * m.m41,
            v.X * m.m12 + v.Y * m.m22 + v.Z * m.m32 + v.W * m.m42,
            v.X * m.m13 + v.Y * m.m23 + v.Z * m.m33 + v.W * m.m43,
            v.X * m.m14 + v.Y * m.m24 + v.Z * m.m34 + v.W * m.m44};
}

// v·M for a homogeneous 2-vector, all three components.
inline TVector Transform(const TVector& v, const TMatrix& m) {
    return {v.X * m.m11 + v.Y * m.m21 + v.W * m.m31, v.X * m.m12 + v.Y * m.m22 + v.W * m.m32,
            v.X * m.m13 + v.Y * m.m23 + v.W * m.m33};
}

} // namespace orbweave
