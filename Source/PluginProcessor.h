#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor : public juce::AudioProcessor
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;

    juce::AudioParameterFloat* timeParameter = nullptr;
    juce::AudioParameterFloat* dampingParameter = nullptr;
    juce::AudioParameterFloat* spaceParameter = nullptr;
    juce::AudioParameterFloat* mixParameter = nullptr;
    juce::AudioParameterBool* loopParameter = nullptr;

private:
    juce::Reverb::Parameters reverbParameters;
    juce::Reverb reverb;

public:
    juce::UndoManager undoManager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

namespace ossel
{
// Reads a juce::ValueTree binary stream exactly as juce::ValueTree::readFromData does, but never
// trusts the counts and sizes in the data: work, memory and nesting depth stay bounded by the
// bytes themselves, whatever a damaged or hostile project file holds. The plug-in's VST3 wrapper
// reads its private trailer with it too.
juce::ValueTree readStateTree (const void* data, size_t sizeInBytes);
} // namespace ossel
