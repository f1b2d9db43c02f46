// A host restoring states on its main thread while its audio thread processes blocks and a third
// thread automates parameters: nothing may race (the thread-sanitizer build runs this alone).
#include "JuceEnvironment.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST (Threads, RestoresRaceAudioAndAutomationSafely)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 128);

    std::vector<juce::MemoryBlock> states;
    for (const auto value : { 0.0f, 0.3f, 1.0f })
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (value);
        states.emplace_back();
        processor.getStateInformation (states.back());
    }

    std::atomic<bool> running{ true };
    std::atomic<bool> finite{ true };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            juce::Random random (1);
            while (running)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 128; ++i)
                        buffer.setSample (c, i, random.nextFloat() - 0.5f);
                processor.processBlock (buffer, midi);
                if (! std::isfinite (buffer.getSample (0, 127)))
                    finite = false;
            }
        });

    std::thread automation (
        [&]
        {
            juce::Random random (2);
            const auto& parameters = processor.getParameters();
            while (running)
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (
                    random.nextFloat());
        });

    // This thread is the message thread: restores, and saves, which copy automated values into
    // the tree as the framework's timer does.
    for (int round = 0; round < 20000; ++round)
    {
        const auto& state = states[static_cast<size_t> (round) % states.size()];
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);
    }

    running = false;
    audio.join();
    automation.join();
    EXPECT_TRUE (finite);
}
