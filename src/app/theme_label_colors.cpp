/*
 * Keeps one set of label style sheets per theme and finds a set by a linear search on its exact,
 * case-sensitive key. Callers get a reference into the constant table, not a copy.
 */
#include "app/theme_label_colors.h"

namespace tarkvel {

// The strings fill ThemeLabelColors by position, so reordering its fields would silently swap
// colours. The table is built at program start-up; another file's static initializer must not rely
// on it.
const std::vector<std::pair<QString, ThemeLabelColors>> THEME_LABEL_COLORS = {
    {QStringLiteral("classic"),
     {QStringLiteral("color: #B00020; font-weight: bold;"), QStringLiteral("color: #666; font-weight: bold;"),
      QStringLiteral("color: #1565C0; font-weight: bold;"),
      QStringLiteral("color: #F57C00; font-weight: bold;"), QStringLiteral("color: #666; font-weight: bold;"),
      QStringLiteral("color: #B00020; font-weight: bold;")}},
    {QStringLiteral("dark"),
     {QStringLiteral("color: #ff3355; font-weight: 700;"),
      QStringLiteral("color: #2e4a5a; font-weight: 700;"),
      QStringLiteral("color: #00d4ff; font-weight: 700;"),
      QStringLiteral("color: #ff8c00; font-weight: 700;"),
      QStringLiteral("color: #2e4a5a; font-weight: 700;"),
      QStringLiteral("color: #ff3355; font-weight: 700;")}},
    {QStringLiteral("light"),
     {QStringLiteral("color: #cc1a2e; font-weight: 700;"),
      QStringLiteral("color: #8a9ab2; font-weight: 700;"),
      QStringLiteral("color: #0066cc; font-weight: 700;"),
      QStringLiteral("color: #b95e00; font-weight: 700;"),
      QStringLiteral("color: #8a9ab2; font-weight: 700;"),
      QStringLiteral("color: #cc1a2e; font-weight: 700;")}},
};

const ThemeLabelColors& theme_label_colors(const QString& theme_key) {
  for (const auto& [key, colors] : THEME_LABEL_COLORS) {
    if (key == theme_key) {
      return colors;
    }
  }
  // The fallback is whatever entry stands first, so "classic" must stay there and the table must
  // not be empty.
  return THEME_LABEL_COLORS.front().second;
}

}  // namespace tarkvel
