// The colour octree, the neural quantiser and the two resampling filters of 32-bit images.
#include <cmath>
#include <cstring>

#include "image/bitmap.h"

// ---- colour octree -----------------------------------------------------------------------------

struct CQxColourOctree::Node : public QxCrtAllocated {
  // True for a node created at m_depth and for one that ReduceOnce has folded. Colours stop here,
  // so a leaf has no children.
  bool leaf = false;
  uint32_t sum[3] = {0, 0, 0};
  uint32_t count = 0;
  // The leaf's palette position. It stays 0 until GetPalette numbers the leaves.
  int index = 0;
  Node* children[8] = {};
  // Links the interior nodes of one level, headed by m_reducible[level]. A node leaves its list
  // only when it is folded into a leaf.
  Node* nextReducible = nullptr;
};

namespace {

void freeNodes(CQxColourOctree::Node* node);

}  // namespace

CQxColourOctree::CQxColourOctree(unsigned maxColours, unsigned depth)
    : m_maxColours(maxColours), m_depth(depth > kMaxDepth ? kMaxDepth : depth) {}

CQxColourOctree::~CQxColourOctree() { freeNodes(m_root); }

// Walks from the root, creating the nodes it lacks, and adds the colour to the first leaf it
// meets. That leaf may lie above m_depth when an earlier reduction folded the branch, so the tree
// does not grow again below it.
void CQxColourOctree::AddColour(uint8_t c1, uint8_t c2, uint8_t c3) {
  Node** slot = &m_root;
  for (unsigned level = 0;; ++level) {
    if (!*slot) {
      Node* made = new Node();
      if (!made) {
        // The slot stays null, so the tree remains walkable; this colour is simply not counted.
        m_failed = true;
        return;
      }
      if (level == m_depth) {
        made->leaf = true;
        ++m_leafCount;
      } else {
        made->nextReducible = m_reducible[level];
        m_reducible[level] = made;
      }
      *slot = made;
    }
    Node* node = *slot;
    if (node->leaf) {
      node->count += 1;
      node->sum[0] += c1;
      node->sum[1] += c2;
      node->sum[2] += c3;
      break;
    }
    const int bit = 7 - static_cast<int>(level);
    // One bit of each component, highest first, picks the child. For (200, 100, 50), level 0 reads
    // bits 1, 0, 0 and takes child 4; level 1 reads 1, 1, 0 and takes child 6.
    const int child = (((c1 >> bit) & 1) << 2) | (((c2 >> bit) & 1) << 1) | ((c3 >> bit) & 1);
    slot = &node->children[child];
  }
  // One fold may not be enough: a node with a single child turns into one leaf and leaves the
  // count unchanged. The loop also ends when no interior node is left, so a limit of 0 still keeps
  // one leaf.
  while (m_leafCount > m_maxColours && ReduceOnce()) {
  }
}

void CQxColourOctree::SetMaxColours(unsigned n) {
  m_maxColours = n;
  while (m_leafCount > m_maxColours && ReduceOnce()) {
  }
}

// Folds the newest interior node of the deepest level that has one. With no interior node below
// that level, its children are all leaves, so their sums hold everything beneath it and freeing
// them leaves no dangling entry in a reducible list.
bool CQxColourOctree::ReduceOnce() {
  int level = static_cast<int>(m_depth) - 1;
  while (level >= 0 && !m_reducible[level]) --level;
  if (level < 0) return false;
  Node* node = m_reducible[level];
  m_reducible[level] = node->nextReducible;
  node->nextReducible = nullptr;
  int children = 0;
  for (Node*& child : node->children) {
    if (!child) continue;
    node->count += child->count;
    for (int i = 0; i < 3; ++i) node->sum[i] += child->sum[i];
    freeNodes(child);
    child = nullptr;
    ++children;
  }
  node->leaf = true;
  // The children go and their parent becomes a leaf: 10 leaves with 3 folded give 10 + 1 - 3 = 8.
  m_leafCount = m_leafCount + 1 - static_cast<unsigned>(children);
  return true;
}

namespace {

// Does not unlink nodes from the reducible lists, so it suits only leaves or the whole tree.
void freeNodes(CQxColourOctree::Node* node) {
  if (!node) return;
  for (CQxColourOctree::Node* child : node->children) freeNodes(child);
  delete node;
}

// Numbers the leaves in child order from k and, given a buffer, writes each one's mean colour as 4
// bytes. A null buffer still assigns the indices.
void readOut(CQxColourOctree::Node* node, uint8_t* buffer, int& k) {
  if (!node) return;
  if (node->leaf) {
    const uint32_t n = node->count ? node->count : 1;
    if (buffer) {
      uint8_t* entry = buffer + 4 * k;
      entry[0] = static_cast<uint8_t>(node->sum[0] / n);
      // Bytes 1 and 2 take the third and second sums, so the entry's order is c1, c3, c2 in
      // AddColour's terms.
      entry[1] = static_cast<uint8_t>(node->sum[2] / n);
      entry[2] = static_cast<uint8_t>(node->sum[1] / n);
      entry[3] = 255;
    }
    node->index = k++;
    return;
  }
  for (CQxColourOctree::Node* child : node->children) readOut(child, buffer, k);
}

}  // namespace

