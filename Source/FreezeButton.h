#pragma once

#include "ControlAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The on/off switch for the reverb's freeze: the loop icon, orange while on. A mouse press or
// Return toggles it, as one undo step. To a screen reader it is a toggle button named after its
// parameter.
class FreezeButton : public juce::Component
{
public:
    // The colours it paints the icon with, set from the palette as it is made.
    enum ColourIds
    {
        onColourId = 0,
        offColourId = 1,
        focusColourId = 2
    };

    FreezeButton (juce::RangedAudioParameter& parameterToControl, juce::UndoManager* undoManager);
    ~FreezeButton() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void toggle();
    void fitIcon();

    bool state = false;
    juce::Path iconPath;
    juce::Rectangle<float> iconArea;
    juce::RangedAudioParameter& parameter;
    ControlAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreezeButton)
};
