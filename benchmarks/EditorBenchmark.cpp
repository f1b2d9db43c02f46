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
    const auto settle = juce::Time::getMillisecondCounter() + 500;
    while (juce::Time::getMillisecondCounter() < settle)
        runPendingMessages();

    editor.paints = 0;
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        runPendingMessages();
        juce::Thread::sleep (1);
    }
    editor.removeFromDesktop();
    return editor.paints / 2;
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
        std::cout << "idle editor on screen: " << idleRepaintsPerSecond() << " repaints per second"
                  << std::endl;
    else
        std::cout << "no display: idle repaints not measured (run under xvfb-run)" << std::endl;
    return 0;
}
