/*
 * Renders a scene by sending rays from the camera through each pixel and averaging what they
 * return. Worker threads take rows and call the tracer, whose trace method marches a ray through
 * the grid, lights the hit or picks a sky colour, then applies water, reflection and fog in that
 * order. The march looks for the nearest free box first and uses its distance to stop the walk
 * through the cells. Lighting calls the same march again for shadow rays. The tracer only reads
 * the scene, so all threads share one.
 */
#include "render.h"

#include <atomic>
#include <limits>
#include <thread>

namespace picgen {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kEps = 1e-4f;

struct Hit {
  float t = kInf;
  Vec3 p, n;
  Vec3 color;
  bool glowing = false;
  bool on_grid = false;
  int cell[3] = {0, 0, 0};
};

// Slab test of a ray against a box; gives the entry and exit distances and the faces crossed.
bool slab(Vec3 o, Vec3 d, Vec3 lo, Vec3 hi, float& t0, float& t1, int& axis0, int& axis1) {
  t0 = -kInf; t1 = kInf; axis0 = axis1 = 0;
  for (int a = 0; a < 3; ++a) {
    // A zero component gives an infinite inverse: an origin strictly between the two planes then
    // gets the range from minus to plus infinity, so this axis sets no limit, and one outside gets
    // an empty range.
    float inv = 1.f / d[a];
    float ta = (lo[a] - o[a]) * inv, tb = (hi[a] - o[a]) * inv;
    if (ta > tb) std::swap(ta, tb);
    if (ta > t0) { t0 = ta; axis0 = a; }
    if (tb < t1) { t1 = tb; axis1 = a; }
  }
  // A box wholly behind the origin is a miss; an origin inside the box is a hit with a negative
  // t0.
  return t1 >= std::max(t0, 0.f);
}

Vec3 axis_normal(int axis, float sign) {
  Vec3 n;
  if (axis == 0) n.x = sign; else if (axis == 1) n.y = sign; else n.z = sign;
  return n;
}

float frac(float v) { return v - std::floor(v); }

bool is_waterlogged(Block b) {
  return b == Block::Water || b == Block::Seagrass || b == Block::Kelp || b == Block::CoralPlant;
}

// Keeps references only, so the scene must outlive the tracer. The methods are const and keep each
// ray's state in locals.
class Tracer {
 public:
  explicit Tracer(const Scene& s) : s_(s), w_(s.world) {}

  Pixel primary(Vec3 o, Vec3 d) const { return trace(o, d, 0); }

 private:
  const Scene& s_;
  const World& w_;

  // Texel of a grid block at point p on a face with normal n.
  Texel block_texel(Block b, const int cell[3], Vec3 p, Vec3 n) const {
    float lx = p.x - cell[0], ly = p.y - cell[1], lz = p.z - cell[2];
    // Face 0 is the top, 1 a side and 2 the bottom. On sides v runs downward, so texel row 0 is at
    // the upper edge.
    int face = n.y > 0.5f ? 0 : n.y < -0.5f ? 2 : 1;
    float u, v;
    if (face != 1) { u = lx; v = lz; }
    else if (std::abs(n.x) > 0.5f) { u = n.x > 0 ? 1 - lz : lz; v = 1 - ly; }
    else { u = n.z > 0 ? lx : 1 - lx; v = 1 - ly; }
    // A point on the far edge gives u = 1 and index 16, which the clamp brings back to 15; u = 0.3
    // gives 4.
    int tu = std::clamp(int(u * 16), 0, 15), tv = std::clamp(int(v * 16), 0, 15);
    // Hashed from the cell alone, so all faces of a block and all rays that meet it agree on the
    // variant.
    int variant = int(hash(cell[0], cell[1], cell[2], 7) % 4);
    return texel(b, face, tu, tv, variant, s_.tints);
  }

  // Nearest free box along the ray, closer than limit.
  bool hit_boxes(Vec3 o, Vec3 d, float limit, Hit& hit) const {
    bool found = false;
    for (const Box& box : s_.boxes) {
      float t0, t1; int a0, a1;
      // Rejecting t0 near or below zero ignores a box the ray starts in or on, so a lit box does
      // not shadow itself. Comparing with hit.t keeps the nearest box whatever the list order.
      if (!slab(o, d, box.lo, box.hi, t0, t1, a0, a1) || t0 <= kEps || t0 >= limit || t0 >= hit.t) continue;
      hit.t = t0;
      hit.p = o + d * t0;
      hit.n = axis_normal(a0, d[a0] > 0 ? -1.f : 1.f);
      int tx = int(std::floor(hit.p.x * 16)), ty = int(std::floor(hit.p.y * 16)), tz = int(std::floor(hit.p.z * 16));
      // The factor runs from 1 - speckle to 1 + speckle, 0.94 to 1.06 for the default, and stays
      // the same across one texel of 1/16 unit.
      hit.color = box.color * (1 + box.speckle * (2 * rand01(tx, ty, tz, 3) - 1));
      hit.glowing = box.glowing;
      hit.on_grid = false;
      found = true;
    }
    return found;
  }