// The buffer needs 4 bytes for each leaf. Call this after the last colour or reduction and before
// GetIndex, which returns the numbers assigned here.
void CQxColourOctree::GetPalette(uint8_t* buffer) {
  int k = 0;
  readOut(m_root, buffer, k);
}

// A colour whose branch was never created gets 0, the same value as the first palette entry.
int CQxColourOctree::GetIndex(uint8_t c1, uint8_t c2, uint8_t c3) const {
  const Node* node = m_root;
  for (int level = 0; node; ++level) {
    if (node->leaf) return node->index;
    const int bit = 7 - level;
    node = node->children[(((c1 >> bit) & 1) << 2) | (((c2 >> bit) & 1) << 1) | ((c3 >> bit) & 1)];
  }
  return 0;
}

// Replaces the colour with its leaf's mean, in AddColour's component order and without needing
// GetPalette. If no leaf is reached, the three values stay as they were.
void CQxColourOctree::QuantiseColour(uint8_t* c1, uint8_t* c2, uint8_t* c3) const {
  const Node* node = m_root;
  for (int level = 0; node; ++level) {
    if (node->leaf) {
      const uint32_t n = node->count ? node->count : 1;
      *c1 = static_cast<uint8_t>(node->sum[0] / n);
      *c2 = static_cast<uint8_t>(node->sum[1] / n);
      *c3 = static_cast<uint8_t>(node->sum[2] / n);
      return;
    }
    const int bit = 7 - level;
    node = node->children[(((*c1 >> bit) & 1) << 2) | (((*c2 >> bit) & 1) << 1) | ((*c3 >> bit) & 1)];
  }
}

// ---- neural quantiser --------------------------------------------------------------------------

namespace {

constexpr int kMaxNeurons = 256;
constexpr int kRadiusBias = 32;  // initial radius and size of the radius-power table

// One run at a time: the network lives here between init, learning and the palette write.
struct NeuQuantState {
  double network[kMaxNeurons][4];  // alpha, colour 1, colour 2, colour 3
  double frequency[kMaxNeurons];
  double bias[kMaxNeurons];
  double radiusPower[kRadiusBias];
  double gammaTable[256];
  // Borrowed, not copied: the picture must stay alive until QxNeuQuantLearn returns.
  const uint8_t* picture;
  uint32_t length;
  int neurons;
  double gamma;
  int decrement;
};
NeuQuantState g_neu;

// Finds the neuron nearest the sample and returns the one that wins after bias is subtracted. Bias
// grows for neurons that seldom win, which draws them into use instead of leaving them idle.
int contest(double a, double x1, double x2, double x3) {
  // Despite its name this is 0 for an opaque sample and 1 for a clear one. The colour weight w is
  // therefore 1 at alpha 255, about 0.75 at 128 and 0 at 0, where only alpha is compared.
  const double opacity = 1.0 - a / 255.0;
  const double w = 1.0 - opacity * opacity;
  double bestDistance = 1073741824.0, bestBiased = 1073741824.0;
  int best = 0, bestBias = 0;
  for (int i = 0; i < g_neu.neurons; ++i) {
    const double* n = g_neu.network[i];
    const double distance = w * std::fabs(x1 - n[1]) + w * std::fabs(x3 - n[3]) + w * std::fabs(x2 - n[2]) +
                            std::fabs(a - n[0]);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
    const double biased = distance - g_neu.bias[i];
    if (biased < bestBiased) {
      bestBiased = biased;
      bestBias = i;
    }
    const double f = g_neu.frequency[i];
    g_neu.frequency[i] = f - f / 1024.0;
    g_neu.bias[i] += f;
  }
  // The truly nearest neuron is charged, not the biased winner. The decay above and this gain
  // balance, so the frequencies keep summing to about 1 and the biases to about 0.
  g_neu.frequency[best] += 1.0 / 1024.0;
  g_neu.bias[best] -= 1.0;
  return bestBias;
}

// A factor of 1 puts the neuron on the sample; smaller ones move it that fraction of the way.
void moveNeuron(int i, double factor, const double sample[4]) {
  double* n = g_neu.network[i];
  for (int k = 0; k < 4; ++k) n[k] -= factor * (n[k] - sample[k]);
}

}  // namespace

