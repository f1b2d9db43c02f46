#pragma once

// The parameters' IDs, as hosts store and automate them: the one place they are spelled.
namespace ParameterIds
{
inline constexpr auto time = "TIME";
inline constexpr auto damping = "DAMPING";
inline constexpr auto space = "SPACE";
inline constexpr auto mix = "MIX";
inline constexpr auto loop = "LOOP";
} // namespace ParameterIds
