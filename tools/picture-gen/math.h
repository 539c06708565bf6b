// Small vector type and deterministic noise for the picture generator.
// Every random choice is a hash of its coordinates and one fixed seed, so each run draws the same pictures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace picgen {

inline constexpr uint32_t kSeed = 0x15c0ffeeu;

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(Vec3 o) const { return {x * o.x, y * o.y, z * o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};

inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not be zero, since its length is the divisor.
inline Vec3 normalize(Vec3 v) { return v / std::sqrt(dot(v, v)); }
inline Vec3 mix(Vec3 a, Vec3 b, float t) { return a * (1 - t) + b * t; }
inline Vec3 rgb(int hex) { return {((hex >> 16) & 255) / 255.f, ((hex >> 8) & 255) / 255.f, (hex & 255) / 255.f}; }
inline float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
// Eases from 0 at a to 1 at b with no slope at either end; a and b must differ. For a = 0.6, b =
// 1.6, x = 1.1, t is 0.5 and so is the result.
inline float smoothstep(float a, float b, float x) {
  float t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}

inline uint32_t hash32(uint32_t x) {
  x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16;
  return x;
}

// Mixes in one argument per round, so swapping two coordinates gives another value. Negative
// coordinates wrap to unsigned, which is well defined. rand01 keeps 24 bits of the result, as many
// as a float holds exactly, so it cannot round up to 1.
inline uint32_t hash(int a, int b = 0, int c = 0, int d = 0) {
  uint32_t h = hash32(uint32_t(a) * 0x9E3779B1u ^ kSeed);
  h = hash32(h ^ uint32_t(b) * 0x85EBCA77u);
  h = hash32(h ^ uint32_t(c) * 0xC2B2AE3Du);
  return hash32(h ^ uint32_t(d) * 0x27D4EB2Fu);
}

// A number in [0, 1) fixed by its arguments.
inline float rand01(int a, int b = 0, int c = 0, int d = 0) { return (hash(a, b, c, d) & 0xFFFFFF) / float(0x1000000); }

// Smooth value noise in [0, 1), and a few octaves of it.
inline float value_noise(float x, float y, int salt) {
  // Floor, not truncation, keeps the noise continuous below zero: x = -0.25 gives ix = -1 and fx =
  // 0.75.
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float a = rand01(ix, iy, salt), b = rand01(ix + 1, iy, salt);
  float c = rand01(ix, iy + 1, salt), d = rand01(ix + 1, iy + 1, salt);
  return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}

// Dividing by the summed weights keeps the result in the range of one octave: three octaves weigh
// 0.5 + 0.25 + 0.125 = 0.875. It needs at least one octave, or it divides zero by zero. Each
// octave has its own salt, so they do not repeat one pattern.
inline float fbm(float x, float y, int octaves, int salt) {
  float sum = 0, amp = 0.5f, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * value_noise(x, y, salt + i * 101);
    norm += amp;
    x *= 2.03f; y *= 2.03f; amp *= 0.5f;
  }
  return sum / norm;
}

}  // namespace picgen
