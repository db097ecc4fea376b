// A point with float coordinates.
#pragma once

// Arithmetic works on each coordinate by itself; the compound operators change the point in place,
// while + and - return a new one.
class BPoint {
 public:
  float x = 0.0f;
  float y = 0.0f;

  constexpr BPoint() = default;
  constexpr BPoint(float px, float py) : x(px), y(py) {}

  constexpr void Set(float px, float py) { x = px; y = py; }

  constexpr BPoint& operator+=(const BPoint& other) { x += other.x; y += other.y; return *this; }
  constexpr BPoint& operator-=(const BPoint& other) { x -= other.x; y -= other.y; return *this; }
  [[nodiscard]] constexpr BPoint operator+(const BPoint& other) const { return {x + other.x, y + other.y}; }
  [[nodiscard]] constexpr BPoint operator-(const BPoint& other) const { return {x - other.x, y - other.y}; }
  // Compares the floats exactly, with no tolerance; a NaN coordinate makes a point unequal even to
  // itself.
  constexpr bool operator==(const BPoint& other) const = default;
};

inline constexpr BPoint B_ORIGIN(0.0f, 0.0f);
