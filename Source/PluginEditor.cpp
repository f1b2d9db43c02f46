#include "PluginEditor.h"
#include "MyColours.h"

namespace
{
constexpr int designWidth = 350;
constexpr int designHeight = 460;
} // namespace

PluginEditor::SharedLnf::SharedLnf() { juce::LookAndFeel::setDefaultLookAndFeel (&lnf); }

PluginEditor::SharedLnf::~SharedLnf() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

PluginEditor::PluginEditor (PluginProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , undoManager (&processorToEdit.undoManager)
    , content (processorToEdit.apvts, undoManager)
{
    setTitle ("Ossel");

    // Only the corner resizer changes the size; the host is told the view is not resizable.
    setResizable (false, true);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (designWidth)
                                           / static_cast<double> (designHeight));
    getConstrainer()->setSizeLimits (designWidth, designHeight, 2 * designWidth, 2 * designHeight);
    setSize (designWidth, designHeight);
    content.setSize (designWidth, designHeight);
    addAndMakeVisible (content);
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g) { g.fillAll (MyColours::black); }

bool PluginEditor::keyPressed (const juce::KeyPress& key)
{
    // Linux reports Cmd+Z (Ctrl+Z) with the lower-case key code, other platforms with 'Z'.
    const auto code = key.getKeyCode();
    if ((code == 'Z' || code == 'z') && key.getModifiers().isCommandDown())
    {
        if (key.getModifiers().isShiftDown())
            undoManager->redo();
        else
            undoManager->undo();
        return true;
    }
    return false;
}

void PluginEditor::resized()
{
    // The content keeps its design layout and is scaled as a whole.
    content.setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth())
                                                        / static_cast<float> (designWidth)));
}
