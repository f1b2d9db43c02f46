#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class PluginProcessor : public juce::AudioProcessor
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer,
                               juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void reset() override;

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
    void process (juce::AudioBuffer<float>& buffer, bool bypassed);
    void handReverbTheSettings();
    void runReverb (juce::AudioBuffer<float>& buffer, int start, int numSamples);
    void crossfade (juce::AudioBuffer<float>& buffer, int target);
    void clearReverb();
    bool tailIsOver() const;
    void startAfresh();

    juce::Reverb::Parameters reverbParameters;
    juce::Reverb reverb;

    // The output between the input and the reverb's, for the crossfade when the host bypasses the
    // plug-in or a tail ends, and while bypassed: the input is kept here a piece at a time.
    static constexpr int fadePiece = 256;
    std::array<std::array<float, fadePiece>, 2> dryPiece{};
    double sampleRate = 44100.0;
    bool sampleRateSupported = true;
    int fadeLength = 1;
    // How far the output stands from the input (0) towards the reverb (fadeLength).
    int wetness = 1;
    // The next block takes its place at once: nothing has been heard yet to fade from.
    bool startingAfresh = true;
    // Samples of exact digital silence in the input since it last held anything.
    juce::int64 silentSamples = 0;
    bool reverbEmpty = true;

public:
    juce::UndoManager undoManager;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