  // What a ray meets inside one cell holding block b: the entry face, or for cut-out blocks whose entry
  // texel is clear, the far face.
  bool hit_cell(Block b, const int cell[3], Vec3 o, Vec3 d, Hit& hit) const {
    const BlockInfo& bi = info(b);
    Vec3 lo{float(cell[0]), cell[1] + bi.y0, float(cell[2])};
    Vec3 hi{cell[0] + 1.f, cell[1] + bi.y1, cell[2] + 1.f};
    float t0, t1; int a0, a1;
    if (!slab(o, d, lo, hi, t0, t1, a0, a1)) return false;
    struct Face { float t; Vec3 n; };
    // The entry distance is clamped to zero for a ray that starts inside the cell. The second face
    // is the exit, with its normal pointing along the ray until it is flipped below.
    Face faces[2] = {{std::max(t0, 0.f), axis_normal(a0, d[a0] > 0 ? -1.f : 1.f)},
                     {t1, axis_normal(a1, d[a1] > 0 ? 1.f : -1.f)}};
    int count = bi.render == Render::Opaque ? 1 : 2;
    for (int i = 0; i < count; ++i) {
      Vec3 p = o + d * faces[i].t;
      Texel tx = block_texel(b, cell, p, faces[i].n);
      if (!tx.opaque) continue;
      hit.t = faces[i].t;
      hit.p = p;
      // a back face seen through a clear texel is lit as the side it faces
      hit.n = i == 0 ? faces[i].n : faces[i].n * -1.f;
      hit.color = tx.color;
      hit.glowing = bi.render == Render::Glowing;
      hit.on_grid = true;
      for (int k = 0; k < 3; ++k) hit.cell[k] = cell[k];
      return true;
    }
    return false;
  }

  // What one walk learned. When found is false, hit may still hold a box beyond what counted, so
  // test found before using it.
  struct March {
    Hit hit;
    bool found = false;
    float water = 0;             // length of the path inside water
    bool surface = false;        // crossed a water surface from above
    float surface_t = 0;
    bool left_water_up = false;  // rose out of water through its surface
    float left_t = 0;
  };

