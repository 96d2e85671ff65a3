#pragma once
// Points, sizes and rectangles as the program's classes use them: thin value types over the
// plain POINT, SIZE and RECT structures, so either can be passed where the other is expected.
// A rectangle is half-open: right and bottom are one past the last pixel.

#include <algorithm>

#include "platform/win/Types.h"

class CSize : public SIZE {
 public:
  constexpr CSize() : SIZE{0, 0} {}
  constexpr CSize(int x, int y) : SIZE{x, y} {}
  constexpr CSize(SIZE s) : SIZE(s) {}  // NOLINT: implicit, as callers expect

  friend constexpr bool operator==(const CSize& a, const CSize& b) { return a.cx == b.cx && a.cy == b.cy; }
  constexpr CSize operator+(SIZE s) const { return {cx + s.cx, cy + s.cy}; }
  constexpr CSize operator-(SIZE s) const { return {cx - s.cx, cy - s.cy}; }
  constexpr CSize operator-() const { return {-cx, -cy}; }
};

class CPoint : public POINT {
 public:
  constexpr CPoint() : POINT{0, 0} {}
  constexpr CPoint(int x, int y) : POINT{x, y} {}
  constexpr CPoint(POINT p) : POINT(p) {}  // NOLINT
  // Signed 16-bit halves, the way a mouse message packs its position into lParam.
  explicit constexpr CPoint(LPARAM packed)
      : POINT{static_cast<short>(LOWORD(static_cast<UINT_PTR>(packed))),
              static_cast<short>(HIWORD(static_cast<UINT_PTR>(packed)))} {}

  constexpr void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  constexpr void Offset(SIZE s) { Offset(s.cx, s.cy); }
  friend constexpr bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
  constexpr CPoint operator+(SIZE s) const { return {x + s.cx, y + s.cy}; }
  constexpr CPoint operator-(SIZE s) const { return {x - s.cx, y - s.cy}; }
  constexpr CSize operator-(POINT p) const { return {x - p.x, y - p.y}; }
  constexpr CPoint operator-() const { return {-x, -y}; }
  constexpr CPoint& operator+=(SIZE s) {
    Offset(s);
    return *this;
  }
  constexpr CPoint& operator-=(SIZE s) {
    Offset(-s.cx, -s.cy);
    return *this;
  }
};

class CRect : public RECT {
 public:
  constexpr CRect() : RECT{0, 0, 0, 0} {}
  constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  constexpr CRect(const RECT& r) : RECT(r) {}            // NOLINT
  constexpr CRect(LPCRECT r) : RECT(r ? *r : RECT{}) {}  // NOLINT
  constexpr CRect(POINT topLeft, SIZE size)
      : RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
  constexpr CRect(POINT topLeft, POINT bottomRight)
      : RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  operator LPRECT() { return this; }         // NOLINT
  operator LPCRECT() const { return this; }  // NOLINT

  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr CSize Size() const { return {Width(), Height()}; }
  constexpr CPoint TopLeft() const { return {left, top}; }
  constexpr CPoint BottomRight() const { return {right, bottom}; }
  constexpr CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  // Empty means no area: zero or negative width or height.
  constexpr BOOL IsRectEmpty() const { return (right <= left || bottom <= top) ? TRUE : FALSE; }
  constexpr BOOL IsRectNull() const {
    return (left == 0 && top == 0 && right == 0 && bottom == 0) ? TRUE : FALSE;
  }
  constexpr BOOL PtInRect(POINT p) const {
    return (p.x >= left && p.x < right && p.y >= top && p.y < bottom) ? TRUE : FALSE;
  }
  constexpr void SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  constexpr void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  constexpr void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  constexpr void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  constexpr void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  constexpr void InflateRect(int dx, int dy) {
    left -= dx;
    top -= dy;
    right += dx;
    bottom += dy;
  }
  constexpr void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  constexpr void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // The overlap of a and b; empty (all zero) when they do not overlap, and then FALSE.
  constexpr BOOL IntersectRect(LPCRECT a, LPCRECT b) {
    SetRect(std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
            std::min(a->bottom, b->bottom));
    if (IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    return TRUE;
  }
  // The smallest rectangle holding both; an empty one does not count.
  constexpr BOOL UnionRect(LPCRECT a, LPCRECT b) {
    const CRect ra(*a), rb(*b);
    if (ra.IsRectEmpty()) {
      *this = rb;
    } else if (rb.IsRectEmpty()) {
      *this = ra;
    } else {
      SetRect(std::min(ra.left, rb.left), std::min(ra.top, rb.top), std::max(ra.right, rb.right),
              std::max(ra.bottom, rb.bottom));
    }
    if (IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    return TRUE;
  }
  constexpr BOOL EqualRect(LPCRECT r) const {
    return (left == r->left && top == r->top && right == r->right && bottom == r->bottom) ? TRUE : FALSE;
  }
  friend constexpr bool operator==(const CRect& a, const CRect& b) { return a.EqualRect(&b) != FALSE; }
};
