// How far a picture's strongest colour stands out of its background.
#pragma once

#include <QHash>
#include <QImage>
#include <algorithm>
#include <cstdlib>

namespace tarkvel::test {

// The most a picture differs in brightness from its most frequent colour,
// taken as its background.
inline int strongest_contrast(const QImage& image) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ++counts[image.pixel(x, y)];
    }
  }
  QRgb background = 0;
  int most = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      background = it.key();
    }
  }
  int strongest = 0;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    strongest = std::max(strongest, std::abs(qGray(it.key()) - qGray(background)));
  }
  return strongest;
}

}  // namespace tarkvel::test