  // Steps the ray cell by cell through the grid.
  March march(Vec3 o, Vec3 d, float limit, bool shadow) const {
    March m;
    hit_boxes(o, d, limit, m.hit);
    // Distance of the nearest box, or infinity; blocks must be closer than this to win.
    float box_t = m.hit.t;
    float g0, g1; int a0, a1;
    if (!slab(o, d, {0, 0, 0}, {float(w_.nx), float(w_.ny), float(w_.nz)}, g0, g1, a0, a1)) {
      m.found = box_t < kInf;
      return m;
    }
    // The small step past the entry face makes floor pick a cell inside the grid; the clamp below
    // catches what rounding still leaves outside.
    float t = std::max(g0, 0.f) + kEps;
    Vec3 p = o + d * t;
    int cell[3] = {int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z))};
    int step[3];
    float tmax[3], tdelta[3];
    for (int a = 0; a < 3; ++a) {
      cell[a] = std::clamp(cell[a], 0, (a == 0 ? w_.nx : a == 1 ? w_.ny : w_.nz) - 1);
      // tmax is the distance from the ray's origin, not from the grid entry, so it compares
      // directly with box_t and limit. With o.x = 2.25 and d.x = 0.5 in cell 2, the first border
      // is at (3 - 2.25) / 0.5 = 1.5 and the next ones follow every 2.
      if (d[a] > 0) { step[a] = 1; tmax[a] = (cell[a] + 1 - o[a]) / d[a]; tdelta[a] = 1 / d[a]; }
      else if (d[a] < 0) { step[a] = -1; tmax[a] = (cell[a] - o[a]) / d[a]; tdelta[a] = -1 / d[a]; }
      else { step[a] = 0; tmax[a] = kInf; tdelta[a] = kInf; }
    }
    float enter = std::max(g0, 0.f);
    // Taken from the origin's own cell, so a ray that starts under water does not report a surface
    // on its first step.
    bool in_water = is_waterlogged(w_.at(int(std::floor(o.x)), int(std::floor(o.y)), int(std::floor(o.z))));
    int last_axis = 1;
    while (true) {
      float exit = std::min({tmax[0], tmax[1], tmax[2]});
      // The cell begins beyond the nearest box or the limit, so nothing in it can matter any more.
      if (enter > std::min(box_t, limit)) break;
      Block b = w_.at(cell[0], cell[1], cell[2]);
      bool wet = is_waterlogged(b);
      if (!shadow) {
        if (wet && !in_water && last_axis == 1 && d.y < 0 && !m.surface) { m.surface = true; m.surface_t = enter; }
        // Only a step upward from water into air ends the walk here. Found stays false, which
        // sends trace to its view of the surface from below. Shadow rays skip this, so sunlight
        // passes through the surface.
        if (!wet && in_water && b == Block::Air && last_axis == 1 && d.y > 0 && !m.left_water_up) {
          m.left_water_up = true;
          m.left_t = enter;
          m.found = false;
          return m;
        }
      }
      in_water = wet;
      if (b != Block::Air && b != Block::Water) {
        Hit h;
        if (hit_cell(b, cell, o, d, h) && h.t < box_t && h.t < limit) {
          if (wet && !shadow) m.water += std::max(0.f, h.t - enter);
          m.hit = h;
          m.found = true;
          return m;
        }
      }
      // A box standing in the water ends the wet stretch at its face rather than at the cell
      // border.
      if (wet && !shadow) m.water += std::min(exit, box_t) - enter;
      // Steps over the nearest border. Its distance becomes the new cell's entry before tmax moves
      // on, so these lines must keep their order.
      int a = tmax[0] < tmax[1] ? (tmax[0] < tmax[2] ? 0 : 2) : (tmax[1] < tmax[2] ? 1 : 2);
      cell[a] += step[a];
      enter = tmax[a];
      tmax[a] += tdelta[a];
      last_axis = a;
      if (!w_.inside(cell[0], cell[1], cell[2])) break;
    }
    m.found = box_t < kInf && box_t < limit;
    return m;
  }

  bool blocked(Vec3 o, Vec3 d, float limit) const { return march(o, d, limit, true).found; }

  // Decides which neighbours darken a corner: only full-height blocks that neither glow nor stand
  // in water.
  bool solid(int x, int y, int z) const {
    Block b = w_.at(x, y, z);
    if (b == Block::Air || b == Block::Water) return false;
    const BlockInfo& bi = info(b);
    return bi.render != Render::Glowing && bi.y0 == 0 && bi.y1 == 1 && !is_waterlogged(b);
  }

  // Darkening toward edges and corners where neighbouring blocks meet, as smooth lighting does.
  float occlusion(const Hit& h) const {
    int axis = std::abs(h.n.x) > 0.5f ? 0 : std::abs(h.n.y) > 0.5f ? 1 : 2;
    int t1 = (axis + 1) % 3, t2 = (axis + 2) % 3;
    int base[3] = {h.cell[0], h.cell[1], h.cell[2]};
    base[axis] += int(h.n[axis]);
    const BlockInfo& bi = info(w_.at(h.cell[0], h.cell[1], h.cell[2]));
    if (axis == 1 && h.n.y > 0 && bi.y1 < 1) base[1] -= 1;  // a thin layer's top lies in its own cell
    auto occ = [&](int d1, int d2) {
      int c[3] = {base[0], base[1], base[2]};
      c[t1] += d1;
      c[t2] += d2;
      return solid(c[0], c[1], c[2]) ? 1 : 0;
    };
    float u = frac(h.p[t1]), v = frac(h.p[t2]);
    float corners[2][2];
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        int s1 = occ(i ? 1 : -1, 0), s2 = occ(0, j ? 1 : -1), c = occ(i ? 1 : -1, j ? 1 : -1);
        // Two solid sides hide the diagonal cell, so the corner is darkest whether or not that
        // cell is solid.
        corners[i][j] = (s1 && s2) ? 0.f : float(3 - (s1 + s2 + c));
      }
    float a = (corners[0][0] * (1 - u) + corners[1][0] * u) * (1 - v) + (corners[0][1] * (1 - u) + corners[1][1] * u) * v;
    return 0.42f + 0.58f * a / 3;
  }

  float face_shade(Vec3 n) const {
    if (n.y > 0.5f) return 1.0f;
    if (n.y < -0.5f) return 0.5f;
    return std::abs(n.x) > 0.5f ? 0.62f : 0.8f;
  }

  float caustic(Vec3 p) const {
    float a = std::sin(p.x * 1.7f + std::sin(p.z * 1.3f) * 2) + std::sin(p.z * 1.9f + std::sin(p.x * 1.1f) * 2);
    return 0.55f + 0.45f * smoothstep(0.6f, 1.6f, a);
  }

  Vec3 light_at(const Hit& h) const {
    if (h.glowing) return h.color * 1.35f;
    float ao = h.on_grid ? occlusion(h) : 1.f;
    // Lifts the start off the surface, so shadow rays do not hit the face they leave.
    Vec3 pos = h.p + h.n * 2e-3f;
    // Depth below the water's top, which is one above water_level because that is the highest wet
    // cell. With level 40, a point at y = 35 is 6 deep and keeps exp(-0.3), about 74 percent, of
    // the sun before caustics.
    float underwater = (s_.water_level >= 0 && h.p.y < s_.water_level + 1) ? (s_.water_level + 1 - h.p.y) : 0.f;
    Vec3 light = s_.ambient * (face_shade(h.n) * ao);
    float sun = dot(h.n, s_.sky.sun_dir);
    if (sun > 0 && !blocked(pos, s_.sky.sun_dir, kInf)) {
      float k = sun * (0.55f + 0.45f * ao) * (0.55f + 0.45f * face_shade(h.n));
      if (underwater > 0) k *= std::exp(-underwater * 0.05f) * (s_.caustics ? caustic(h.p) * 1.5f : 1.f);
      light += s_.sun_light * k;
    }
    for (const PointLight& l : s_.lights) {
      Vec3 to = l.pos - pos;
      float dist = std::sqrt(dot(to, to));
      if (dist > l.radius) continue;
      Vec3 dir = to / dist;
      float lambert = dot(h.n, dir);
      if (lambert <= 0) continue;
      // Squared below, so half the radius leaves a quarter of the light and the edge fades to zero
      // without a visible ring.
      float fall = 1 - dist / l.radius;
      // The shadow ray stops 0.3 short of the lamp, so what lies right around its position does
      // not block it.
      if (!blocked(pos, dir, dist - 0.3f)) light += l.color * (lambert * fall * fall * (0.6f + 0.4f * ao));
    }
    return h.color * light;
  }

  Vec3 sky(Vec3 o, Vec3 d) const {
    const Sky& k = s_.sky;
    float up = std::max(d.y, 0.f);
    Vec3 c = mix(k.horizon, k.zenith, std::pow(up, 0.55f));
    if (d.y < 0) c = k.horizon * (1 + d.y * 0.4f);
    float toward = dot(d, k.sun_dir);
    c += k.sun_disc * (0.25f * std::pow(std::max(toward, 0.f), 10.f));
    // a square sun (or moon) facing the viewer
    Vec3 side = normalize(cross(k.sun_dir, {0, 1, 0}));
    Vec3 upv = cross(side, k.sun_dir);
    if (toward > 0) {
      // Projects the ray onto a plane one unit away toward the sun, where a square test gives a
      // square disc. sun_size is half its width. Returning at once keeps stars and clouds from
      // covering it.
      float su = dot(d, side) / toward, sv = dot(d, upv) / toward;
      if (std::abs(su) < k.sun_size && std::abs(sv) < k.sun_size) return k.sun_disc;
    }
    if (k.stars && d.y > 0.05f) {
      int sx = int(std::floor(d.x / d.y * 220)), sz = int(std::floor(d.z / d.y * 220));
      if (rand01(sx, sz, 77) > 0.9975f) c = mix(c, rgb(0xffffff), 0.8f);
    }
    if (k.clouds && d.y > 0.01f) {
      float tc = (k.cloud_y - o.y) / d.y;
      if (tc > 0) {
        float x = o.x + d.x * tc, z = o.z + d.z * tc;
        int cx = int(std::floor(x / 12)), cz = int(std::floor(z / 12));
        // Noise is sampled once per 12 x 12 cell, not per point, which gives the clouds hard
        // square edges.
        float n = fbm(cx * 0.3f, cz * 0.3f, 3, 991);
        if (n > k.cloud_cover) {
          float fade = std::exp(-tc * 0.0022f);
          c = mix(c, k.cloud_color, 0.9f * fade);
        }
      }
    }
    return c;
  }

  Pixel trace(Vec3 o, Vec3 d, int depth) const {
    March m = march(o, d, kInf, false);
    Pixel out;
    Vec3 color;
    float t;
    if (m.found) {
      color = light_at(m.hit);
      t = m.hit.t;
    } else if (m.left_water_up) {
      // the surface seen from below: bright where the sky shows through
      Vec3 p = o + d * m.left_t;
      float ripple = value_noise(p.x * 0.8f, p.z * 0.8f, 55);
      color = mix(s_.water_deep * 1.6f, rgb(0xd8f4ff), 0.35f + 0.4f * ripple);
      t = m.left_t;
    } else {
      if (s_.sky.transparent) return {{0, 0, 0}, 0};
      color = sky(o, d);
      t = kInf;
    }
    // Each channel fades at its own rate: over 10 units the default absorb values keep about 3
    // percent of red, 30 of green and 45 of blue, while scattering adds the deep colour.
    if (m.water > 0) {
      Vec3 keep{std::exp(-m.water * s_.water_absorb.x), std::exp(-m.water * s_.water_absorb.y),
                std::exp(-m.water * s_.water_absorb.z)};
      float scatter = 1 - std::exp(-m.water * s_.water_scatter);
      color = color * keep + s_.water_deep * scatter;
    }
    // Beyond a water surface the water terms already colour the path, so fog counts only the air
    // in front of it.
    float fog_t = m.surface ? m.surface_t : t;
    // Only camera rays reflect; the mirror ray runs at depth 1, which ends the recursion.
    if (m.surface && depth == 0) {
      Vec3 p = o + d * m.surface_t;
      Vec3 r{d.x, -d.y, d.z};
      Pixel mirror = trace(p + Vec3{0, 1e-3f, 0}, r, depth + 1);
      float cosv = -d.y;
      // Looking straight down reflects 6 percent; at cosv = 0.2 it is about 37 percent, and it
      // nears 1 at grazing angles. The hash below breaks it up by texel.
      float fresnel = 0.06f + 0.94f * std::pow(1 - cosv, 5.f);
      int tx = int(std::floor(p.x * 16)), tz = int(std::floor(p.z * 16));
      fresnel = clamp01(fresnel * (0.8f + 0.4f * rand01(tx / 2, tz, 12)));
      Vec3 tint = s_.tints.water * (0.9f + 0.2f * rand01(tx, tz / 2, 13));
      color = mix(mix(color, tint, 0.18f), mirror.color, fresnel);
    }
    if (fog_t < kInf && s_.fog_density > 0) {
      float f = 1 - std::exp(-fog_t * s_.fog_density);
      color = mix(color, s_.fog_color, f);
    }
    out.color = color;
    out.alpha = 1;
    return out;
  }
};

}  // namespace

