#pragma once

#include "ReverbUnit.h"

// What juce::Reverb must be handed for these parameter values, written out independently of the
// plug-in's own mapping.
inline juce::Reverb::Parameters expectedReverbSettings (const ReverbUnit::Settings& s)
{
    juce::Reverb::Parameters p;
    p.roomSize = s.time * 0.01f;
    p.damping = s.damping * 0.01f;
    p.wetLevel = s.mix * 0.01f;
    p.dryLevel = 1.0f - s.mix * 0.01f;
    p.width = s.space * 0.01f;
    p.freezeMode = s.loop ? 1.0f : 0.0f;
    return p;
}
