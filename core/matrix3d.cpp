/*
 * Builds affine 4x4 matrices (scaling, translation, rotations about the axes, about an arbitrary
 * axis and from three angles) and multiplies 4x4 and 3x3 matrices. Each constructor starts from
 * the identity that TMatrix3D defaults to and fills in only the entries it needs.
 */
#include "core/matrix3d.h"

#include <cmath>

namespace orbweave {

TMatrix3D CreateScaling(const TPoint3D& s) {
    return CreateScaling(s.X, s.Y, s.Z);
}

TMatrix3D CreateScaling(double sx, double sy, double sz) {
    TMatrix3D m;
    m.m11 = sx;
    m.m22 = sy;
    m.m33 = sz;
    return m;
}

TMatrix3D CreateTranslation(const TPoint3D& t) {
    return CreateTranslation(t.X, t.Y, t.Z);
}

TMatrix3D CreateTranslation(double tx, double ty, double tz) {
    TMatrix3D m;
    m.m41 = tx;
    m.m42 = ty;
    m.m43 = tz;
    return m;
}

// At angle π/2, s = 1 and c = 0, so the row (0,1,0) times M gives (0,0,1), Y turning to Z; the Y
// and Z versions below turn Z to X and X to Y the same way.
TMatrix3D CreateRotationX(double angle) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    TMatrix3D m;
    m.m22 = c;
    m.m23 = s;
    m.m32 = -s;
    m.m33 = c;
    return m;
}

TMatrix3D CreateRotationY(double angle) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    TMatrix3D m;
    m.m11 = c;
    m.m13 = -s;
    m.m31 = s;
    m.m33 = c;
    return m;
}

TMatrix3D CreateRotationZ(double angle) {
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    TMatrix3D m;
    m.m11 = c;
    m.m12 = s;
    m.m21 = -s;
    m.m22 = c;
    return m;
}

// This is Rodrigues' formula with t = 1 − cos, with signs that match the axis rotations. Axis
// (1,0,0) gives m11 = 1, m23 = s and m32 = −s, exactly CreateRotationX.
TMatrix3D CreateRotation(const TPoint3D& axis, double angle) {
    const TPoint3D n = Normalize(axis);
    const double x = n.X, y = n.Y, z = n.Z;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1 - c;
    TMatrix3D m;
    m.m11 = t * x * x + c;
    m.m12 = t * x * y + z * s;
    m.m13 = t * z * x - y * s;
    m.m21 = t * x * y - z * s;
    m.m22 = t * y * y + c;
    m.m23 = t * y * z + x * s;
    m.m31 = t * z * x + y * s;
    m.m32 = t * y * z - x * s;
    m.m33 = t * z * z + c;
    return m;
}

// With a = c = 0 this reduces to CreateRotationX(b). With b = c = 0 it is CreateRotationZ(−a), and
// with a = b = 0 it is CreateRotationY(c).
TMatrix3D CreateRotationYawPitchRoll(double a, double b, double c) {
    const double sa = std::sin(a), ca = std::cos(a);
    const double sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(c), cc = std::cos(c);
    TMatrix3D m;
    m.m11 = cc * ca + sb * sc * sa;
    m.m12 = ca * sb * sc - cc * sa;
    m.m13 = -cb * sc;
    m.m21 = cb * sa;
    m.m22 = cb * ca;
    m.m23 = sb;
    m.m31 = ca * sc - cc * sb * sa;
    m.m32 = -cc * ca * sb - sc * sa;
    m.m33 = cb * cc;
    return m;
}

// Each angle alone gives a negated axis rotation: a alone is CreateRotationY(−a), b alone is
// CreateRotationX(−b), and c alone is CreateRotationZ(−c).
TMatrix3D CreateRotationHeadingPitchBank(double a, double b, double c) {
    const double sa = std::sin(a), ca = std::cos(a);
    const double sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(c), cc = std::cos(c);
    TMatrix3D m;
    m.m11 = ca * cc + sa * sb * sc;
    m.m12 = -ca * sc + sa * sb * cc;
    m.m13 = sa * cb;
    m.m21 = sc * cb;
    m.m22 = cc * cb;
    m.m23 = -sb;
    m.m31 = -sa * cc + ca * sb * sc;
    m.m32 = sc * sa + ca * sb * cc;
    m.m33 = ca * cb;
    return m;
}