// Samples and threads must be at least 1; with no threads the image keeps its default pixels.
Image render(const Scene& scene, int width, int height, int samples, int threads) {
  Image image(width, height);
  Tracer tracer(scene);
  const Camera& c = scene.camera;
  float yaw = c.yaw * 3.14159265f / 180, pitch = c.pitch * 3.14159265f / 180;
  Vec3 forward{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  Vec3 right = normalize(cross({0, 1, 0}, forward));
  Vec3 up = cross(forward, right);
  // Dividing by 360 rather than 180 gives half the angle in radians: a fov of 70 gives tan 35
  // degrees, about 0.70.
  float half = std::tan(c.fov * 3.14159265f / 360);
  float aspect = float(width) / height;
  std::atomic<int> next_row{0};
  auto work = [&] {
    // The atomic counter hands each row to exactly one worker, so no two threads write the same
    // pixel and no lock is needed.
    for (int y; (y = next_row++) < height;) {
      for (int x = 0; x < width; ++x) {
        Vec3 sum;
        float alpha = 0;
        for (int sy = 0; sy < samples; ++sy)
          for (int sx = 0; sx < samples; ++sx) {
            float px = ((x + (sx + 0.5f) / samples) / width * 2 - 1) * aspect;
            // Flipped, because row 0 is the top of the picture while up is positive.
            float py = 1 - (y + (sy + 0.5f) / samples) / height * 2;
            Pixel p;
            if (c.orthographic) {
              float h = c.ortho_height / 2;
              p = tracer.primary(c.pos + right * (px * h) + up * (py * h), forward);
            } else {
              p = tracer.primary(c.pos, normalize(forward + right * (px * half) + up * (py * half)));
            }
            sum += p.color * p.alpha;
            alpha += p.alpha;
          }
        Pixel& out = image.at(x, y);
        // Colour is averaged over the covered samples only, so edges do not darken toward the
        // empty background: one red sample of four gives full red with alpha 0.25.
        out.color = alpha > 0 ? sum / alpha : Vec3{};
        out.alpha = alpha / float(samples * samples);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(work);
  // The workers use locals of this function by reference, so all must finish before it returns.
  for (auto& t : pool) t.join();
  return image;
}

}  // namespace picgen
