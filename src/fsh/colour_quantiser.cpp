/*
 * Reduces a picture to a palette and maps its pixels to palette indices. Both public functions
 * first turn the pixels into a Histogram, so that the colour searches grow with the number of
 * distinct colours rather than of pixels. ChoosePalette returns few colours as they are; more are
 * cut into boxes by Split, whose means become the first palette, refined by rounds of
 * NearestColour and Sums. MapToPalette uses the same NearestColour search on a finished palette.
 * Sums carries the weighted totals behind errors and means.
 */
#include "fsh/colour_quantiser.h"

#include <algorithm>
#include <cstring>

namespace zorbin {
namespace {

constexpr size_t kMaxColours = 256;
constexpr int kKMeansRounds = 8;

uint32_t Pack(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
uint8_t Channel(uint32_t c, int ch) { return static_cast<uint8_t>(c >> (24 - 8 * ch)); }

struct Colour {
  uint32_t value;  // R G B A, R highest
  uint32_t count;
};

// The distinct colours of the pixels with their counts, in order of value.
std::vector<Colour> Histogram(std::span<const uint8_t> rgba) {
  std::vector<uint32_t> values(rgba.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) values[i] = Pack(&rgba[i * 4]);
  std::sort(values.begin(), values.end());
  std::vector<Colour> colours;
  for (uint32_t v : values) {
    if (!colours.empty() && colours.back().value == v) ++colours.back().count;
    else colours.push_back({v, 1});
  }
  return colours;
}

struct Sums {
  uint64_t weight = 0;
  uint64_t sum[4] = {};
  uint64_t squares = 0;  // of every channel

  void Add(uint32_t value, uint64_t w) {
    weight += w;
    for (int ch = 0; ch < 4; ++ch) {
      const uint64_t c = Channel(value, ch);
      sum[ch] += w * c;
      squares += w * c * c;
    }
  }
  // Sum of |sum|^2 / weight: the larger, the less error around the mean.
  double Spread() const {
    if (weight == 0) return 0;
    double s = 0;
    for (int ch = 0; ch < 4; ++ch) s += static_cast<double>(sum[ch]) * static_cast<double>(sum[ch]);
    return s / static_cast<double>(weight);
  }
  // Squared distance of the pixels from their mean, over the four channels. Values 10 and 20 in
  // one channel, once each: squares 500, sum 30, 900 / 2 = 450, so the error is 50 = 25 + 25.
  double Error() const { return static_cast<double>(squares) - Spread(); }
  Rgba Mean() const {
    Rgba m{};
    // Rounds halves up: sum 31 over weight 2 gives (31 + 1) / 2 = 16. The weight must not be 0.
    for (int ch = 0; ch < 4; ++ch) m[ch] = static_cast<uint8_t>((sum[ch] + weight / 2) / weight);
    return m;
  }
};

struct Box {
  size_t begin, end;  // colours[begin, end)
  Sums sums;
  double error;
};

Box MakeBox(const std::vector<Colour>& colours, size_t begin, size_t end) {
  Box box{begin, end, {}, 0};
  for (size_t i = begin; i < end; ++i) box.sums.Add(colours[i].value, colours[i].count);
  box.error = box.sums.Error();
  return box;
}

// Cuts `box` in two by Wu's rule; false when it holds one colour.
bool Split(std::vector<Colour>& colours, const Box& box, Box& low, Box& high) {
  if (box.end - box.begin < 2) return false;
  double best = -1;
  int bestChannel = -1;
  unsigned bestCut = 0;  // values <= cut go low
  for (int ch = 0; ch < 4; ++ch) {
    // One bin for each value of this channel; sweeping v upward moves bin after bin into `below`,
    // and `above` is the rest of the box. The squares are the same wherever the cut falls, so the
    // largest sum of the two spreads means the least error, and `below.squares` need not be kept.
    Sums bins[256];
    for (size_t i = box.begin; i < box.end; ++i) bins[Channel(colours[i].value, ch)].Add(colours[i].value, colours[i].count);
    Sums below;
    for (unsigned v = 0; v < 255; ++v) {
      const Sums& bin = bins[v];
      below.weight += bin.weight;
      for (int k = 0; k < 4; ++k) below.sum[k] += bin.sum[k];
      // A cut with nothing on one side is no cut; passing over it also keeps both halves non-empty
      // for Mean.
      if (below.weight == 0 || below.weight == box.sums.weight) continue;
      Sums above;
      above.weight = box.sums.weight - below.weight;
      for (int k = 0; k < 4; ++k) above.sum[k] = box.sums.sum[k] - below.sum[k];
      const double spread = below.Spread() + above.Spread();
      // Strictly greater, so that among equals the first channel and the lowest cut win.
      if (spread > best) {
        best = spread;
        bestChannel = ch;
        bestCut = v;
      }
    }
  }
  if (bestChannel < 0) return false;
  // Reorders the colours of this box only, so the index ranges of the other boxes stay true.
  // Afterwards `colours` need no longer be in order of value.
  auto middle = std::stable_partition(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
                                      colours.begin() + static_cast<std::ptrdiff_t>(box.end),
                                      [&](const Colour& c) { return Channel(c.value, bestChannel) <= bestCut; });
  const size_t cut = static_cast<size_t>(middle - colours.begin());
  // `low` is set before box.end is read, so `box` must not be the same object as `low`.
  low = MakeBox(colours, box.begin, cut);
  high = MakeBox(colours, cut, box.end);
  return true;
}

uint32_t Distance(const Rgba& a, uint32_t value) {
  uint32_t d = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const int diff = static_cast<int>(a[ch]) - Channel(value, ch);
    d += static_cast<uint32_t>(diff * diff);
  }
  return d;
}

// The nearest colour of a palette (the lowest index of equals), found among
// the colours sorted by red: the search walks out from the query's red both
// ways and stops where the red alone is farther than the best so far.
class NearestColour {
 public:
  // Holds on to `palette` by reference but copies its reds: the palette must outlive the search,
  // and a changed palette needs a new NearestColour. Indices are returned in a byte, hence at most
  // 256 entries.
  explicit NearestColour(const std::vector<Rgba>& palette) : palette_(palette) {
    for (size_t k = 0; k < palette.size(); ++k) order_.push_back(static_cast<uint16_t>(k));
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint16_t a, uint16_t b) { return palette[a][0] < palette[b][0]; });
    for (uint16_t k : order_) reds_.push_back(palette[k][0]);
  }

