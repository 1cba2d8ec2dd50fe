/*
 * Measures text widths through one process-wide map from font attributes plus text to width; on a
 * miss the platform shim measures and the result is stored.
 */
#include "lookandfeel/TextMeasure.h"

#include "platform/FontShim.h"

#include <unordered_map>

namespace granular
{
namespace
{
struct StringHash
{
    std::size_t operator() (const juce::String& s) const noexcept { return (std::size_t) s.hash(); }
};

using WidthCache = std::unordered_map<juce::String, float, StringHash>;

WidthCache& widthCache()
{
    static WidthCache cache;
    return cache;
}

juce::String cacheKey (const juce::Font& font, const juce::String& text)
{
    // Numbers are written to four decimals, so heights that agree that far share an entry.
    return font.getTypefaceName() + "|" + font.getTypefaceStyle() + "|" + juce::String (font.getHeight(), 4) + "|"
           + juce::String (font.getHorizontalScale(), 4) + "|" + juce::String (font.getExtraKerningFactor(), 4) + "|"
           + text;
}
} // namespace

float measureTextWidth (const juce::Font& font, const juce::String& text)
{
    auto& cache = widthCache();
    auto key = cacheKey (font, text);
    if (const auto found = cache.find (key); found != cache.end())
        return found->second;

    // The size is tested before the insert, so the map can reach 4097 entries; the next miss then
    // empties it.
    if (cache.size() > measureTextCacheLimit)
        cache.clear();

    const float width = platform::stringWidth (font, text);
    cache.emplace (std::move (key), width);
    return width;
}

std::size_t measureTextCacheSize() { return widthCache().size(); }

juce::Font defaultLabelFont() { return platform::makeFont (13.0f); }
} // namespace granular
