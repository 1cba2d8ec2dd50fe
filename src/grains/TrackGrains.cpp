/*
 * Sizes both pool sets and the freeze send records to poolSize and seeds two generators, so pool()
 * has storage to hand out from construction on.
 */
#include "grains/TrackGrains.h"

namespace granular
{
TrackGrains::TrackGrains()
{
    // Each pool holds exactly its grain count however the array grows.
    for (auto* pools : { cloudPools, freezePools })
        for (int v = 0; v < voices; ++v)
        {
            auto& pool = pools[v];
            if (pool.size() < (std::size_t) poolSize)
                pool.resize ((std::size_t) poolSize);
            else if (pool.size() > (std::size_t) poolSize)
                pool.erase (pool.begin() + poolSize, pool.end());
        }
    for (int v = 0; v < voices; ++v)
        freezeGrainSends[v].assign ((std::size_t) poolSize, core::FreezeGrainSends {});
    // Constant seeds: each new track starts from the same ones.
    freezeNoise.seed (1589756389ull);
    cloud.strikeGenerator.seed (0x5851f42d4c957f2dull);
}
} // namespace granular
