#pragma once

#include "PluginLoader.h"

#include <gtest/gtest.h>

// A test with the built VST3 module loaded through JUCE's hosting, as a DAW loads it: 48 kHz,
// blocks of up to 512 samples.
class HostedPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = ossel::loadVst3 (juce::File (OSSEL_BUNDLE), 48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};
