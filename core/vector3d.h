// Double-precision 3-vectors and the small plain records used beside them.
//
// TPoint3D is the position, direction and field vector of the whole system. The field
// kernel performs one difference, one length, one cross product and one scaled sum per
// element and point with it, so every operation here is an inline value operation
// with no allocation.
#pragma once

#include <cmath>
#include <cstdint>

namespace orbweave {

struct TPoint3D {
    double X = 0, Y = 0, Z = 0;
};

// Homogeneous 3-vector (W = 1 for points).
struct TVector3D {
    double X = 0, Y = 0, Z = 0, W = 1;
};

// Homogeneous 2-vector.
struct TVector {
    double X = 0, Y = 0, W = 1;
};

// Plain 3-vector record used in arrays.
struct TV3D {
    double x = 0, y = 0, z = 0;
};

// Integer grid size or index triple.
struct TIVector3D {
    std::int32_t x = 0, y = 0, z = 0;
};

struct TIVector2D {
    std::int32_t x = 0, y = 0;
};

// Pixel coordinate in a field.
struct TCoord {
    std::uint16_t x = 0, y = 0;
};

// Complex number: x real part, y imaginary part.
struct Complex {
    double x = 0, y = 0;
};

inline constexpr TPoint3D Point3D(double x, double y, double z) {
    return {x, y, z};
}

inline constexpr bool operator==(const TPoint3D& a, const TPoint3D& b) {
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}
inline constexpr TPoint3D operator+(const TPoint3D& a, const TPoint3D& b) {
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
inline constexpr TPoint3D operator-(const TPoint3D& a, const TPoint3D& b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
// Negation flips the sign of each component (so 0 becomes -0).
inline constexpr TPoint3D operator-(const TPoint3D& a) {
    return {-a.X, -a.Y, -a.Z};
}
inline TPoint3D& operator+=(TPoint3D& a, const TPoint3D& b) {
    a.X += b.X;
    a.Y += b.Y;
    a.Z += b.Z;
    return a;
}
inline TPoint3D& operator-=(TPoint3D& a, const TPoint3D& b) {
    a.X -= b.X;
    a.Y -= b.Y;
    a.Z -= b.Z;
    return a;
}
// Component-wise product.
inline constexpr TPoint3D operator*(const TPoint3D& a, const TPoint3D& b) {
    return {a.X * b.X, a.Y * b.Y, a.Z * b.Z};
}
// Scaling: the component-wise product with (s, s, s).
inline constexpr TPoint3D operator*(const TPoint3D& a, double s) {
    return {a.X * s, a.Y * s, a.Z * s};
}
inline constexpr TPoint3D operator*(double s, const TPoint3D& a) {
    return a * s;
}
// Division by a scalar; a divisor of exactly 0 returns the vector unchanged.
inline constexpr TPoint3D operator/(const TPoint3D& a, double s) {
    if (s == 0) return a;
    return {a.X / s, a.Y / s, a.Z / s};
}

inline constexpr double DotProduct(const TPoint3D& a, const TPoint3D& b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
inline constexpr TPoint3D CrossProduct(const TPoint3D& a, const TPoint3D& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
inline double Length(const TPoint3D& a) {
    return std::sqrt(a.X * a.X + a.Y * a.Y + a.Z * a.Z);
}
// The vector divided by its length; a zero vector stays zero.
inline TPoint3D Normalize(const TPoint3D& a) {
    const double l = Length(a);
    if (l > 0) return {a.X / l, a.Y / l, a.Z / l};
    return a;
}
inline double Distance(const TPoint3D& a, const TPoint3D& b) {
    return Length(a - b);
}

} // namespace orbweave