// Entry r.mij is row i of a times column j of b, with all sixteen entries computed, so p·(A·B)
// equals (p·A)·B.
TMatrix3D operator*(const TMatrix3D& a, const TMatrix3D& b) {
    TMatrix3D r;
    r.m11 = a.m11 * b.m11 + a.m12 * b.m21 + a.m13 * b.m31 + a.m14 * b.m41;
    r.m12 = a.m11 * b.m12 + a.m12 * b.m22 + a.m13 * b.m32 + a.m14 * b.m42;
    r.m13 = a.m11 * b.m13 + a.m12 * b.m23 + a.m13 * b.m33 + a.m14 * b.m43;
    r.m14 = a.m11 * b.m14 + a.m12 * b.m24 + a.m13 * b.m34 + a.m14 * b.m44;
    r.m21 = a.m21 * b.m11 + a.m22 * b.m21 + a.m23 * b.m31 + a.m24 * b.m41;
    r.m22 = a.m21 * b.m12 + a.m22 * b.m22 + a.m23 * b.m32 + a.m24 * b.m42;
    r.m23 = a.m21 * b.m13 + a.m22 * b.m23 + a.m23 * b.m33 + a.m24 * b.m43;
    r.m24 = a.m21 * b.m14 + a.m22 * b.m24 + a.m23 * b.m34 + a.m24 * b.m44;
    r.m31 = a.m31 * b.m11 + a.m32 * b.m21 + a.m33 * b.m31 + a.m34 * b.m41;
    r.m32 = a.m31 * b.m12 + a.m32 * b.m22 + a.m33 * b.m32 + a.m34 * b.m42;
    r.m33 = a.m31 * b.m13 + a.m32 * b.m23 + a.m33 * b.m33 + a.m34 * b.m43;
    r.m34 = a.m31 * b.m14 + a.m32 * b.m24 + a.m33 * b.m34 + a.m34 * b.m44;
    r.m41 = a.m41 * b.m11 + a.m42 * b.m21 + a.m43 * b.m31 + a.m44 * b.m41;
    r.m42 = a.m41 * b.m12 + a.m42 * b.m22 + a.m43 * b.m32 + a.m44 * b.m42;
    r.m43 = a.m41 * b.m13 + a.m42 * b.m23 + a.m43 * b.m33 + a.m44 * b.m43;
    r.m44 = a.m41 * b.m14 + a.m42 * b.m24 + a.m43 * b.m34 + a.m44 * b.m44;
    return r;
}

// This is the same row-by-column product, on 3x3 matrices.
TMatrix operator*(const TMatrix& a, const TMatrix& b) {
    TMatrix r;
    r.m11 = a.m11 * b.m11 + a.m12 * b.m21 + a.m13 * b.m31;
    r.m12 = a.m11 * b.m12 + a.m12 * b.m22 + a.m13 * b.m32;
    r.m13 = a.m11 * b.m13 + a.m12 * b.m23 + a.m13 * b.m33;
    r.m21 = a.m21 * b.m11 + a.m22 * b.m21 + a.m23 * b.m31;
    r.m22 = a.m21 * b.m12 + a.m22 * b.m22 + a.m23 * b.m32;
    r.m23 = a.m21 * b.m13 + a.m22 * b.m23 + a.m23 * b.m33;
    r.m31 = a.m31 * b.m11 + a.m32 * b.m21 + a.m33 * b.m31;
    r.m32 = a.m31 * b.m12 + a.m32 * b.m22 + a.m33 * b.m32;
    r.m33 = a.m31 * b.m13 + a.m32 * b.m23 + a.m33 * b.m33;
    return r;
}

} // namespace orbweave
