// The television border, generated from the shape of the screen face: an opening whose four
// sides bow outwards as parabolas. Built once, into run-length form.
#include <algorithm>
#include <cmath>
#include <vector>

#include "video/video.h"

namespace kelvo {

namespace {

constexpr double frame_width = surface_width;
constexpr double frame_height = surface_height;

// Depth of the face at the middle of each side, and how fast it grows towards the corners.
constexpr double side_depth = 2.09;
constexpr double side_curve = 0.000407;  // left and right sides, per row squared
constexpr double top_curve = 0.000270;   // top and bottom, per column squared

// Width of the anti-aliased edge, in pixels across the edge.
constexpr double edge_width = 1.45;
// The rim: a light band just inside the face, peaking `rim_peak` above the face colour.
constexpr double rim_start = 0.5 * edge_width;
constexpr double rim_top = rim_start + 0.2;
constexpr double rim_end = rim_start + 1.25;
constexpr double rim_peak = 8.0;

// Signed distance from a pixel centre to the edge of the face, positive on the face. Each side
// is f = depth - distance from the frame edge; dividing by |grad f| turns it into pixels across
// the edge, so slanted parts of the edge get the same width as straight ones.
double distance_into_face(double cx, double cy) {
    const double w = side_depth + side_curve * (cy - frame_height / 2) * (cy - frame_height / 2);
    const double w_slope = 2 * side_curve * (cy - frame_height / 2);
    const double w_norm = std::sqrt(1 + w_slope * w_slope);
    const double d = side_depth + top_curve * (cx - frame_width / 2) * (cx - frame_width / 2);
    const double d_slope = 2 * top_curve * (cx - frame_width / 2);
    const double d_norm = std::sqrt(1 + d_slope * d_slope);
    const double sides = (w - std::min(cx, frame_width - cx)) / w_norm;
    const double ends = (d - std::min(cy, frame_height - cy)) / d_norm;
    return std::max(sides, ends);
}

uint8_t coverage_at(int x, int y) {
    const double s = distance_into_face(x + 0.5, y + 0.5);
    // A pixel centre on the face is covered (64 or more); off the face it is not (63 or less).
    if (s <= 0) {
        const double fraction = 0.5 + s / edge_width;
        return static_cast<uint8_t>(std::clamp(std::lround(fraction * 128), 0L, 63L));
    }
    if (s < rim_start) {
        const double fraction = 0.5 + s / edge_width;
        return static_cast<uint8_t>(std::clamp(std::lround(fraction * 128), 64L, 128L));
    }
    double rim = 0;
    if (s < rim_top) {
        rim = rim_peak * (s - rim_start) / (rim_top - rim_start);
    } else if (s < rim_end) {
        rim = rim_peak * (rim_end - s) / (rim_end - rim_top);
    }
    return static_cast<uint8_t>(128 + std::lround(rim));
}

std::vector<border_run> build_border_mask() {
    std::vector<border_run> runs;
    uint8_t coverage = coverage_at(0, 0);
    int count = 0;
    for (int y = 0; y < surface_height; ++y) {
        for (int x = 0; x < surface_width; ++x) {
            const uint8_t c = coverage_at(x, y);
            if (c != coverage || count == 255) {
                runs.push_back({coverage, static_cast<uint8_t>(count)});
                coverage = c;
                count = 0;
            }
            ++count;
        }
    }
    runs.push_back({coverage, static_cast<uint8_t>(count)});
    return runs;
}

}  // namespace

std::span<const border_run> border_mask() {
    static const std::vector<border_run> runs = build_border_mask();
    return runs;
}

}  // namespace kelvo
