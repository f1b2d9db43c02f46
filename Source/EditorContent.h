#pragma once

#include "Dial.h"
#include "FreezeButton.h"

// The five controls at their places in the 350 x 460 design, with their keyboard focus order.
// The editor scales this component as a whole; it is laid out once.
class EditorContent : public juce::Component
{
public:
    EditorContent (juce::AudioProcessorValueTreeState& state, juce::UndoManager* undoManager);
    ~EditorContent() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    juce::AudioProcessorValueTreeState& apvts;
    Dial timeDial;
    Dial dampingDial;
    Dial spaceDial;
    Dial mixDial;
    FreezeButton freezeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorContent)
};