// Must run before learning and the palette write, as it resets the shared network. Gamma must not
// be 0, since its inverse is the table's exponent.
void QxNeuQuantInit(const uint8_t* picture, uint32_t length, int neurons, double gamma) {
  if (neurons < 1) neurons = 1;
  if (neurons > kMaxNeurons) neurons = kMaxNeurons;
  g_neu.picture = picture;
  // Drops a trailing partial texel, so reads of 4 bytes stay inside the picture.
  g_neu.length = length & ~3u;
  g_neu.neurons = neurons;
  g_neu.gamma = gamma;
  for (int i = 0; i < 256; ++i) {
    const double v = std::round(255.0 * std::pow(i / 255.0, 1.0 / gamma));
    // Clearing the low bit makes every entry even: 255 becomes 254.
    g_neu.gammaTable[i] = static_cast<double>(static_cast<int>(v) & ~1);
  }
  for (int i = 0; i < neurons; ++i) {
    double* n = g_neu.network[i];
    // The first 16 neurons start at alpha 0, 16, up to 240 and the rest opaque, while the colours
    // are spread along the grey line.
    n[0] = i < 16 ? 16.0 * i : 255.0;
    n[1] = n[2] = n[3] = g_neu.gammaTable[i * 256 / neurons];
    g_neu.frequency[i] = 1.0 / neurons;
    g_neu.bias[i] = 0.0;
  }
}

// The stride in bytes, always whole texels. A prime that does not divide the length makes the
// wrapping walk visit every texel before repeating: 1,996 bytes is 4 x 499, so it gets 4 x 491.
uint32_t QxNeuQuantStep(uint32_t length) {
  if (length % 499 != 0) return 4 * 499;
  if (length % 491 != 0) return 4 * 491;
  if (length % 487 != 0) return 4 * 487;
  return 4 * 503;
}

// Draws samples from across the picture, moves the winner and its neighbours towards each, and
// shrinks both rate and radius as it goes. A larger samplingFactor takes fewer samples; one above
// the texel count takes none and leaves the initial network.
void QxNeuQuantLearn(int samplingFactor) {
  const int s = samplingFactor < 1 ? 1 : samplingFactor;
  const uint32_t length = g_neu.length;
  if (!g_neu.picture || length < 4) return;
  g_neu.decrement = 30 + (s - 1) / 3;
  const uint32_t samples = length / (4u * static_cast<uint32_t>(s));
  // Sets the cooling interval for about 100 rounds: 65,536 samples give a delta of 655.
  uint32_t delta = samples / 100;
  if (delta < 1) delta = 1;
  int64_t alpha = 1024;
  double radius = kRadiusBias;
  int rad = kRadiusBias;
  // Scaled so that dividing by 262144 gives the neighbour's factor: 1 at distance 0, 0.75 at
  // distance 16.
  for (int i = 0; i < kRadiusBias; ++i)
    g_neu.radiusPower[i] = std::floor(static_cast<double>((1024 - i * i) * 256 / 1024) * 1024.0);
  const uint32_t step = QxNeuQuantStep(length);
  // 668 and the length are both multiples of 4, so the start falls on a texel.
  uint64_t position = 668 % length;
  for (uint32_t done = 0; done < samples;) {
    const uint8_t* p = g_neu.picture + position;
    const double a = p[3];
    double sample[4] = {a, 0.0, 0.0, 0.0};
    // A fully clear texel counts as black, so its hidden colour cannot influence the network.
    if (p[3] != 0) {
      sample[1] = g_neu.gammaTable[p[0]];
      sample[2] = g_neu.gammaTable[p[1]];
      sample[3] = g_neu.gammaTable[p[2]];
    }
    const int winner = contest(sample[0], sample[1], sample[2], sample[3]);
    moveNeuron(winner, static_cast<double>(alpha) / 1024.0, sample);
    if (rad > 0) {
      for (int k = 1; k < rad && k < kRadiusBias; ++k) {
        const double factor = g_neu.radiusPower[k] / 262144.0;
        if (winner + k < g_neu.neurons) moveNeuron(winner + k, factor, sample);
        if (winner - k >= 0) moveNeuron(winner - k, factor, sample);
      }
    }
    // The stride can exceed a small picture several times over, hence a loop of subtractions
    // rather than one.
    position += step;
    while (position >= length) position -= length;
    ++done;
    if (done % delta == 0) {
      // The first round takes radius from 32 to about 30.9, so rad becomes 30. Once rad is 0 the
      // table loop below does not run, which also avoids dividing by rad squared.
      radius -= radius / 30.0;
      rad = static_cast<int>(radius);
      if (radius <= 1.0) rad = 0;
      alpha -= alpha / g_neu.decrement;
      for (int k = 0; k < rad && k < kRadiusBias; ++k)
        g_neu.radiusPower[k] =
            std::floor(static_cast<double>(alpha) * ((rad * rad - k * k) * 256 / (rad * rad)));
    }
  }
}