  uint8_t operator()(uint32_t value) const {
    const int red = Channel(value, 0);
    const size_t start = static_cast<size_t>(std::lower_bound(reds_.begin(), reds_.end(), red) - reds_.begin());
    uint32_t best = UINT32_MAX;
    size_t index = 0;
    auto consider = [&](size_t at) {
      const size_t k = order_[at];
      const uint32_t d = Distance(palette_[k], value);
      if (d < best || (d == best && k < index)) {
        best = d;
        index = k;
      }
    };
    // Palette reds 10, 100, 200 and a query of red 90: the walk starts at 100. If that entry's
    // distance is 100, red 10 (80 * 80 = 6400) and red 200 (110 * 110 = 12100) end their sides
    // unmeasured.
    for (size_t up = start, down = start; up < reds_.size() || down > 0;) {
      bool going = false;
      if (up < reds_.size()) {
        const int dr = reds_[up] - red;
        // Equal still counts: such an entry may tie with the best and have a lower index.
        if (static_cast<uint32_t>(dr * dr) <= best) {
          consider(up++);
          going = true;
        } else {
          up = reds_.size();
        }
      }
      if (down > 0) {
        const int dr = red - reds_[down - 1];
        if (static_cast<uint32_t>(dr * dr) <= best) {
          consider(--down);
          going = true;
        } else {
          down = 0;
        }
      }
      if (!going) break;
    }
    return static_cast<uint8_t>(index);
  }

 private:
  const std::vector<Rgba>& palette_;
  std::vector<uint16_t> order_;
  std::vector<int> reds_;
};

}  // namespace

std::vector<Rgba> ChoosePalette(std::span<const uint8_t> rgba) {
  std::vector<Colour> colours = Histogram(rgba);
  std::vector<Rgba> palette;
  if (colours.size() <= kMaxColours) {
    for (const Colour& c : colours) palette.push_back({Channel(c.value, 0), Channel(c.value, 1), Channel(c.value, 2),
                                                       Channel(c.value, 3)});
    return palette;
  }
  std::vector<Box> boxes{MakeBox(colours, 0, colours.size())};
  while (boxes.size() < kMaxColours) {
    // The box with the largest error (the first of equals) is cut next.
    size_t worst = 0;
    for (size_t k = 1; k < boxes.size(); ++k)
      if (boxes[k].error > boxes[worst].error) worst = k;
    if (boxes[worst].error <= 0) break;
    Box low, high;
    if (!Split(colours, boxes[worst], low, high)) {
      // A box that cannot be cut may still show a small error from rounding; at 0 it is not cut
      // again, where otherwise the loop would choose it for ever.
      boxes[worst].error = 0;
      continue;
    }
    boxes[worst] = low;
    boxes.push_back(high);
  }
  for (const Box& b : boxes) palette.push_back(b.sums.Mean());

  // k-means: each colour to its nearest entry, each entry to the mean of its
  // colours; an entry left with none keeps its colour.
  std::vector<uint8_t> nearest(colours.size());
  for (int round = 0; round < kKMeansRounds; ++round) {
    std::vector<Sums> sums(palette.size());
    bool moved = false;
    // Built anew each round, after the entries have moved, and done with before they move again
    // below.
    const NearestColour find(palette);
    for (size_t i = 0; i < colours.size(); ++i) {
      nearest[i] = find(colours[i].value);
      sums[nearest[i]].Add(colours[i].value, colours[i].count);
    }
    for (size_t k = 0; k < palette.size(); ++k) {
      if (sums[k].weight == 0) continue;
      const Rgba mean = sums[k].Mean();
      moved = moved || mean != palette[k];
      palette[k] = mean;
    }
    // With no entry moved, a further round would assign the colours just the same.
    if (!moved) break;
  }
  return palette;
}

std::vector<uint8_t> MapToPalette(std::span<const uint8_t> rgba, const std::vector<Rgba>& palette) {
  // Each distinct colour is looked up once.
  const std::vector<Colour> colours = Histogram(rgba);
  std::vector<uint8_t> indexOf(colours.size());
  const NearestColour find(palette);
  for (size_t i = 0; i < colours.size(); ++i) indexOf[i] = find(colours[i].value);
  std::vector<uint8_t> out(rgba.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t v = Pack(&rgba[i * 4]);
    // The histogram comes from these same pixels, so the search finds v itself.
    auto it = std::lower_bound(colours.begin(), colours.end(), v,
                               [](const Colour& c, uint32_t value) { return c.value < value; });
    out[i] = indexOf[static_cast<size_t>(it - colours.begin())];
  }
  return out;
}

}  // namespace zorbin
