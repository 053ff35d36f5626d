// Vector, colour and matrix types of the utility library, as far as the
// sprite and effect interfaces use them, with the few helpers that go along.
#ifndef TESSEL_D3DX8MATH_H
#define TESSEL_D3DX8MATH_H

#include <d3d8.h>
#include <math.h>

// Provides plain float types for vectors, matrices and colours, together with inline helpers that
// build and combine matrices. The types add constructors, arithmetic and pointer conversions but
// no extra data, so they can be handed to calls that expect bare floats or the Direct3D base
// structs. Default constructors leave the floats unset, and comparisons are exact, with no
// tolerance. The matrix helpers write through an out pointer, which must not be null, and return
// it so that calls can be nested.
#define D3DX_PI ((FLOAT)3.141592654f)
// The argument is parenthesised, so a sum converts as a whole, and the float factor keeps integer
// arguments from dividing as integers: 90 gives about 1.5708.
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXVECTOR2 {
  FLOAT x, y;

  // Leaves x and y unset, so a large array costs nothing to declare; assign both before reading.
  D3DXVECTOR2() {}
  D3DXVECTOR2(FLOAT vx, FLOAT vy) : x(vx), y(vy) {}
  // Reads two floats from v, which must not be null. Being explicit, it keeps a stray pointer from
  // turning into a vector unnoticed.
  explicit D3DXVECTOR2(const FLOAT* v) : x(v[0]), y(v[1]) {}

  // Points into this object, with y directly after x, so the result is good for two floats and
  // only while the vector lives.
  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
  }
  D3DXVECTOR2& operator*=(FLOAT f) {
    x *= f;
    y *= f;
    return *this;
  }
  // Divides each component directly; a zero divisor yields infinities or NaN instead of an error.
  D3DXVECTOR2& operator/=(FLOAT f) {
    x /= f;
    y /= f;
    return *this;
  }

  D3DXVECTOR2 operator+() const { return *this; }
  D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }
  D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
  D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
  D3DXVECTOR2 operator*(FLOAT f) const { return D3DXVECTOR2(x * f, y * f); }
  D3DXVECTOR2 operator/(FLOAT f) const { return D3DXVECTOR2(x / f, y / f); }
  friend D3DXVECTOR2 operator*(FLOAT f, const D3DXVECTOR2& v) { return D3DXVECTOR2(f * v.x, f * v.y); }

  // Exact float comparison: 0 equals -0, while a vector holding NaN differs even from itself.
  bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
  bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};
typedef D3DXVECTOR2* LPD3DXVECTOR2;

struct D3DXVECTOR3 : public D3DVECTOR {
  D3DXVECTOR3() {}
  D3DXVECTOR3(FLOAT vx, FLOAT vy, FLOAT vz) {
    x = vx;
    y = vy;
    z = vz;
  }
  // Left implicit so that a plain D3DVECTOR can be passed wherever a D3DXVECTOR3 is expected.
  D3DXVECTOR3(const D3DVECTOR& v) {
    x = v.x;
    y = v.y;
    z = v.z;
  }
  explicit D3DXVECTOR3(const FLOAT* v) {
    x = v[0];
    y = v[1];
    z = v[2];
  }

  // x, y and z come from the D3DVECTOR base, where they lie in a row, so the pointer covers three
  // floats.
  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
  D3DXVECTOR3 operator*(FLOAT f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};
typedef D3DXVECTOR3* LPD3DXVECTOR3;

struct D3DXVECTOR4 {
  FLOAT x, y, z, w;

  D3DXVECTOR4() {}
  D3DXVECTOR4(FLOAT vx, FLOAT vy, FLOAT vz, FLOAT vw) : x(vx), y(vy), z(vz), w(vw) {}
  explicit D3DXVECTOR4(const FLOAT* v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w); }
  D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w); }
  D3DXVECTOR4 operator*(FLOAT f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
  bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};
typedef D3DXVECTOR4* LPD3DXVECTOR4;

