// The editor's cost: a cold open (construct and first paint, look and feel and typeface
// included), a full repaint at 1x and 2x, and how often an idle editor on screen repaints.
// Needs an X display (xvfb-run) for the idle count.
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "XSupport.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
juce::Image paintAt (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (component.getWidth() * scale),
                       juce::roundToInt (component.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

void coldOpen (benchmark::State& state)
{
    PluginProcessor processor;
    for (auto _ : state)
    {
        // The last editor closed, so the look and feel and its typeface are made again.
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        benchmark::DoNotOptimize (paintAt (*editor, 1.0f));
    }
}

void fullRepaint (benchmark::State& state)
{
    const auto scale = static_cast<float> (state.range (0)) / 2.0f;
    PluginProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (juce::roundToInt (350 * scale), juce::roundToInt (460 * scale));
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }
}

// Counts the editor's own paints.
struct CountingEditor : PluginEditor
{
    using PluginEditor::PluginEditor;
    void paint (juce::Graphics& g) override
    {
        ++paints;
        PluginEditor::paint (g);
    }
    int paints = 0;
};

int idleRepaintsPerSecond()
{
    PluginProcessor processor;
    CountingEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    const auto runFor = [] (juce::uint32 milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            runPendingMessages();
            juce::Thread::sleep (1);
        }
    };
    runFor (500);

    // A zero means something only if the counter sees the paint that a parameter change causes.
    editor.paints = 0;
    processor.mixParameter->setValueNotifyingHost (0.8f);
    runFor (300);
    const auto paintsAfterAChange = editor.paints;

    editor.paints = 0;
    runFor (2000);
    editor.removeFromDesktop();
    return paintsAfterAChange > 0 ? editor.paints / 2 : -1;
}
} // namespace

BENCHMARK (coldOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (fullRepaint)->Arg (2)->Arg (4)->ArgName ("scale_x2")->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    prepareXForJuce();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        const auto repaints = idleRepaintsPerSecond();
        if (repaints < 0)
        {
            std::cerr << "the paint counter saw no paint after a parameter change" << std::endl;
            return 1;
        }
        std::cout << "idle editor on screen: " << repaints << " repaints per second (the counter "
                  << "saw the paint of a parameter change)" << std::endl;
    }
    else
        std::cout << "no display: idle repaints not measured (run under xvfb-run)" << std::endl;
    return 0;
}
