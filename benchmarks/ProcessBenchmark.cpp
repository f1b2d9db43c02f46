// processBlock against a bare juce::Reverb fed the same settings, on 48 kHz stereo blocks of 1, 16
// and 512 samples, in one run; prints the ratio of their times per block for each size.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

juce::AudioBuffer<float> noiseBlock (int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.1f);
    return buffer;
}

// Each block processes the same noise again: processed in place over and over, the audio would
// grow until it overflows.
void freshInput (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input)
{
    for (int c = 0; c < 2; ++c)
        buffer.copyFrom (c, 0, input, c, 0, input.getNumSamples());
}

void pluginProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto blockSize = static_cast<int> (state.range (0));
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto input = noiseBlock (blockSize);
    auto buffer = input;
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        freshInput (buffer, input);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

// The settings the plug-in hands the reverb at its defaults, every block.
void bareReverb (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    juce::Reverb reverb;
    reverb.setSampleRate (sampleRate);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = parameters.damping = parameters.wetLevel = parameters.dryLevel =
        parameters.width = 0.5f;
    parameters.freezeMode = 0.0f;
    const auto input = noiseBlock (blockSize);
    auto buffer = input;
    for (auto _ : state)
    {
        freshInput (buffer, input);
        reverb.setParameters (parameters);
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

// Keeps the best time per block of each benchmark, to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.run_type == Run::RT_Aggregate)
                continue;
            // "bareReverb/512/min_time:0.500/repeats:8" is kept as "bareReverb/512".
            const auto& full = run.benchmark_name();
            const auto name = full.substr (0, full.find ('/', full.find ('/') + 1));
            const auto time = run.GetAdjustedRealTime();
            if (! best.count (name) || time < best[name])
                best[name] = time;
        }
        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> best;
};
} // namespace

// Their repetitions run in random interleaved order (see main), so that both see the same
// machine state.
BENCHMARK (bareReverb)->Arg (1)->Arg (16)->Arg (512)->MinTime (0.5)->Repetitions (8);
BENCHMARK (pluginProcessBlock)->Arg (1)->Arg (16)->Arg (512)->MinTime (0.5)->Repetitions (8);

int main (int argc, char** argv)
{
    // Run one after the other, the two would meet a shared machine in different moods.
    std::vector<char*> arguments (argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert (arguments.begin() + 1, interleave.data());
    auto count = static_cast<int> (arguments.size());
    benchmark::Initialize (&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    for (const auto* size : { "1", "16", "512" })
    {
        const auto plugin = std::string ("pluginProcessBlock/") + size;
        const auto bare = std::string ("bareReverb/") + size;
        if (reporter.best.count (plugin) && reporter.best.count (bare))
            std::cout << "processBlock / bare juce::Reverb at " << size
                      << " samples per block = " << reporter.best[plugin] / reporter.best[bare]
                      << " (best of each, " << reporter.best[plugin] << " vs "
                      << reporter.best[bare] << " ns per block)" << std::endl;
    }
    return 0;
}