// Row-major, row vectors multiply from the left, as everywhere in Direct3D.
struct D3DXMATRIX : public D3DMATRIX {
  D3DXMATRIX() {}
  D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
  explicit D3DXMATRIX(const FLOAT* v) {
    // The sixteen floats are taken row by row: v[7] lands in m[1][3], and v[12] in m[3][0], the x
    // translation.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
  }
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24, FLOAT f31,
             FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    _11 = f11;
    _12 = f12;
    _13 = f13;
    _14 = f14;
    _21 = f21;
    _22 = f22;
    _23 = f23;
    _24 = f24;
    _31 = f31;
    _32 = f32;
    _33 = f33;
    _34 = f34;
    _41 = f41;
    _42 = f42;
    _43 = f43;
    _44 = f44;
  }

  // Row and column count from 0 and are not range-checked, so (3, 0) names the same element as
  // _41.
  FLOAT& operator()(UINT row, UINT col) { return m[row][col]; }
  FLOAT operator()(UINT row, UINT col) const { return m[row][col]; }
  operator FLOAT*() { return &_11; }
  operator const FLOAT*() const { return &_11; }

  // Because vectors multiply from the left, a * b applies a first and b second. Scaling by 2 and
  // then moving by 10 takes x = 3 to 16; the other order gives 26.
  D3DXMATRIX operator*(const D3DXMATRIX& b) const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
    return r;
  }
  // The product is complete in a temporary before it is assigned, so m *= m works.
  D3DXMATRIX& operator*=(const D3DXMATRIX& b) { return *this = *this * b; }
  bool operator==(const D3DXMATRIX& b) const {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (m[i][j] != b.m[i][j]) return false;
    return true;
  }
  bool operator!=(const D3DXMATRIX& b) const { return !(*this == b); }
};
typedef D3DXMATRIX* LPD3DXMATRIX;

// Channels as floats 0..1; converts to and from a packed A8R8G8B8 D3DCOLOR
// (clamped, rounded to nearest on the way back).
struct D3DXCOLOR {
  FLOAT r, g, b, a;

  D3DXCOLOR() {}
  // Unpacks alpha from the top byte, then red, green and blue. 0x80FF4000 becomes a = 128/255, r =
  // 1, g = 64/255 and b = 0.
  D3DXCOLOR(DWORD argb)
      : r(((argb >> 16) & 0xFF) / 255.0f),
        g(((argb >> 8) & 0xFF) / 255.0f),
        b((argb & 0xFF) / 255.0f),
        a(((argb >> 24) & 0xFF) / 255.0f) {}
  D3DXCOLOR(FLOAT fr, FLOAT fg, FLOAT fb, FLOAT fa) : r(fr), g(fg), b(fb), a(fa) {}
  explicit D3DXCOLOR(const FLOAT* v) : r(v[0]), g(v[1]), b(v[2]), a(v[3]) {}
  D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}

  operator DWORD() const { return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b); }
  operator FLOAT*() { return &r; }
  operator const FLOAT*() const { return &r; }
  // Reinterprets the four floats in place, which relies on D3DCOLORVALUE having the same r, g, b,
  // a order; reordering the fields here would swap channels.
  operator D3DCOLORVALUE&() { return *reinterpret_cast<D3DCOLORVALUE*>(&r); }
  operator const D3DCOLORVALUE&() const { return *reinterpret_cast<const D3DCOLORVALUE*>(&r); }

  // Sums may leave the 0..1 range and keep their value; clamping happens only when the colour is
  // packed into a DWORD.
  D3DXCOLOR operator+(const D3DXCOLOR& c) const { return D3DXCOLOR(r + c.r, g + c.g, b + c.b, a + c.a); }
  D3DXCOLOR operator-(const D3DXCOLOR& c) const { return D3DXCOLOR(r - c.r, g - c.g, b - c.b, a - c.a); }
  D3DXCOLOR operator*(FLOAT f) const { return D3DXCOLOR(r * f, g * f, b * f, a * f); }
  bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }

 private:
  static DWORD Channel(FLOAT f) {
    // Written so that NaN lands on 0 rather than on an undefined conversion.
    if (!(f > 0.0f)) return 0;
    if (f >= 1.0f) return 255;
    // Adding 0.5 before truncation rounds to nearest: 0.5 gives 127.5 + 0.5, hence 128.
    return (DWORD)(f * 255.0f + 0.5f);
  }
};
typedef D3DXCOLOR* LPD3DXCOLOR;

inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}
// Demands exact ones and zeroes, so a product that is the identity only up to rounding answers
// false.
inline BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* mat) {
  return *mat == D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}
// out may be the same matrix as a or b, since the product is formed before it is stored.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  *out = *a * *b;
  return out;
}
inline D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* mat) {
  // Built in a temporary so that out may be mat itself; writing in place would overwrite elements
  // still to be read.
  D3DXMATRIX t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.m[i][j] = mat->m[j][i];
  *out = t;
  return out;
}
inline D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}
inline D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT tx, FLOAT ty, FLOAT tz) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1);
  return out;
}
// Positive angles turn x towards y (counter-clockwise looking down -z).
inline D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  // With row vectors, the point (1, 0) goes to (c, s), so a quarter turn takes it to about (0, 1).
  FLOAT c = cosf(angle), s = sinf(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

#endif
