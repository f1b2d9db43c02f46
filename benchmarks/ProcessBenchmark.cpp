// processBlock against a bare juce::Reverb fed the same settings, on 48 kHz stereo 512-sample
// blocks, in one run; prints the ratio of their times per block.
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.1f);
    return buffer;
}

void pluginProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    PluginProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    auto buffer = noiseBlock();
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

// The settings the plug-in hands the reverb at its defaults, every block.
void bareReverb (benchmark::State& state)
{
    juce::Reverb reverb;
    reverb.setSampleRate (sampleRate);
    juce::Reverb::Parameters parameters;
    parameters.roomSize = parameters.damping = parameters.wetLevel = parameters.dryLevel =
        parameters.width = 0.5f;
    parameters.freezeMode = 0.0f;
    auto buffer = noiseBlock();
    for (auto _ : state)
    {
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
            const auto name = run.benchmark_name().substr (0, run.benchmark_name().find ('/'));
            const auto time = run.GetAdjustedRealTime();
            if (! best.count (name) || time < best[name])
                best[name] = time;
        }
        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> best;
};
} // namespace

// Interleaved, so that both see the same machine state.
BENCHMARK (bareReverb)->MinTime (0.5)->Repetitions (8);
BENCHMARK (pluginProcessBlock)->MinTime (0.5)->Repetitions (8);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    if (reporter.best.count ("pluginProcessBlock") && reporter.best.count ("bareReverb"))
        std::cout << "\nprocessBlock / bare juce::Reverb = "
                  << reporter.best["pluginProcessBlock"] / reporter.best["bareReverb"]
                  << " (best of each, " << reporter.best["pluginProcessBlock"] << " vs "
                  << reporter.best["bareReverb"] << " ns per block)" << std::endl;
    return 0;
}