// Undoes the gamma table's curve and writes 4 bytes per neuron, with the picture's first three
// bytes in reverse order.
void QxNeuQuantWritePalette(uint8_t* buffer) {
  auto colour = [](double c) -> uint8_t {
    if (c < 0) return 0;
    const double v = std::floor(std::pow(c / 255.0, g_neu.gamma) * 256.0);
    return static_cast<uint8_t>(v > 255.0 ? 255.0 : v);
  };
  for (int i = 0; i < g_neu.neurons; ++i) {
    const double* n = g_neu.network[i];
    uint8_t* entry = buffer + 4 * i;
    entry[0] = colour(n[3]);
    entry[1] = colour(n[2]);
    entry[2] = colour(n[1]);
    // Alpha has no gamma. 255 scales to 256 and is capped, as it would not fit the byte.
    const double a = n[0] < 0 ? 0.0 : std::floor(n[0] / 255.0 * 256.0);
    entry[3] = static_cast<uint8_t>(a > 255.0 ? 255.0 : a);
  }
}

// ---- resampling --------------------------------------------------------------------------------

bool QxImageBoxReduce(const QxImage32& source, QxImage32& result, int factorX, int factorY) {
  const int fx = factorX < 1 ? 1 : factorX, fy = factorY < 1 ? 1 : factorY;
  // Rounds up, so a partial box at the edge still gives a texel: width 5 by factor 2 gives 3, the
  // last averaging a single column.
  result.width = (source.width + fx - 1) / fx;
  result.height = (source.height + fy - 1) / fy;
  // The new block replaces result.texels without freeing what was there. On failure the new size
  // is already set.
  result.texels = static_cast<uint8_t*>(QxCrtThreadMalloc(static_cast<size_t>(result.width) * result.height * 4));
  if (!result.texels) return false;
  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      uint32_t sums[4] = {0, 0, 0, 0};
      uint32_t n = 0;
      for (int sy = y * fy; sy < y * fy + fy && sy < source.height; ++sy)
        for (int sx = x * fx; sx < x * fx + fx && sx < source.width; ++sx, ++n) {
          const uint8_t* t = source.texels + (static_cast<size_t>(sy) * source.width + sx) * 4;
          for (int k = 0; k < 4; ++k) sums[k] += t[k];
        }
      uint8_t* out = result.texels + (static_cast<size_t>(y) * result.width + x) * 4;
      for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(n ? sums[k] / n : 0);
    }
  }
  return true;
}

// The target's size and buffer must be set beforehand. Each output blends at most four source
// texels, so a strong reduction skips the texels between them.
void QxImageResampleBilinear(const QxImage32& source, QxImage32& target) {
  if (source.width < 1 || source.height < 1 || !source.texels || !target.texels) return;
  const int w = source.width, h = source.height, W = target.width, H = target.height;
  // Maps first row to first and last to last: 4 rows to 7 step by 3 / 6 = 0.5. A single-row target
  // reads only row 0.
  const double sy = H > 1 ? static_cast<double>(h - 1) / (H - 1) : 0.0;
  const double sx = W > 1 ? static_cast<double>(w - 1) / (W - 1) : 0.0;
  double y = 0.0;
  for (int i = 0; i < H; ++i, y += sy) {
    int y0 = static_cast<int>(y);
    // The repeated additions can drift, so the index is held to the last row; the neighbour row is
    // clamped likewise.
    if (y0 > h - 1) y0 = h - 1;
    const double fy = y - y0;
    const int y1 = y0 + 1 < h ? y0 + 1 : h - 1;
    double x = 0.0;
    for (int j = 0; j < W; ++j, x += sx) {
      int x0 = static_cast<int>(x);
      if (x0 > w - 1) x0 = w - 1;
      const double fx = x - x0;
      const int x1 = x0 + 1 < w ? x0 + 1 : w - 1;
      const uint8_t* b00 = source.texels + (static_cast<size_t>(y0) * w + x0) * 4;
      const uint8_t* b10 = source.texels + (static_cast<size_t>(y0) * w + x1) * 4;
      const uint8_t* b01 = source.texels + (static_cast<size_t>(y1) * w + x0) * 4;
      const uint8_t* b11 = source.texels + (static_cast<size_t>(y1) * w + x1) * 4;
      uint8_t* out = target.texels + (static_cast<size_t>(i) * W + j) * 4;
      for (int k = 0; k < 4; ++k) {
        const double v = fy * (fx * b11[k] + (1 - fx) * b01[k]) + (1 - fy) * (fx * b10[k] + (1 - fx) * b00[k]);
        out[k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
}
