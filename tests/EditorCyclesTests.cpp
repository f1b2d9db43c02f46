// Opening and closing the editor many times, alone and beside another instance's, leaves nothing
// behind (the address-sanitizer build runs this with its leak checker).
#include "JuceEnvironment.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
void openPaintAndClose (PluginProcessor& processor)
{
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (525, 690);
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_FALSE (snapshot.isNull());
}
} // namespace

TEST (EditorCycles, FiveHundredOpenAndCloseCycles)
{
    PluginProcessor first, second;
    for (int cycle = 0; cycle < 500; ++cycle)
        openPaintAndClose (first);

    const std::unique_ptr<juce::AudioProcessorEditor> other (second.createEditor());
    auto* shared = &juce::LookAndFeel::getDefaultLookAndFeel();
    for (int cycle = 0; cycle < 500; ++cycle)
        openPaintAndClose (first);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), shared)
        << "the other editor keeps its look and feel";
}
