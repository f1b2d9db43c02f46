#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The message manager that JUCE's timers and hosting need, alive for the whole test run.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

inline const auto* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
