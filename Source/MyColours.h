/*
 * Named colours for the editor's components; each is an inline variable, so every file that
 * includes this header shares one object.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's fixed palette.
namespace MyColours
{
inline const juce::Colour red{ 0xFFF12800 };
inline const juce::Colour blue{ 0xFF055EF9 };
inline const juce::Colour green{ 0xFF9CFE09 };
inline const juce::Colour orange{ 0xFFFF5F1F };
inline const juce::Colour cream{ 0xFFFFFCF2 };
inline const juce::Colour grey{ 0xFFCCC5B9 };
inline const juce::Colour midGrey{ 0xFF403D39 };
inline const juce::Colour blackGrey{ 0xFF292929 };
inline const juce::Colour black{ 0xFF252422 };
} // namespace MyColours
